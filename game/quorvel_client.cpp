// The utility control driven late-bound: every call is an IDispatch::Invoke by DISPID.
#include "game/quorvel_client.h"

#include "control/quorvel_guids.h"
#include "platform/afx/controlsite.h"
#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"

namespace quillo {
namespace {

namespace com = platform::com;

class DispatchQuorvelClient final : public QuorvelClient {
 public:
  explicit DispatchQuorvelClient(std::unique_ptr<platform::afx::ControlSite> site)
      : site_(std::move(site)), control_(site_->Dispatch()) {}
  // The control's window goes first, then the control.
  ~DispatchQuorvelClient() override {
    control_.reset();
    site_->Unload();
  }

  std::string FichierWAVE() override {
    com::Variant value;
    if (com::FAILED(com::DispGetProperty(control_.get(), quorvel::dispidFichierWAVE, value.get())))
      return "";
    if (value->vt != com::VT_BSTR &&
        com::FAILED(com::VariantChangeType(value.get(), value.get(), 0, com::VT_BSTR)))
      return "";
    return com::Utf8FromBstr(value->bstrVal);
  }

  void SetFichierWAVE(const std::string& path) override {
    com::Variant value(com::MakeVariantString(path));
    com::DispPutProperty(control_.get(), quorvel::dispidFichierWAVE, *value.get());
  }

  void SetAction(short code) override {
    com::DispPutProperty(control_.get(), quorvel::dispidAction, com::MakeVariantI2(code));
  }

  bool OuvreAideHTML(const std::string& path) override {
    com::Variant arg(com::MakeVariantString(path));
    com::Variant result;
    if (com::FAILED(com::DispCallMethod(control_.get(), quorvel::dispidOuvreAideHTML, arg.get(),
                                        1, result.get())))
      return false;
    if (com::FAILED(com::VariantChangeType(result.get(), result.get(), 0, com::VT_BOOL)))
      return false;
    return result->boolVal != com::VARIANT_FALSE;
  }

 private:
  std::unique_ptr<platform::afx::ControlSite> site_;
  com::ComPtr<com::IDispatch> control_;
};

}  // namespace

std::unique_ptr<QuorvelClient> QuorvelClient::Create(platform::forms::Form& form, int x, int y,
                                                     int width, int height, bool visible) {
  auto site = std::make_unique<platform::afx::ControlSite>(
      form, quorvel::CLSID_Quorvel,
      platform::afx::ControlSite::Placement{x, y, width, height, visible});
  if (com::FAILED(site->Load()) || !site->Dispatch()) return nullptr;
  return std::make_unique<DispatchQuorvelClient>(std::move(site));
}

}  // namespace quillo
