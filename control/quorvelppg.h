// The control's two property pages: page 1 "General" (dialog 200: sound, MIDI and help files,
// Action), page 2 ".INI et Base registre" (dialog 202: INI and registry properties).
#pragma once

#include "platform/afx/propertypage.h"

// Page 1 of the property sheet: its factory creates it, and DoDataExchange ties its fields to the
// control's properties.
class CQuorvelPropPage : public platform::afx::COlePropertyPage {
 public:
  CQuorvelPropPage();
  // Registers and unregisters the page under its own class id.
  class CQuorvelPropPageFactory : public platform::afx::COleObjectFactory {
   public:
    CQuorvelPropPageFactory();
    platform::win::BOOL UpdateRegistry(platform::win::BOOL registering) override;
  };
  // One instance per page class, defined in quorvelppg.cpp.
  static CQuorvelPropPageFactory factory;
  platform::com::HRESULT GetClassID(platform::com::CLSID* clsid) override;
  const platform::afx::AFX_MSGMAP* GetMessageMap() const override;
  void DoDataExchange(platform::afx::CDataExchange* pDX) override;
  platform::win::BOOL OnInitDialog() override;

  platform::afx::CComboBox m_combo;  // control 207
  platform::afx::CString m_fichierWAVE;
  platform::afx::CString m_fichierMIDI;
  platform::afx::CString m_fichierHLP;
  platform::afx::CString m_rubriqueHLP;
  // Zero-based index of the selected Action combo entry, exchanged with the Action property.
  int m_action = 0;

 protected:
  // Chains to COlePropertyPage's map with no entries of its own.
  static const platform::afx::AFX_MSGMAP messageMap;
};

// Page 2, for the INI and registry properties, with the same factory, class id and message-map
// arrangement as page 1.
class QuorvelPpg2 : public platform::afx::COlePropertyPage {
 public:
  QuorvelPpg2();
  class QuorvelPpg2Factory : public platform::afx::COleObjectFactory {
   public:
    QuorvelPpg2Factory();
    platform::win::BOOL UpdateRegistry(platform::win::BOOL registering) override;
  };
  static QuorvelPpg2Factory factory;
  platform::com::HRESULT GetClassID(platform::com::CLSID* clsid) override;
  const platform::afx::AFX_MSGMAP* GetMessageMap() const override;
  void DoDataExchange(platform::afx::CDataExchange* pDX) override;
  platform::win::BOOL OnInitDialog() override;

  platform::afx::CComboBox m_combo;  // control 207
  // Each string member matches one named property in DoDataExchange.
  platform::afx::CString m_fichierINI;
  platform::afx::CString m_sectionINI;
  platform::afx::CString m_champINI;
  platform::afx::CString m_valeurINI;
  platform::afx::CString m_regClef;
  platform::afx::CString m_regNom;
  platform::afx::CString m_regValeur;
  // Zero-based index of the selected root combo entry, exchanged with the RegClefBase property.
  int m_regClefBase = 0;

 protected:
  static const platform::afx::AFX_MSGMAP messageMap;
};
