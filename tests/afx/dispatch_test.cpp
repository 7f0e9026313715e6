// The dispatch map as a host drives it: properties with notifications, methods with their
// arguments coerced to the declared types, by-reference longs, errors with the failing
// argument's index, names.
#include <gtest/gtest.h>

#include "tests/afx/test_control.h"

using namespace afxtest;

namespace {

// Invokes with the arguments in natural order (first argument first).
HRESULT Call(IDispatch* d, DISPID id, std::vector<VARIANT> args, VARIANT* result,
             UINT* argErr = nullptr, EXCEPINFO* info = nullptr, WORD flags = DISPATCH_METHOD) {
  // DISPPARAMS holds its arguments last first, so the copy is reversed; with three arguments the
  // first one given lands at index 2.
  std::reverse(args.begin(), args.end());
  // No arguments gives a null array with a count of 0; no named arguments are ever passed here.
  DISPPARAMS p{args.empty() ? nullptr : args.data(), nullptr, UINT(args.size()), 0};
  HRESULT hr = d->Invoke(id, GUID_NULL, 0, flags, &p, result, info, argErr);
  // The reversed copies own what the MakeVariant helpers allocated, so clearing them frees those
  // strings; by-reference entries point at the caller's storage.
  for (auto& a : args) VariantClear(&a);
  return hr;
}

}  // namespace

TEST(Dispatch, PropertiesConvertStoreAndNotify) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  // The text has blanks on both sides, so the put also shows that they are skipped when it becomes
  // a number.
  Variant v, number(MakeVariantString(" 42 "));
  ASSERT_EQ(DispPutProperty(d.get(), 1, *number.get()), S_OK);
  EXPECT_EQ(c->nombre, 42);
  // One notification for each put that succeeds.
  EXPECT_EQ(c->notifications, 1);
  ASSERT_EQ(DispGetProperty(d.get(), 1, v.get()), S_OK);
  EXPECT_EQ(v->vt, VT_I2);
  EXPECT_EQ(v->iVal, 42);

  // A Boolean member holds TRUE/FALSE and reads back as VARIANT_TRUE.
  ASSERT_EQ(DispPutProperty(d.get(), 3, MakeVariantI4(17)), S_OK);
  // 17 is any non-zero value; the member stores it as TRUE.
  EXPECT_EQ(c->drapeau, TRUE);
  ASSERT_EQ(DispGetProperty(d.get(), 3, v.get()), S_OK);
  EXPECT_EQ(v->vt, VT_BOOL);
  EXPECT_EQ(v->boolVal, VARIANT_TRUE);

  // Non-ASCII text must come back byte for byte through the member.
  Variant text(MakeVariantString("élève"));
  ASSERT_EQ(DispPutProperty(d.get(), 2, *text.get()), S_OK);
  EXPECT_EQ(c->texte.str(), "élève");

  // Values that do not fit the declared type are refused, the member unchanged.
  struct {
    VARIANT value;
    HRESULT hr;
  } bad[] = {
      {MakeVariantI4(40000), DISP_E_OVERFLOW},
      {MakeVariantR8(-32768.6), DISP_E_OVERFLOW},
      {MakeVariantString("douze"), DISP_E_TYPEMISMATCH},
  };
  for (auto& b : bad) {
    // Owning each value frees the string case once the put has run.
    Variant owned(b.value);
    EXPECT_EQ(DispPutProperty(d.get(), 1, *owned.get()), b.hr);
  }
  EXPECT_EQ(c->nombre, 42);
  // Still 3, from the three good puts above: a refused put sends no notification.
  EXPECT_EQ(c->notifications, 3);

  // A by-reference value is read through.
  std::int16_t ref = -3;
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_I2;
  byRef.piVal = &ref;
  // The put reads the short through piVal instead of taking the variant's own value.
  ASSERT_EQ(DispPutProperty(d.get(), 1, byRef), S_OK);
  EXPECT_EQ(c->nombre, -3);
}

