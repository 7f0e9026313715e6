// CQuorvelCtrl: construction, dispatch map, persistence, drawing, sizing, property browser,
// and the Action dispatcher.
#include "control/quorvelctl.h"

#include "control/quorvel.h"
#include "control/quorvel_guids.h"
#include "control/services/joystick_state.h"
#include "control/services/registry_services.h"
#include "control/services/url.h"
#include "platform/profile/profile.h"
#include "platform/shell/shell.h"
#include "platform/shell/winhelp.h"

using namespace platform::afx;
using namespace platform::com;
namespace win = platform::win;

// Each entry's index is its Action code. OnGetDisplayString looks an entry up directly by
// m_action, and OnGetPredefinedStrings hands out index i as the cookie of entry i, so the
// browser's choice returns as that same code.
const CString g_astrActionNames[13] = {
    " 0= aucune",         " 1= Ecrire .INI",     " 2= Lire .INI",
    " 3= Ouvrir Aide",    " 4= Jouer MIDI",      " 5= Stop MIDI",
    " 6= Jouer WAVE",     " 7= Stop WAVE",       " 8= Ecrire Registres",
    " 9= Lire Registre",  "10= Effacer Nom",     "11= Effacer Clef",
    "12= Connection URL",
};
// Each index is the RegClefBase value that the registry actions pass as the root. A value outside
// 0-3 is shown with entry 0.
const CString g_astrRootDisplayNames[4] = {
    "0= HKEY_CLASSES_ROOT",
    "1= HKEY_CURRENT_USER",
    "2= HKEY_LOCAL_MACHINE",
    "3= HKEY_USERS",
};

namespace {

constexpr UINT kFaceBitmapId = 204;
constexpr UINT kToolboxBitmapId = 1;
constexpr UINT kTypeNameId = 1;
// The same bits are written at registration and returned by GetMiscStatus, so the registry and the
// running control report the same status.
constexpr DWORD kMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST |
                              OLEMISC_INSIDEOUT | OLEMISC_CANTLINKINSIDE |
                              OLEMISC_RECOMPOSEONRESIZE;
// Buffer of an INI read, its terminating zero included.
constexpr DWORD kIniValueSize = 512;

// A property's text as the ANSI calls take it: up to a zero that an automation string may hold.
std::string Ansi(const CString& s) { return static_cast<const char*>(s); }

}  // namespace

// ---- Class factory ----

CQuorvelCtrl::CQuorvelCtrlFactory CQuorvelCtrl::factory;

CQuorvelCtrl::CQuorvelCtrlFactory::CQuorvelCtrlFactory()
    : COleObjectFactory(QuorvelModuleState(), quorvel::CLSID_Quorvel, "CQuorvelCtrl",
                        [] { return new CQuorvelCtrl; }, FALSE, quorvel::kProgIdQuorvelCtrl) {}

// When registering, the class is recorded with the library's LIBID and version from
// quorvel_guids.h. Otherwise the CLSID and ProgID are removed. Either way, the call's success is
// what gets returned.
BOOL CQuorvelCtrl::CQuorvelCtrlFactory::UpdateRegistry(BOOL registering) {
  if (registering)
    return AfxOleRegisterControlClass(
        ModuleState(), quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl, kTypeNameId,
        kToolboxBitmapId, afxRegInsertable | afxRegApartmentThreading, kMiscStatus,
        quorvel::LIBID_QUORVELLib, quorvel::kTypeLibMajor, quorvel::kTypeLibMinor);
  return AfxOleUnregisterClass(quorvel::CLSID_Quorvel, quorvel::kProgIdQuorvelCtrl);
}

// ---- Construction ----

CQuorvelCtrl::CQuorvelCtrl() {
  // Names the primary dispatch and event interfaces, which are the same ids the type library's
  // coclass lists.
  InitializeIIDs(&quorvel::DIID__DQuorvel, &quorvel::DIID__DQuorvelEvents);
  m_pJoystickState = new CJoystickState;
  m_pFaceBitmap = new CBitmap;
  BITMAP info;
  // Without its face the control keeps no size and draws nothing.
  if (m_pFaceBitmap->LoadBitmap(QuorvelModuleState(), kFaceBitmapId) &&
      m_pFaceBitmap->GetBitmap(&info)) {
    // For example, a 32 x 32 face gives an initial size of 32 x 32 and m_rcDraw (0,0,32,32).
    // OnSize then holds the control to that size on every resize.
    SetInitialSize(info.bmWidth, info.bmHeight);
    m_rcDraw = CRect{0, 0, info.bmWidth, info.bmHeight};
  }
  m_pMemoryDC = nullptr;
}

