// The control's methods: the joystick position, HTML Help, the sound-file player's door and
// the three members without working behaviour; their dispatch bindings. The file date is in
// quorvel_filedate.cpp. AboutBox belongs to the about box.
#include "control/player/mpa_player.h"
#include "control/quorvel_guids.h"
#include "control/quorvelabout.h"
#include "control/quorvelctl.h"
#include "platform/shell/htmlhelp.h"
#include "platform/winmm/joystick.h"

using namespace platform::afx;
using platform::win::FALSE;
using platform::win::TRUE;
namespace winmm = platform::winmm;

// ---- Joysticks ----

CQuorvelCtrl::BOOL CQuorvelCtrl::GetPosJoystick(std::int16_t numero, std::int32_t* pX,
                                                std::int32_t* pY, std::int32_t* pB) {
  // Joystick numbers are 1-based for the caller and 0-based for winmm, so numero 1 reads device 0.
  // A number out of range, or a failed read, returns FALSE and leaves the outputs untouched.
  if (numero < 1 || numero > m_nbJoystick) return FALSE;
  winmm::JOYINFO info;
  if (winmm::joyGetPos(winmm::UINT(numero - 1), &info) != winmm::JOYERR_NOERROR) return FALSE;
  *pX = std::int32_t(info.wXpos);
  *pY = std::int32_t(info.wYpos);
  *pB = std::int32_t(info.wButtons);
  return TRUE;
}

// ---- HTML Help ----

// Names are used as C strings (up to a zero a BSTR may hold), as ANSI text is.
CQuorvelCtrl::BOOL CQuorvelCtrl::OuvreAideHTML(const CString& NomFichier) {
  const char* name = NomFichier;
  // Only the file's existence is checked; TRUE reports that and not whether the help window
  // opened.
  if (!FileOrFolderExists(name)) return FALSE;
  platform::shell::HtmlHelpA(m_hWnd, name, platform::shell::HH_DISPLAY_TOPIC, 0);
  return TRUE;
}

CQuorvelCtrl::BOOL CQuorvelCtrl::OuvreAideHTMLEx(const CString& NomFichier, const CString& NomPage) {
  const char* name = NomFichier;
  const char* page = NomPage;
  // NomPage is not checked. Its pointer travels as the HH_DISPLAY_TOPIC data, which is the topic
  // to show inside the file.
  if (!FileOrFolderExists(name)) return FALSE;
  platform::shell::HtmlHelpA(m_hWnd, name, platform::shell::HH_DISPLAY_TOPIC,
                             reinterpret_cast<std::uintptr_t>(page));
  return TRUE;
}

// ---- Sound-file player ----

std::int32_t CQuorvelCtrl::PlaySoundMP(const CString& NomFichier) {
  // The player's result is passed back to the host unchanged.
  return MpaPlayerStart(NomFichier);
}

// ---- Members without working behaviour: they touch no file and no network ----

CQuorvelCtrl::BOOL CQuorvelCtrl::DibToJpeg(const CString&, const CString&, std::int32_t) {
  return FALSE;
}

CQuorvelCtrl::BOOL CQuorvelCtrl::JpegToJpeg(const CString&, const CString&, std::int32_t) {
  return FALSE;
}

CQuorvelCtrl::BOOL CQuorvelCtrl::ZeqTestPort(const CString&, std::int32_t) { return FALSE; }

// ---- Dispatch bindings ----

void CQuorvelCtrl::AddMethodBindings(std::vector<DispatchBinding>& map) {
  using C = CQuorvelCtrl;
  using detail::ToVariant;
  // LongRef gives the method pointers into by-reference arguments, so the three joystick values
  // land in the caller's variables; ToVariant puts the BOOL into the result.
  map.push_back(DispMethod<C>(quorvel::dispidGetPosJoystick, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.GetPosJoystick(a.Short(0), a.LongRef(1), a.LongRef(2), a.LongRef(3)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidSetDateFile, [](C& c, DispArgs& a, VARIANT* r) {
    // Arguments are passed in the method's order (year, day, month, hour, minute, second);
    // SetDateFile reorders them itself for LocalTime32.
    ToVariant(c.SetDateFile(a.String(0), a.Short(1), a.Short(2), a.Short(3), a.Short(4),
                            a.Short(5), a.Short(6)),
              r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidOuvreAideHTML, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.OuvreAideHTML(a.String(0)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidPlaySoundMP, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.PlaySoundMP(a.String(0)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidDibToJpeg, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.DibToJpeg(a.String(0), a.String(1), a.Long(2)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidJpegToJpeg, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.JpegToJpeg(a.String(0), a.String(1), a.Long(2)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidZeqTestPort, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.ZeqTestPort(a.String(0), a.Long(1)), r);
  }));
  map.push_back(DispMethod<C>(quorvel::dispidOuvreAideHTMLEx, [](C& c, DispArgs& a, VARIANT* r) {
    ToVariant(c.OuvreAideHTMLEx(a.String(0), a.String(1)), r);
  }));
  // -552 is the standard about-box DISPID. The arguments are ignored and nothing is written to the
  // result.
  map.push_back(DispMethod<C>(quorvel::dispidAboutBox, [](C&, DispArgs&, VARIANT*) { QuorvelAboutBox(); }));
}