TEST(Dispatch, MethodsCoerceEachArgumentAndReportTheFailingOne) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  Variant r;
  // The third argument is 12 as a number, but the method records it as the text "12".
  ASSERT_EQ(Call(d.get(), 10, {MakeVariantString("7"), MakeVariantR8(3.5), MakeVariantI4(12)},
                 r.get()),
            S_OK);
  EXPECT_EQ(r->vt, VT_I4);
  EXPECT_EQ(r->lVal, 11);  // 7 + 4 (3.5 rounds half to even)
  ASSERT_EQ(c->calls.size(), 1u);
  EXPECT_EQ(c->calls[0], "12");  // a number as text

  // The index is the argument's place in the reversed array that Invoke receives.
  struct {
    std::vector<VARIANT> args;
    HRESULT hr;
    UINT index;
  } cases[] = {
      {{MakeVariantI4(70000), MakeVariantI4(1), MakeVariantString("")}, DISP_E_OVERFLOW, 2},
      {{MakeVariantI2(1), MakeVariantString("x"), MakeVariantString("")}, DISP_E_TYPEMISMATCH, 1},
      {{MakeVariantI2(1), MakeVariantR8(3e10), MakeVariantString("")}, DISP_E_OVERFLOW, 1},
  };
  for (auto& k : cases) {
    // 99 is a sentinel, so the check shows that Invoke wrote the index.
    UINT argErr = 99;
    EXPECT_EQ(Call(d.get(), 10, k.args, r.get(), &argErr), k.hr);
    EXPECT_EQ(argErr, k.index);
  }
  VARIANT unknown;
  VariantInit(&unknown);
  // A null IUnknown cannot become any of the declared types.
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = nullptr;
  UINT argErr = 99;
  EXPECT_EQ(Call(d.get(), 10, {MakeVariantI2(1), MakeVariantI2(1), unknown}, r.get(), &argErr),
            DISP_E_TYPEMISMATCH);
  // The third argument given sits at index 0 of the reversed array.
  EXPECT_EQ(argErr, 0u);
  // Still the one call from above: no case that failed coercion reached the method.
  EXPECT_EQ(c->calls.size(), 1u);

  EXPECT_EQ(Call(d.get(), 10, {MakeVariantI2(1)}, r.get()), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(d.get(), 99, {}, r.get()), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(d.get(), 13, {}, r.get()), DISP_E_MEMBERNOTFOUND);  // described, not bound
  // Member 1 is called as a method with an argument, which the count check refuses.
  EXPECT_EQ(Call(d.get(), 1, {MakeVariantI2(1)}, r.get()), DISP_E_BADPARAMCOUNT);
  // Member 10 is a method, so a put on it finds no member.
  EXPECT_EQ(Call(d.get(), 10, {MakeVariantI2(1), MakeVariantI2(1), MakeVariantString("")},
                 r.get(), nullptr, nullptr, DISPATCH_PROPERTYPUT),
            DISP_E_MEMBERNOTFOUND);
  VARIANT named = MakeVariantI2(1);
  // 2 is not DISPID_PROPERTYPUT, so the only named argument names some other argument.
  DISPID which = 2;
  DISPPARAMS p{&named, &which, 1, 1};
  // A method refuses any named argument.
  EXPECT_EQ(d->Invoke(10, GUID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
  // A put accepts only the DISPID_PROPERTYPUT name, so here the name is the fault.
  EXPECT_EQ(d->Invoke(1, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr),
            DISP_E_PARAMNOTFOUND);
}

TEST(Dispatch, ByReferenceLongsAsCompiledAndScriptingHostsPassThem) {
  auto d = NewControl();
  Variant r;
  // VT_BYREF | VT_I4: the caller's long itself.
  std::int32_t x = 10, y = 0;
  VARIANT px, py;
  VariantInit(&px);
  VariantInit(&py);
  px.vt = py.vt = VT_BYREF | VT_I4;
  px.plVal = &x;
  py.plVal = &y;
  ASSERT_EQ(Call(d.get(), 11, {MakeVariantI2(5), px, py}, r.get()), S_OK);
  // x was 10 and took 5 added to it; y went from 0 to -7.
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, -7);
  EXPECT_EQ(r->vt, VT_BOOL);
  EXPECT_EQ(r->boolVal, VARIANT_TRUE);

  // VT_BYREF | VT_VARIANT: the variant takes the long, whatever it held before.
  VARIANT vx = MakeVariantString("20"), vy;
  VariantInit(&vy);  // empty counts as 0
  VARIANT rx, ry;
  VariantInit(&rx);
  VariantInit(&ry);
  rx.vt = ry.vt = VT_BYREF | VT_VARIANT;
  rx.pvarVal = &vx;
  ry.pvarVal = &vy;
  // "20" is coerced to 20, takes the 1 and is replaced by the long 21.
  ASSERT_EQ(Call(d.get(), 11, {MakeVariantI2(1), rx, ry}, r.get()), S_OK);
  EXPECT_EQ(vx.vt, VT_I4);
  EXPECT_EQ(vx.lVal, 21);
  EXPECT_EQ(vy.vt, VT_I4);
  EXPECT_EQ(vy.lVal, -7);

  // A plain value, a null reference or a variant holding text that is no number: refused,
  // and nothing written.
  VARIANT nullRef;
  VariantInit(&nullRef);
  nullRef.vt = VT_BYREF | VT_I4;
  nullRef.plVal = nullptr;
  VARIANT word = MakeVariantString("mot"), refWord;
  VariantInit(&refWord);
  refWord.vt = VT_BYREF | VT_VARIANT;
  refWord.pvarVal = &word;
  struct {
    VARIANT second;
    HRESULT hr;
  } cases[] = {{MakeVariantI4(3), DISP_E_TYPEMISMATCH},
               {nullRef, E_POINTER},
               {refWord, DISP_E_TYPEMISMATCH}};
  for (auto& k : cases) {
    y = 99;
    UINT argErr = 42;
    // The refused argument is the second one given, which is index 1 of the three reversed.
    EXPECT_EQ(Call(d.get(), 11, {MakeVariantI2(1), k.second, py}, r.get(), &argErr), k.hr);
    EXPECT_EQ(argErr, 1u);
    // y keeps 99, so the third argument is not written once the second is refused.
    EXPECT_EQ(y, 99);
  }
  // The refused variant still holds its string; it was not converted in place.
  EXPECT_EQ(word.vt, VT_BSTR);
  VariantClear(&word);
}

