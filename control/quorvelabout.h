// The about box of AboutBox: the library's name, its year and version, its face, and a button
// that opens the library's web site.
#pragma once

#include "platform/afx/dialog.h"

inline constexpr const char* kQuorvelAboutName = "Contrôle Quorvel";
inline constexpr const char* kQuorvelAboutVersionLine = "2026 - version 1.2.0.2";
inline constexpr const char* kQuorvelSiteUrl = "https://quorvel.example/";

class CQuorvelAboutDlg : public platform::afx::CDialog {
 public:
  enum { IDD = 201 };
  explicit CQuorvelAboutDlg(platform::win::UINT templateId = IDD,
                            platform::win::HWND parent = nullptr);

  void DoDataExchange(platform::afx::CDataExchange* pDX) override;
  const platform::afx::AFX_MSGMAP* GetMessageMap() const override;
  void OnVisitSite();

  platform::afx::CButton m_visitSite;  // control 208

 protected:
  static const platform::afx::AFX_MSGMAP messageMap;
};

// AboutBox: the about box, run modally with no parent window.
void QuorvelAboutBox();