CQuorvelCtrl::~CQuorvelCtrl() {
  delete m_pMemoryDC;  // only when the window was never destroyed
  delete m_pJoystickState;
  // The face's GDI bitmap is released before its wrapper is deleted. The memory DC that selects
  // this bitmap has already been deleted on the line above.
  m_pFaceBitmap->DeleteObject();
  delete m_pFaceBitmap;
}

HRESULT CQuorvelCtrl::GetClassID(CLSID* clsid) {
  // A null out-pointer gets E_POINTER and nothing is written.
  if (!clsid) return E_POINTER;
  *clsid = quorvel::CLSID_Quorvel;
  return S_OK;
}

HRESULT CQuorvelCtrl::GetTypeLib(LCID lcid, ITypeLib** lib) {
  // Loads the library through its registration by LIBID and version, so this succeeds only after
  // UpdateRegistry has registered it.
  return LoadRegTypeLib(quorvel::LIBID_QUORVELLib, quorvel::kTypeLibMajor,
                        quorvel::kTypeLibMinor, lcid, lib);
}

DWORD CQuorvelCtrl::GetMiscStatus() { return kMiscStatus; }

// Keeps the base class's flags and adds noFlickerActivate.
DWORD CQuorvelCtrl::GetControlFlags() { return COleControl::GetControlFlags() | noFlickerActivate; }

// ---- Dispatch and event maps ----

const DispatchMap& CQuorvelCtrl::GetDispatchMap() const {
  // Built once on the first call and shared by every instance.
  static const DispatchMap map = [] {
    using C = CQuorvelCtrl;
    // Properties whose change needs no action share this handler, which only marks the control
    // modified.
    auto changed = &C::OnPropertyChanged;
    std::vector<DispatchBinding> b{
        DispPropertyNotify(quorvel::dispidAction, &C::m_action, &C::OnActionChanged),
        DispPropertyNotify(quorvel::dispidExisteMIDI, &C::m_existeMIDI, changed),
        DispPropertyNotify(quorvel::dispidExisteWAVE, &C::m_existeWAVE, changed),
        DispPropertyNotify(quorvel::dispidFichierMIDI, &C::m_fichierMIDI, changed),
        DispPropertyNotify(quorvel::dispidFichierWAVE, &C::m_fichierWAVE, changed),
        DispPropertyNotify(quorvel::dispidPlayMIDI, &C::m_playMIDI, changed),
        DispPropertyNotify(quorvel::dispidPlayWAVE, &C::m_playWAVE, changed),
        DispPropertyNotify(quorvel::dispidBoucleMIDI, &C::m_boucleMIDI, changed),
        DispPropertyNotify(quorvel::dispidBoucleWAVE, &C::m_boucleWAVE, changed),
        DispPropertyNotify(quorvel::dispidFichierINI, &C::m_fichierINI, changed),
        DispPropertyNotify(quorvel::dispidChampINI, &C::m_champINI, changed),
        DispPropertyNotify(quorvel::dispidSectionINI, &C::m_sectionINI, changed),
        DispPropertyNotify(quorvel::dispidValeurINI, &C::m_valeurINI, changed),
        DispPropertyNotify(quorvel::dispidFichierHLP, &C::m_fichierHLP, changed),
        DispPropertyNotify(quorvel::dispidRubriqueHLP, &C::m_rubriqueHLP, changed),
        DispPropertyNotify(quorvel::dispidNbJoystick, &C::m_nbJoystick, &C::OnNbJoystickChanged),
        DispPropertyNotify(quorvel::dispidRegClef, &C::m_regClef, changed),
        DispPropertyNotify(quorvel::dispidRegNom, &C::m_regNom, changed),
        DispPropertyNotify(quorvel::dispidRegValeur, &C::m_regValeur, changed),
        DispPropertyNotify(quorvel::dispidRegClefBase, &C::m_regClefBase, changed),
        DispPropertyNotify(quorvel::dispidNomURL, &C::m_nomURL, changed),
    };
    // Adds the methods' bindings after the property bindings.
    AddMethodBindings(b);
    // The bindings and the _DQuorvel description use the same dispid constants, so each binding
    // matches a member of the interface.
    return DispatchMap{&QuorvelDispatchType(), std::move(b)};
  }();
  return map;
}

const EventMap& CQuorvelCtrl::GetEventMap() const {
  // Needs only the events description, because events are fired by id.
  static const EventMap map{&QuorvelEventsType()};
  return map;
}

// ---- Notifications ----

void CQuorvelCtrl::OnPropertyChanged() { SetModifiedFlag(TRUE); }