TEST(Dispatch, AFrameworkExceptionReachesTheHostAsAnException) {
  auto d = NewControl();
  EXCEPINFO info{};
  // Member 12 fails through the framework's exception, which Invoke turns into DISP_E_EXCEPTION
  // and fills info from.
  EXPECT_EQ(Call(d.get(), 12, {}, nullptr, nullptr, &info), DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, TestControl::E_ACCESSDENIED_TEST);
  EXPECT_EQ(Utf8FromBstr(info.bstrDescription), "refusé");
  // The caller owns the EXCEPINFO strings that Invoke fills.
  SysFreeString(info.bstrDescription);
}

TEST(Dispatch, NamesAreFoundWithoutRegardToCase) {
  auto d = NewControl();
  std::u16string a = u"position", b = u"PY", c = u"absent";
  LPOLESTR names[] = {a.data(), b.data()};
  DISPID ids[2];
  ASSERT_EQ(d->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 11);
  // "PY" matches member 2 whatever its case.
  EXPECT_EQ(ids[1], 2);
  names[1] = c.data();
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 2, 0, ids), DISP_E_UNKNOWNNAME);
  // A known name keeps its id even when another name in the same call is unknown.
  EXPECT_EQ(ids[0], 11);
  EXPECT_EQ(ids[1], DISPID_UNKNOWN);
  names[0] = c.data();
  EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, ids), DISP_E_UNKNOWNNAME);
  UINT count = 9;
  ASSERT_EQ(d->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // A non-null sentinel shows that the failing call resets the out pointer to null.
  ITypeInfo* info = reinterpret_cast<ITypeInfo*>(1);
  EXPECT_EQ(d->GetTypeInfo(0, 0, &info), E_NOTIMPL);  // this control has no registered library
  EXPECT_EQ(info, nullptr);
  // The only type-info index is 0, since the count is 1.
  EXPECT_EQ(d->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
}

TEST(Dispatch, MalformedParametersGetTheCodesAHostExpectsAndChangeNothing) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  std::int32_t along = 1;
  VARIANT value = MakeVariantI2(7), pair[2] = {MakeVariantI2(7), MakeVariantI2(8)};
  VARIANT nullShort, nullVariant, nullInside, inner, chain, byRefLong;
  for (VARIANT* v : {&nullShort, &nullVariant, &nullInside, &inner, &chain, &byRefLong})
    VariantInit(v);
  nullShort.vt = VT_BYREF | VT_I2;  // no pointer
  nullVariant.vt = VT_BYREF | VT_VARIANT;
  inner.vt = VT_BYREF | VT_I2;  // a variant by reference holding a null reference
  nullInside.vt = VT_BYREF | VT_VARIANT;
  nullInside.pvarVal = &inner;
  chain.vt = VT_BYREF | VT_VARIANT;  // one that holds another
  chain.pvarVal = &nullInside;
  byRefLong.vt = VT_BYREF | VT_I4;
  byRefLong.plVal = &along;
  DISPID put = DISPID_PROPERTYPUT, other = 5, two[2] = {DISPID_PROPERTYPUT, DISPID_PROPERTYPUT};
  // In the order given this is (1, the long by reference, the null short reference), so the null
  // pointer is at index 0.
  VARIANT threeArgs[3] = {nullShort, byRefLong, MakeVariantI2(1)};  // Position, reversed

  const struct {
    const char* what;
    DISPID member;
    WORD flags;
    DISPPARAMS params;
    HRESULT hr;
  } cases[] = {
      {"a named argument without its array", 1, DISPATCH_PROPERTYPUT, {&value, nullptr, 1, 1},
       E_INVALIDARG},
      {"arguments without their array", 10, DISPATCH_METHOD, {nullptr, nullptr, 3, 0},
       E_INVALIDARG},
      {"more named arguments than arguments", 1, DISPATCH_PROPERTYPUT, {&value, two, 1, 2},
       E_INVALIDARG},
      {"a put naming another argument", 1, DISPATCH_PROPERTYPUT, {&value, &other, 1, 1},
       DISP_E_PARAMNOTFOUND},
      {"a put without its value", 1, DISPATCH_PROPERTYPUT, {nullptr, nullptr, 0, 0},
       DISP_E_BADPARAMCOUNT},
      {"a put of two values", 1, DISPATCH_PROPERTYPUT, {pair, &put, 2, 1}, DISP_E_BADPARAMCOUNT},
      {"a get with an argument", 1, DISPATCH_PROPERTYGET, {&value, nullptr, 1, 0},
       DISP_E_BADPARAMCOUNT},
      {"a method given too few arguments", 10, DISPATCH_METHOD, {pair, nullptr, 2, 0},
       DISP_E_BADPARAMCOUNT},
      {"a put of a null reference", 1, DISPATCH_PROPERTYPUT, {&nullShort, &put, 1, 1}, E_POINTER},
      {"a put of a variant by reference without its pointer", 1, DISPATCH_PROPERTYPUT,
       {&nullVariant, &put, 1, 1}, E_POINTER},
      {"a put of a variant holding a null reference", 1, DISPATCH_PROPERTYPUT,
       {&nullInside, &put, 1, 1}, E_POINTER},
      {"a put of a variant holding a variant by reference", 1, DISPATCH_PROPERTYPUT,
       {&chain, &put, 1, 1}, E_INVALIDARG},
      {"a by-reference argument without its pointer", 11, DISPATCH_METHOD,
       {threeArgs, nullptr, 3, 0}, E_POINTER},
  };
  for (const auto& k : cases) {
    DISPPARAMS p = k.params;
    Variant r;
    UINT argErr = 99;
    EXPECT_EQ(d->Invoke(k.member, GUID_NULL, 0, k.flags, &p, r.get(), nullptr, &argErr), k.hr)
        << k.what;
    // Only these codes come from one argument; in both of these cases it sits at index 0.
    if (k.hr == E_POINTER || k.hr == DISP_E_PARAMNOTFOUND) {
      EXPECT_EQ(argErr, 0u) << k.what;
    }
  }
  // The control never had InitNew called, so 0 shows that no case stored a value.
  EXPECT_EQ(c->nombre, 0);
  EXPECT_EQ(c->notifications, 0);
  // The long passed by reference in threeArgs is never written.
  EXPECT_EQ(along, 1);
  EXPECT_TRUE(c->calls.empty());
}
