// The control's two property pages.
#pragma once

#include "platform/afx/propertypage.h"

class CQuorvelPropPage : public platform::afx::COlePropertyPage {
 public:
  CQuorvelPropPage();
  class CQuorvelPropPageFactory : public platform::afx::COleObjectFactory {
   public:
    CQuorvelPropPageFactory();
    platform::win::BOOL UpdateRegistry(platform::win::BOOL registering) override;
  };
  static CQuorvelPropPageFactory factory;
  platform::com::HRESULT GetClassID(platform::com::CLSID* clsid) override;
};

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
};