std::int16_t CQuorvelCtrl::CountJoysticks() const {
  // Returns 0 when there is no joystick state. The count is narrowed to 16 bits, which is the
  // width of NbJoystick.
  return m_pJoystickState ? std::int16_t(m_pJoystickState->CountJoysticks()) : 0;
}

// Whatever the host writes is replaced with the current count. For example, writing 5 with two
// joysticks attached leaves 2.
void CQuorvelCtrl::OnNbJoystickChanged() {
  m_nbJoystick = CountJoysticks();
  SetModifiedFlag(TRUE);
}

// Action works as a command. The host writes a code, the matching case uses the other properties
// as its arguments and its results, and then m_action goes back to 0. Because of that reset,
// writing the same code again runs it again, and the value that gets persisted is 0.
void CQuorvelCtrl::OnActionChanged() {
  switch (m_action) {
    case quorvel::kActionWriteIni:
      // Stores ValeurINI under SectionINI and ChampINI in the file FichierINI.
      platform::profile::WritePrivateProfileStringA(m_sectionINI, m_champINI, m_valeurINI,
                                                    m_fichierINI);
      break;
    case quorvel::kActionReadIni: {
      // With "" as the default, a missing key leaves ValeurINI empty. GetPrivateProfileStringA
      // cuts a longer value to fit the buffer.
      char buffer[kIniValueSize] = {};
      platform::profile::GetPrivateProfileStringA(m_sectionINI, m_champINI, "", buffer,
                                                  kIniValueSize, m_fichierINI);
      m_valeurINI = CString(buffer);
      break;
    }
    case quorvel::kActionOpenHelp:
      // If a topic is given, help opens on that keyword; otherwise it opens on the file's
      // contents.
      if (!m_rubriqueHLP.IsEmpty())
        platform::shell::WinHelpA(m_hWnd, m_fichierHLP, platform::shell::HELP_KEY,
                                  reinterpret_cast<std::uintptr_t>(
                                      static_cast<const char*>(m_rubriqueHLP)));
      else
        platform::shell::WinHelpA(m_hWnd, m_fichierHLP, platform::shell::HELP_CONTENTS, 0);
      break;
    case quorvel::kActionWriteRegistry:
      // The result comes back through RegValeur: "error" on failure. A successful write leaves the
      // value as it was.
      if (!RegWriteString(m_regClefBase, Ansi(m_regClef), Ansi(m_regNom), Ansi(m_regValeur)))
        m_regValeur = "error";
      break;
    case quorvel::kActionReadRegistry: {
      std::string value;
      // On success the value that was read replaces RegValeur.
      if (RegReadString(m_regClefBase, Ansi(m_regClef), Ansi(m_regNom), value))
        m_regValeur = CString(std::move(value));
      else
        m_regValeur = "error";
      break;
    }
    case quorvel::kActionDeleteRegistryValue:
      if (!RegDeleteNamedValue(m_regClefBase, Ansi(m_regClef), Ansi(m_regNom)))
        m_regValeur = "error";
      break;
    case quorvel::kActionDeleteRegistryKey:
      // A failure here also overwrites RegValeur with "error", even though RegValeur is not an
      // argument of this action.
      if (!RegDeleteKeyPath(m_regClefBase, Ansi(m_regClef))) m_regValeur = "error";
      break;
    case quorvel::kActionOpenUrl:
      // An empty URL opens nothing.
      if (!m_nomURL.IsEmpty()) OpenUrl(Ansi(m_nomURL), platform::shell::SW_SHOW);
      break;
    case quorvel::kActionPlayMidi:
    case quorvel::kActionStopMidi:
    case quorvel::kActionPlayWave:
    case quorvel::kActionStopWave:
      // The playback handler switches on the code again and acts on codes 4-7 only.
      OnPlaybackAction(m_action);
      break;
    default:  // 0 and any other value
      break;
  }
  m_action = 0;
  SetModifiedFlag(TRUE);
}

// ---- Persistence ----

