// The property pages: page 1 "General" (dialog 200), page 2 ".INI et Base registre" (202).
#include "control/quorvelppg.h"

#include "control/quorvel.h"
#include "control/quorvel_guids.h"

using namespace platform::afx;
using namespace platform::com;

CQuorvelPropPage::CQuorvelPropPageFactory CQuorvelPropPage::factory;

CQuorvelPropPage::CQuorvelPropPageFactory::CQuorvelPropPageFactory()
    : COleObjectFactory(QuorvelModuleState(), quorvel::CLSID_QuorvelPropPage, "CQuorvelPropPage",
                        [] { return new CQuorvelPropPage; }, FALSE,
                        quorvel::kProgIdQuorvelPropPage) {}

BOOL CQuorvelPropPage::CQuorvelPropPageFactory::UpdateRegistry(BOOL registering) {
  if (registering)
    return AfxOleRegisterPropertyPageClass(ModuleState(), quorvel::CLSID_QuorvelPropPage, 2);
  return AfxOleUnregisterClass(quorvel::CLSID_QuorvelPropPage, nullptr);
}

CQuorvelPropPage::CQuorvelPropPage() : COlePropertyPage(200, 200) {}

HRESULT CQuorvelPropPage::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = quorvel::CLSID_QuorvelPropPage;
  return S_OK;
}

QuorvelPpg2::QuorvelPpg2Factory QuorvelPpg2::factory;

QuorvelPpg2::QuorvelPpg2Factory::QuorvelPpg2Factory()
    : COleObjectFactory(QuorvelModuleState(), quorvel::CLSID_QuorvelPpg2, "QuorvelPpg2",
                        [] { return new QuorvelPpg2; }, FALSE, quorvel::kProgIdQuorvelPpg2) {}

BOOL QuorvelPpg2::QuorvelPpg2Factory::UpdateRegistry(BOOL registering) {
  if (registering)
    return AfxOleRegisterPropertyPageClass(ModuleState(), quorvel::CLSID_QuorvelPpg2, 201);
  return AfxOleUnregisterClass(quorvel::CLSID_QuorvelPpg2, nullptr);
}

QuorvelPpg2::QuorvelPpg2() : COlePropertyPage(202, 202) {}

HRESULT QuorvelPpg2::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = quorvel::CLSID_QuorvelPpg2;
  return S_OK;
}
