// The utility control driven late-bound: every call is an IDispatch::Invoke by DISPID.
#include "game/quorvel_client.h"

#include "control/quorvel_guids.h"
#include "platform/afx/controlsite.h"
#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"
#include "platform/registry/registry.h"

namespace quillo {
namespace {

namespace com = platform::com;

// Holds the control site and the control's IDispatch. Each override is one property get, property
// put or method call by DISPID. Put failures are not reported; failed gets and calls give "" or
// false.
class DispatchQuorvelClient final : public QuorvelClient {
 public:
  // Members start in declaration order, so site_ is moved in before Dispatch() is called on it.
  explicit DispatchQuorvelClient(std::unique_ptr<platform::afx::ControlSite> site)
      : site_(std::move(site)), control_(site_->Dispatch()) {}
  // The control's window goes first, then the control.
  ~DispatchQuorvelClient() override {
    // The interface is released before the site unloads the control.
    control_.reset();
    site_->Unload();
  }

  std::string FichierWAVE() override {
    com::Variant value;
    if (com::FAILED(com::DispGetProperty(control_.get(), quorvel::dispidFichierWAVE, value.get())))
      return "";
    // A value of another type is converted in place to a BSTR; if that fails, "" is returned.
    if (value->vt != com::VT_BSTR &&
        com::FAILED(com::VariantChangeType(value.get(), value.get(), 0, com::VT_BSTR)))
      return "";
    return com::Utf8FromBstr(value->bstrVal);
  }

  void SetFichierWAVE(const std::string& path) override {
    com::Variant value(com::MakeVariantString(path));
    // The put's result is not checked.
    com::DispPutProperty(control_.get(), quorvel::dispidFichierWAVE, *value.get());
  }

  void SetAction(short code) override {
    // Sent as a 16-bit integer variant, matching the property's type.
    com::DispPutProperty(control_.get(), quorvel::dispidAction, com::MakeVariantI2(code));
  }

  bool OuvreAideHTML(const std::string& path) override {
    com::Variant arg(com::MakeVariantString(path));
    com::Variant result;
    // One argument; a failed call returns false.
    if (com::FAILED(com::DispCallMethod(control_.get(), quorvel::dispidOuvreAideHTML, arg.get(),
                                        1, result.get())))
      return false;
    // The result is coerced to VT_BOOL, and any value other than VARIANT_FALSE counts as true.
    if (com::FAILED(com::VariantChangeType(result.get(), result.get(), 0, com::VT_BOOL)))
      return false;
    return result->boolVal != com::VARIANT_FALSE;
  }

 private:
  std::unique_ptr<platform::afx::ControlSite> site_;
  com::ComPtr<com::IDispatch> control_;
};

// Why the control's class gave no control: what the registry holds of it, or, when it holds its
// library, that library.
QuorvelFailure FailureOf(com::HRESULT hr) {
  namespace reg = platform::registry;
  // An unreadable registry is reported before any key is opened.
  if (reg::RegistryAccess() == reg::ERROR_REGISTRY_IO_FAILED) return QuorvelFailure::RegistryUnreadable;
  reg::HKEY key = reg::kNullKey;
  // The key is HKEY_CLASSES_ROOT\CLSID\{class guid}\InprocServer32.
  const std::string path = "CLSID\\" + com::FormatGuid(quorvel::CLSID_Quorvel) + "\\InprocServer32";
  reg::LONG rc = reg::RegOpenKeyExA(reg::HKEY_CLASSES_ROOT, path.c_str(), 0, reg::KEY_READ, &key);
  if (rc == reg::ERROR_SUCCESS) {
    reg::DWORD size = 0;
    // With no buffer, the query only asks for the size of the default value; its status replaces
    // the status of the open.
    rc = reg::RegQueryValueExA(key, "", nullptr, nullptr, nullptr, &size);
    reg::RegCloseKey(key);
  }
  if (rc == reg::ERROR_REGISTRY_IO_FAILED) return QuorvelFailure::RegistryUnreadable;
  // A missing or unreadable library value, or a class-not-registered load result even with the key
  // present, means NotRegistered; any other failure means NotLoaded.
  if (rc != reg::ERROR_SUCCESS || hr == com::REGDB_E_CLASSNOTREG) return QuorvelFailure::NotRegistered;
  return QuorvelFailure::NotLoaded;
}

}  // namespace

std::string QuorvelFailureNotice(QuorvelFailure failure) {
  switch (failure) {
    case QuorvelFailure::None:
      return "";
    case QuorvelFailure::NotRegistered:
      return "Le composant Quorvel n'est pas enregistré :\r\nle jeu reste sans son ni catalogue.";
    case QuorvelFailure::RegistryUnreadable:
      return "Le registre ne peut pas être lu :\r\nle jeu reste sans son ni catalogue.";
    case QuorvelFailure::NotLoaded:
      return "Le composant Quorvel ne peut pas être chargé :\r\nle jeu reste sans son ni catalogue.";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

std::unique_ptr<QuorvelClient> QuorvelClient::Create(platform::forms::Form& form, int x, int y,
                                                     int width, int height, bool visible,
                                                     QuorvelFailure* failure) {
  auto site = std::make_unique<platform::afx::ControlSite>(
      form, quorvel::CLSID_Quorvel,
      platform::afx::ControlSite::Placement{x, y, width, height, visible});
  com::HRESULT hr = site->Load();
  // A load that succeeds but gives no IDispatch counts as a failure, so a client never holds a
  // null control.
  if (com::SUCCEEDED(hr) && !site->Dispatch()) hr = com::E_UNEXPECTED;
  // When given, *failure is written in every case, with None on success.
  if (failure) *failure = com::FAILED(hr) ? FailureOf(hr) : QuorvelFailure::None;
  if (com::FAILED(hr)) return nullptr;
  // The site passes to the client, whose destructor unloads the control.
  return std::make_unique<DispatchQuorvelClient>(std::move(site));
}

}  // namespace quillo
