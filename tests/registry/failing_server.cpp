// A server library whose registration fails by itself, without a look at the registry.
#include "platform/com/com.h"

using platform::com::HRESULT;

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return platform::com::SELFREG_E_CLASS;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return platform::com::SELFREG_E_CLASS;
}
