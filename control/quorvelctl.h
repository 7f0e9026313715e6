// CQuorvelCtrl, the library's control: 21 properties, the Action services, persistence,
// drawing of its face, sizing and the property browser's strings.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/afx/olecontrol.h"
#include "platform/afx/module.h"

class CJoystickState;

// Display strings of Action (index = code) and of RegClefBase (index = root code).
extern const platform::afx::CString g_astrActionNames[13];
extern const platform::afx::CString g_astrRootDisplayNames[4];

// True when a file or a folder of that name exists, as CFile::GetStatus finds it (unlike
// platform::paths::FileExists, which takes regular files only).
platform::win::BOOL FileOrFolderExists(const char* path);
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
  // ---- Notifications ----
  void OnActionChanged();
  void OnNbJoystickChanged();
  void OnPropertyChanged();
  std::int16_t CountJoysticks() const;

  // ---- MIDI and WAVE playback (quorvel_playback.cpp) ----
  // One kind of play, MIDI or WAVE, as the control's members hold it.
  struct PlayKind {
    bool midi;
    BOOL& play;
    BOOL& loop;
    WORD& id;
    const CString& file;
    DISPID loopEvent;
    DISPID endEvent;
  };
  PlayKind Midi();
  PlayKind Wave();
  // Action codes 4-7.
  void OnPlaybackAction(std::int16_t code);
  void StartPlay(const PlayKind& k);
  void StopPlay(const PlayKind& k);
  // The end of the kind's play: closed, then restarted when it loops.
  void EndOfPlay(const PlayKind& k);
  void OnMciNotify(platform::win::WPARAM code, platform::win::LPARAM lParam);
  void OnDeviceClosedMarker(platform::win::LPARAM lParam);
  BOOL CanPlayMidi();
  BOOL CanPlayWave();
  // MCI error code, 0 on success; `deviceId` gets the device opened.
  DWORD OpenAndPlayMidi(platform::win::HWND notify, const CString& file, WORD& deviceId);
  DWORD OpenAndPlayWave(platform::win::HWND notify, const CString& file, WORD& deviceId);
  // Whether the kind's play flag stands for a device of that kind that this control holds.
  bool HoldsPlay(const PlayKind& k) const;
  // Stops (when asked) and closes a device this control holds. While the window lives, a
  // marker follows whatever the device had posted.
  void CloseDevice(WORD id, bool stop);

  // Every device this control opened and has not closed yet, MIDI or not (true): only these
  // are ever stopped or closed.
  std::map<WORD, bool> m_openDevices;
  // Per device id, the closes whose marker message has not come back through the window's
  // queue yet; a notification that arrives before it was posted for the closed device.
  std::map<WORD, int> m_closesPending;
  WORD m_wMidiDeviceId = 0;
  WORD m_wWaveDeviceId = 0;

  // ---- Face and joysticks ----
  CJoystickState* m_pJoystickState = nullptr;
  platform::afx::CBitmap* m_pFaceBitmap = nullptr;
  platform::afx::CGdiObject* m_pOldBitmap = nullptr;
  platform::afx::CDC* m_pMemoryDC = nullptr;
  platform::afx::CRect m_rcDraw;

  // ---- The properties ----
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
};
