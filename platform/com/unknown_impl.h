// IUnknown for a heap object serving one interface I (and the identities it answers to):
// an atomic reference count, deleted at the last Release.
#pragma once

#include <atomic>

#include "platform/com/com.h"

namespace platform::com {

template <class I, const IID&... Iids>
class UnknownImpl : public I {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || ((iid == Iids) || ...)) {
      *ppv = static_cast<I*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  UnknownImpl() = default;
  virtual ~UnknownImpl() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace platform::com
