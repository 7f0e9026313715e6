// CQuorvelCtrl, the library's control: 21 properties, the Action services, persistence,
// drawing of its face, sizing and the property browser's strings.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/afx/olecontrol.h"
#include "platform/afx/module.h"

class CJoystickState;

// Display strings of Action (index = code) and of RegClefBase (index = root code).
extern const platform::afx::CString g_astrActionNames[13];
extern const platform::afx::CString g_astrRootDisplayNames[4];

// True when a file or folder of that name exists.
platform::win::BOOL FileExists(const char* path);
// Whether the local date and time is one that a 32-bit calendar time holds (1 January 1970
// to 19 January 2038); a day beyond the month's end runs into the next month.
platform::win::BOOL IsValidDateTime(int hour, int minute, int second, int day, int month, int year);

class CQuorvelCtrl : public platform::afx::COleControl {
 public:
  using CString = platform::afx::CString;
  using BOOL = platform::win::BOOL;
  using WORD = platform::win::WORD;
  using DWORD = platform::win::DWORD;
  using HRESULT = platform::com::HRESULT;
  using DISPID = platform::com::DISPID;

  CQuorvelCtrl();
  ~CQuorvelCtrl() override;

  class CQuorvelCtrlFactory : public platform::afx::COleObjectFactory {
   public:
    CQuorvelCtrlFactory();
    BOOL UpdateRegistry(BOOL registering) override;
  };
  static CQuorvelCtrlFactory factory;

  // ---- Framework overrides ----
  HRESULT GetClassID(platform::com::CLSID* clsid) override;
  const platform::afx::DispatchMap& GetDispatchMap() const override;
  const platform::afx::EventMap& GetEventMap() const override;
  HRESULT GetTypeLib(platform::com::LCID lcid, platform::com::ITypeLib** lib) override;
  platform::win::UINT GetTypeInfoCount() override { return 1; }
  platform::win::UINT GetUserTypeNameID() override { return 1; }
  DWORD GetMiscStatus() override;
  DWORD GetControlFlags() override;
  void DoPropExchange(platform::afx::CPropExchange* px) override;
  void OnDraw(platform::afx::CDC* pdc, const platform::afx::CRect& bounds,
              const platform::afx::CRect& invalid) override;
  BOOL OnGetDisplayString(DISPID dispid, CString& text) override;
  BOOL OnGetPredefinedStrings(DISPID dispid, platform::afx::CStringArray* strings,
                              platform::afx::CDWordArray* cookies) override;
  BOOL OnGetPredefinedValue(DISPID dispid, DWORD cookie, platform::com::VARIANT* value) override;
  const platform::com::CLSID* GetPropPageIDs(platform::win::ULONG& count) override;

  // ---- Window ----
  platform::win::LRESULT WindowProc(platform::win::UINT message, platform::win::WPARAM wParam,
                                    platform::win::LPARAM lParam) override;
  int OnCreate(platform::afx::LPCREATESTRUCT create) override;
  void OnDestroy() override;
  void OnSize(platform::win::UINT type, int cx, int cy) override;

  // ---- Notifications ----
  void OnActionChanged();
  // Action codes 4-7: MIDI and WAVE playback (quorvel_playback.cpp).
  void OnPlaybackAction(std::int16_t code);

  // ---- MIDI and WAVE playback (quorvel_playback.cpp) ----
  BOOL CanPlayMidi();
  BOOL CanPlayWave();
  // MCI error code, 0 on success; `deviceId` gets the device opened.
  DWORD OpenAndPlayMidi(platform::win::HWND notify, const CString& file, WORD& deviceId);
  DWORD OpenAndPlayWave(platform::win::HWND notify, const CString& file, WORD& deviceId);
  // Every device this control opened and has not closed yet, MIDI or not. Only these are
  // ever stopped or closed.
  struct OpenDevice {
    WORD id;
    bool midi;
  };
  std::vector<OpenDevice> m_openDevices;
  // Per device id: closes whose marker message has not come back through the window's queue
  // yet; a notification that arrives before it was posted for the closed device.
  std::vector<std::pair<WORD, int>> m_closesPending;
  void OnNbJoystickChanged();
  void OnPropertyChanged();

  // ---- Members ----
  WORD m_wMidiDeviceId = 0;
  WORD m_wWaveDeviceId = 0;
  CJoystickState* m_pJoystickState = nullptr;
  platform::afx::CBitmap* m_pFaceBitmap = nullptr;
  platform::afx::CGdiObject* m_pOldBitmap = nullptr;
  platform::afx::CDC* m_pMemoryDC = nullptr;
  platform::afx::CRect m_rcDraw;

  std::int16_t m_action = 0;
  BOOL m_existeMIDI = platform::win::FALSE;
  BOOL m_existeWAVE = platform::win::FALSE;
  CString m_fichierMIDI;
  CString m_fichierWAVE;
  BOOL m_playMIDI = platform::win::FALSE;
  BOOL m_playWAVE = platform::win::FALSE;
  BOOL m_boucleMIDI = platform::win::FALSE;
  BOOL m_boucleWAVE = platform::win::FALSE;
  CString m_fichierINI;
  CString m_champINI;
  CString m_sectionINI;
  CString m_valeurINI;
  CString m_fichierHLP;
  CString m_rubriqueHLP;
  std::int16_t m_nbJoystick = 0;
  CString m_regClef;
  CString m_regNom;
  CString m_regValeur;
  std::int16_t m_regClefBase = 0;
  CString m_nomURL;

  // ---- Methods (quorvel_methods.cpp) ----
  BOOL GetPosJoystick(std::int16_t numero, std::int32_t* pX, std::int32_t* pY, std::int32_t* pB);
  BOOL SetDateFile(const CString& NomFichier, std::int16_t DateAnnee, std::int16_t DateJour,
                   std::int16_t DateMois, std::int16_t DateHeure, std::int16_t DateMinute,
                   std::int16_t DateSeconde);
  BOOL OuvreAideHTML(const CString& NomFichier);
  std::int32_t PlaySoundMP(const CString& NomFichier);
  BOOL DibToJpeg(const CString& SourcePath, const CString& DestPath, std::int32_t Qualite);
  BOOL JpegToJpeg(const CString& SourcePath, const CString& DestPath, std::int32_t Qualite);
  BOOL ZeqTestPort(const CString& NomDomain, std::int32_t Port);
  BOOL OuvreAideHTMLEx(const CString& NomFichier, const CString& NomPage);

  // The methods' bindings, each method in a source of its own (quorvel_methods.cpp).
  static void AddMethodBindings(std::vector<platform::afx::DispatchBinding>& map);

 private:
  std::int16_t CountJoysticks() const;
};