void CQuorvelCtrl::DoPropExchange(CPropExchange* px) {
  // Packs minor into the low word and major into the high word; for example, version 1.2 gives
  // 0x00010002.
  ExchangeVersion(px, MAKELONG(quorvel::kTypeLibMinor, quorvel::kTypeLibMajor));
  COleControl::DoPropExchange(px);
  // Action is persisted as well, but it holds 0 whenever the Action handler has run.
  PX_Short(px, "Action", m_action, 0);
  PX_Bool(px, "PlayMIDI", m_playMIDI, FALSE);
  PX_Bool(px, "BoucleMIDI", m_boucleMIDI, FALSE);
  PX_Bool(px, "ExisteMIDI", m_existeMIDI, FALSE);
  PX_Bool(px, "PlayWAVE", m_playWAVE, FALSE);
  PX_Bool(px, "BoucleWAVE", m_boucleWAVE, FALSE);
  PX_Bool(px, "ExisteWAVE", m_existeWAVE, FALSE);
  PX_String(px, "FichierMIDI", m_fichierMIDI, "");
  PX_String(px, "FichierWAVE", m_fichierWAVE, "");
  PX_String(px, "FichierINI", m_fichierINI, "");
  PX_String(px, "SectionINI", m_sectionINI, "");
  PX_String(px, "ChampINI", m_champINI, "");
  PX_String(px, "ValeurINI", m_valeurINI, "");
  PX_Short(px, "RegClefBase", m_regClefBase, 0);
  PX_String(px, "RegClef", m_regClef, "");
  PX_String(px, "RegNom", m_regNom, "");
  PX_String(px, "RegValeur", m_regValeur, "");
  // NomURL and NbJoystick are not persisted. NbJoystick is recounted just below instead.
  PX_String(px, "FichierHLP", m_fichierHLP, "");
  PX_String(px, "RubriqueHLP", m_rubriqueHLP, "");
  // After a load, NbJoystick reflects the joysticks attached now, not the value that was saved.
  m_nbJoystick = CountJoysticks();
}

// ---- Drawing and sizing ----

void CQuorvelCtrl::OnDraw(CDC* pdc, const CRect&, const CRect&) {
  // Before OnCreate, and after OnDestroy, there is no memory DC and nothing is drawn. Otherwise
  // the face is copied unscaled to the top-left corner, whatever the bounds are.
  if (m_pMemoryDC)
    pdc->BitBlt(0, 0, m_rcDraw.Width(), m_rcDraw.Height(), m_pMemoryDC, 0, 0, SRCCOPY);
}

void CQuorvelCtrl::OnSize(UINT, int, int) {
  // Any resize is brought back to the face's size, then the whole control is invalidated and
  // erased.
  SetControlSize(m_rcDraw.Width(), m_rcDraw.Height());
  InvalidateControl(nullptr, TRUE);
}

// ---- Property browser and pages ----

BOOL CQuorvelCtrl::OnGetDisplayString(DISPID dispid, CString& text) {
  if (dispid == quorvel::dispidAction) {
    // A code outside 0-12 is shown as entry 0, so the array is never indexed out of range.
    text = g_astrActionNames[m_action >= 0 && m_action <= 12 ? m_action : 0];
    return TRUE;
  }
  if (dispid == quorvel::dispidRegClefBase) {
    text = g_astrRootDisplayNames[m_regClefBase >= 0 && m_regClefBase <= 3 ? m_regClefBase : 0];
    return TRUE;
  }
  return COleControl::OnGetDisplayString(dispid, text);
}

BOOL CQuorvelCtrl::OnGetPredefinedStrings(DISPID dispid, CStringArray* strings,
                                          CDWordArray* cookies) {
  const CString* table = nullptr;
  DWORD count = 0;
  // The comma operator sets both the table and its count in a single statement.
  if (dispid == quorvel::dispidAction) table = g_astrActionNames, count = 13;
  if (dispid == quorvel::dispidRegClefBase) table = g_astrRootDisplayNames, count = 4;
  if (!table) return COleControl::OnGetPredefinedStrings(dispid, strings, cookies);
  for (DWORD i = 0; i < count; ++i) {
    strings->push_back(table[i]);
    // The cookie is the entry's index, which is also the code it stands for.
    cookies->push_back(i);
  }
  return TRUE;
}

BOOL CQuorvelCtrl::OnGetPredefinedValue(DISPID dispid, DWORD cookie, VARIANT* value) {
  if (dispid != quorvel::dispidAction && dispid != quorvel::dispidRegClefBase)
    return COleControl::OnGetPredefinedValue(dispid, cookie, value);
  // The old content is cleared before it is overwritten. The value returned is a VT_I4 equal to
  // the cookie, which the browser then sets as the property.
  VariantClear(value);
  *value = MakeVariantI4(std::int32_t(cookie));
  return TRUE;
}

const CLSID* CQuorvelCtrl::GetPropPageIDs(ULONG& count) {
  static const CLSID pages[] = {quorvel::CLSID_QuorvelPropPage, quorvel::CLSID_QuorvelPpg2};
  // There are two property pages, and the count is taken from the array's size.
  count = sizeof pages / sizeof pages[0];
  return pages;
}
