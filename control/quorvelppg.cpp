// The property pages: page 1 "General" (dialog 200), page 2 ".INI et Base registre" (202).
#include "control/quorvelppg.h"

#include "control/quorvel.h"
#include "control/quorvel_guids.h"
#include "control/quorvelctl.h"

using namespace platform::afx;
using namespace platform::com;

// The single factory for page 1, built during static initialization: its creator lambda returns a
// new CQuorvelPropPage, and it registers under CLSID_QuorvelPropPage with kProgIdQuorvelPropPage.
CQuorvelPropPage::CQuorvelPropPageFactory CQuorvelPropPage::factory;

CQuorvelPropPage::CQuorvelPropPageFactory::CQuorvelPropPageFactory()
    : COleObjectFactory(QuorvelModuleState(), quorvel::CLSID_QuorvelPropPage, "CQuorvelPropPage",
                        [] { return new CQuorvelPropPage; }, FALSE,
                        quorvel::kProgIdQuorvelPropPage) {}

// Registering and unregistering both key on CLSID_QuorvelPropPage, and the platform call's result
// is returned unchanged.
BOOL CQuorvelPropPage::CQuorvelPropPageFactory::UpdateRegistry(BOOL registering) {
  if (registering)
    return AfxOleRegisterPropertyPageClass(ModuleState(), quorvel::CLSID_QuorvelPropPage, 2);
  return AfxOleUnregisterClass(quorvel::CLSID_QuorvelPropPage, nullptr);
}

// Dialog 200 is passed for both constructor arguments, and the body points the resource module at
// the control's module state.
CQuorvelPropPage::CQuorvelPropPage() : COlePropertyPage(200, 200) {
  SetResourceModule(&QuorvelModuleState());
}

// The map has no entries of its own and only chains to COlePropertyPage's, so the base page
// handles every message.
const AFX_MSGMAP CQuorvelPropPage::messageMap{&COlePropertyPage::messageMap, {}};
const AFX_MSGMAP* CQuorvelPropPage::GetMessageMap() const { return &messageMap; }

// Each field is linked twice, first to its named control property by DDP_ and then to its dialog
// control by DDX_. Control 207 is both attached to m_combo and read as the Action index.
void CQuorvelPropPage::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, 207, m_combo);
  DDP_Text(pDX, 201, m_fichierWAVE, "FichierWAVE");
  DDX_Text(pDX, 201, m_fichierWAVE);
  DDP_Text(pDX, 202, m_fichierMIDI, "FichierMIDI");
  DDX_Text(pDX, 202, m_fichierMIDI);
  DDP_Text(pDX, 204, m_fichierHLP, "FichierHLP");
  DDX_Text(pDX, 204, m_fichierHLP);
  DDP_Text(pDX, 205, m_rubriqueHLP, "RubriqueHLP");
  DDX_Text(pDX, 205, m_rubriqueHLP);
  DDP_Text(pDX, 207, m_action, "Action");
  DDX_CBIndex(pDX, 207, m_action);
  // Runs after every DDP_ call of this exchange.
  DDP_PostProcessing(pDX);
}

// The combo box sorts its entries; the strings sort in code order, so index = code.
BOOL CQuorvelPropPage::OnInitDialog() {
  COlePropertyPage::OnInitDialog();
  for (const CString& name : g_astrActionNames) m_combo.AddString(name);
  return 0;
}

// A null pointer yields E_POINTER and nothing is written; otherwise the page's class id is copied
// out.
HRESULT CQuorvelPropPage::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = quorvel::CLSID_QuorvelPropPage;
  return S_OK;
}

QuorvelPpg2::QuorvelPpg2Factory QuorvelPpg2::factory;

QuorvelPpg2::QuorvelPpg2Factory::QuorvelPpg2Factory()
    : COleObjectFactory(QuorvelModuleState(), quorvel::CLSID_QuorvelPpg2, "QuorvelPpg2",
                        [] { return new QuorvelPpg2; }, FALSE, quorvel::kProgIdQuorvelPpg2) {}

// Works like page 1's registration, for CLSID_QuorvelPpg2 and with 201 in place of 2.
BOOL QuorvelPpg2::QuorvelPpg2Factory::UpdateRegistry(BOOL registering) {
  if (registering)
    return AfxOleRegisterPropertyPageClass(ModuleState(), quorvel::CLSID_QuorvelPpg2, 201);
  return AfxOleUnregisterClass(quorvel::CLSID_QuorvelPpg2, nullptr);
}

// Page 2 uses dialog 202 for both arguments.
QuorvelPpg2::QuorvelPpg2() : COlePropertyPage(202, 202) {
  SetResourceModule(&QuorvelModuleState());
}

const AFX_MSGMAP QuorvelPpg2::messageMap{&COlePropertyPage::messageMap, {}};
const AFX_MSGMAP* QuorvelPpg2::GetMessageMap() const { return &messageMap; }

// Control ids do not follow field order: RegNom is bound to 209, RegValeur to 208, and 207 carries
// the root combo, read as the RegClefBase index.
void QuorvelPpg2::DoDataExchange(CDataExchange* pDX) {
  DDX_Control(pDX, 207, m_combo);
  DDP_Text(pDX, 201, m_fichierINI, "FichierINI");
  DDX_Text(pDX, 201, m_fichierINI);
  DDP_Text(pDX, 202, m_sectionINI, "SectionINI");
  DDX_Text(pDX, 202, m_sectionINI);
  DDP_Text(pDX, 203, m_champINI, "ChampINI");
  DDX_Text(pDX, 203, m_champINI);
  DDP_Text(pDX, 204, m_valeurINI, "ValeurINI");
  DDX_Text(pDX, 204, m_valeurINI);
  DDP_Text(pDX, 205, m_regClef, "RegClef");
  DDX_Text(pDX, 205, m_regClef);
  DDP_Text(pDX, 209, m_regNom, "RegNom");
  DDX_Text(pDX, 209, m_regNom);
  DDP_Text(pDX, 208, m_regValeur, "RegValeur");
  DDX_Text(pDX, 208, m_regValeur);
  DDP_Text(pDX, 207, m_regClefBase, "RegClefBase");
  DDX_CBIndex(pDX, 207, m_regClefBase);
  DDP_PostProcessing(pDX);
}

BOOL QuorvelPpg2::OnInitDialog() {
  COlePropertyPage::OnInitDialog();
  // The root combo gets one entry per name in g_astrRootDisplayNames.
  for (const CString& name : g_astrRootDisplayNames) m_combo.AddString(name);
  return 0;
}

// Behaves like page 1's GetClassID, with CLSID_QuorvelPpg2.
HRESULT QuorvelPpg2::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = quorvel::CLSID_QuorvelPpg2;
  return S_OK;
}
