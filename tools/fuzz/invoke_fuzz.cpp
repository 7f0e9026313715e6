// libFuzzer target: IDispatch::Invoke of a framework control with any DISPID, flags and
// arguments a host could pass: variants of every type by value and by reference, null
// arrays and pointers, named arguments, counts that disagree with the arrays. Every call
// returns; the control stays usable and ends cleanly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <type_traits>
#include <vector>

#include "tests/afx/test_control.h"

using namespace afxtest;

namespace {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T Get() {
    std::uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t(Byte()) << (8 * i);
    return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Storage that by-reference variants point into; each slot is zeroed, then set by the decoder.
struct Slot {
  alignas(16) unsigned char bytes[sizeof(VARIANT)];
};

DISPID DecodeMember(Input& in) {
  static const DISPID kKnown[] = {1, 2, 3, 10, 11, 12, 13, 0, -1, DISPID_PROPERTYPUT, 99};
  const uint8_t b = in.Byte();
  if (b < 0xF0) return kKnown[b % (sizeof kKnown / sizeof kKnown[0])];
  return in.Get<DISPID>();
}

// A by-value variant of a type chosen by the input; strings own their BSTR.
VARIANT DecodeValue(Input& in) {
  VARIANT v;
  VariantInit(&v);
  switch (in.Byte() % 10) {
    case 0: break;
    case 1: v.vt = VT_NULL; break;
    case 2: v = MakeVariantI2(in.Get<std::int16_t>()); break;
    case 3: v = MakeVariantI4(in.Get<std::int32_t>()); break;
    case 4: {
      double d;
      const std::uint64_t bits = in.Get<std::uint64_t>();
      std::memcpy(&d, &bits, sizeof d);
      v = MakeVariantR8(d);
      break;
    }
    case 5: v = MakeVariantBool(in.Byte() & 1); break;
    case 6: {
      std::string text(in.Byte() % 24, '\0');
      for (char& c : text) c = char(in.Byte());
      v = MakeVariantString(text);
      break;
    }
    case 7: v.vt = VT_UI1, v.bVal = in.Byte(); break;
    case 8: v.vt = VT_R4, v.fltVal = float(in.Get<std::int32_t>()) / 7.0f; break;
    default:  // any type at all, holding nothing (a null string or interface)
      v.vt = VARTYPE(in.Get<std::uint16_t>() & ~VT_BYREF);
      break;
  }
  return v;
}

// An argument: a value, or a reference to one (of any type, possibly null, possibly a
// variant holding another reference).
VARIANT DecodeArgument(Input& in, std::deque<Slot>& slots, std::vector<VARIANT*>& owned) {
  const uint8_t kind = in.Byte() % 6;
  if (kind < 3) return DecodeValue(in);
  VARIANT v;
  VariantInit(&v);
  if (kind == 3) {  // a reference of any type to zeroed storage, or none
    v.vt = VARTYPE(VT_BYREF | (in.Get<std::uint16_t>() & VT_TYPEMASK));
    if (in.Byte() & 1) {
      slots.emplace_back();
      std::memset(slots.back().bytes, 0, sizeof(Slot));
      v.byref = slots.back().bytes;
    }
    return v;
  }
  if (kind == 4) {  // a long by reference, as compiled hosts pass one
    slots.emplace_back();
    std::int32_t n = in.Get<std::int32_t>();
    std::memcpy(slots.back().bytes, &n, sizeof n);
    v.vt = VT_BYREF | VT_I4;
    v.plVal = reinterpret_cast<std::int32_t*>(slots.back().bytes);
    return v;
  }
  // A variant by reference, as scripting hosts pass one: a value, a reference, or nothing.
  v.vt = VT_BYREF | VT_VARIANT;
  if (in.Byte() % 4 != 0) {
    auto* inner = new VARIANT(in.Byte() & 1 ? DecodeArgument(in, slots, owned) : DecodeValue(in));
    owned.push_back(inner);
    v.pvarVal = inner;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  TestControl* control = nullptr;
  ComPtr<IDispatch> d = NewControl(&control);
  const int calls = 1 + in.Byte() % 4;
  for (int call = 0; call < calls; ++call) {
    const DISPID member = DecodeMember(in);
    const WORD flags = WORD(in.Byte() & 0x1F);
    const uint8_t shape = in.Byte();
    const UINT count = in.Byte() % 5;
    std::deque<Slot> slots;  // by-reference variants point into it: its slots never move
    std::vector<VARIANT*> owned;
    std::vector<VARIANT> args;
    for (UINT i = 0; i < count; ++i)
      args.push_back(DecodeArgument(in, slots, owned));
    std::vector<DISPID> named;
    for (UINT i = 0, n = in.Byte() % 3; i < n; ++i)
      named.push_back(in.Byte() & 1 ? DISPID_PROPERTYPUT : DISPID(in.Get<std::int8_t>()));
    // Counts that may disagree with the arrays, and arrays that may be missing.
    DISPPARAMS params{shape & 1 ? nullptr : args.data(), shape & 2 ? nullptr : named.data(),
                      shape & 4 ? UINT(in.Byte() % 6) : UINT(args.size()),
                      shape & 8 ? UINT(in.Byte() % 4) : UINT(named.size())};
    if (params.rgvarg && params.cArgs > args.size()) params.cArgs = UINT(args.size());
    if (params.rgdispidNamedArgs && params.cNamedArgs > named.size())
      params.cNamedArgs = UINT(named.size());
    Variant result;
    EXCEPINFO info{};
    UINT argErr = 0;
    d->Invoke(member, GUID_NULL, 0, flags, shape & 0x10 ? nullptr : &params,
              shape & 0x20 ? nullptr : result.get(), &info, &argErr);
    SysFreeString(info.bstrDescription);
    for (auto& a : args) VariantClear(&a);
    for (VARIANT* v : owned) {
      VariantClear(v);
      delete v;
    }
    // A by-reference string or interface the control wrote stays the caller's: none is
    // written by this control, so the slots hold nothing to free.
  }
  // The control still answers and keeps what it was given.
  Variant v;
  if (FAILED(DispGetProperty(d.get(), 2, v.get())) || v->vt != VT_BSTR) std::abort();
  return 0;
}
