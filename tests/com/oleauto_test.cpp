// GUIDs, automation strings and variant conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "control/quorvel_guids.h"
#include "platform/com/oleauto.h"

using namespace platform::com;

// MakeGuid runs at compile time, so the static_assert checks the parse before the test runs.
// FormatGuid writes upper-case hex inside braces. ParseGuid also accepts lower-case text without
// braces.
TEST(Guid, ParsesAndFormatsTheRegistryForm) {
  constexpr GUID g = MakeGuid("{00020400-0000-0000-c000-000000000046}");
  static_assert(g == IID_IDispatch);
  EXPECT_EQ(FormatGuid(g), "{00020400-0000-0000-C000-000000000046}");
  auto parsed = ParseGuid("3bff79c2-c945-42bf-9aa3-f5c0d6dcdb8f");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, quorvel::CLSID_Quorvel);
  EXPECT_EQ(FormatGuid(quorvel::CLSID_Quorvel), "{3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8F}");
}

// Covers empty text, empty braces, one digit short, a missing closing brace, no hyphens, an
// underscore for a hyphen, a non-hex digit and parentheses instead of braces.
TEST(Guid, RefusesMalformedText) {
  for (const char* bad : {"", "{}", "{3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8}",
                          "{3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8F", "3BFF79C2C94542BF9AA3F5C0D6DCDB8F",
                          "{3BFF79C2-C945-42BF-9AA3_F5C0D6DCDB8F}", "{3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8G}",
                          "(3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8F)"})
    EXPECT_FALSE(ParseGuid(bad)) << bad;
}

// Compares each of the 15 unordered pairs once.
TEST(Guid, TheControlsSixIdentitiesAreDistinct) {
  const GUID ids[] = {quorvel::LIBID_QUORVELLib, quorvel::DIID__DQuorvel,
                      quorvel::DIID__DQuorvelEvents, quorvel::CLSID_Quorvel,
                      quorvel::CLSID_QuorvelPropPage, quorvel::CLSID_QuorvelPpg2};
  for (std::size_t i = 0; i < 6; ++i)
    for (std::size_t j = i + 1; j < 6; ++j) EXPECT_FALSE(ids[i] == ids[j]) << i << " " << j;
}

// The four bytes just before the BSTR pointer hold the length in bytes, not in characters: 26
// UTF-16 units make 52.
TEST(Bstr, IsLengthPrefixedUtf16WithATerminator) {
  BSTR s = SysAllocStringUtf8("Impossible d'ouvrir : é€😀");
  ASSERT_NE(s, nullptr);
  // 22 ASCII + é + € + a surrogate pair.
  EXPECT_EQ(SysStringLen(s), 26u);
  EXPECT_EQ(SysStringByteLen(s), 52u);
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
  EXPECT_EQ(prefix, 52u);
  EXPECT_EQ(s[26], u'\0');
  EXPECT_EQ(Utf8FromBstr(s), "Impossible d'ouvrir : é€😀");
  SysFreeString(s);
}

// The length comes from the count passed in, so the zero in the middle survives the trip to UTF-8.
// Null reads as empty and allocating from null yields null.
TEST(Bstr, KeepsEmbeddedZerosAndTreatsNullAsEmpty) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(Utf8FromBstr(s), std::string("a\0b", 3));
  SysFreeString(s);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
}

// Each byte that is not part of valid UTF-8 becomes the lone surrogate U+DC00 plus that byte (0xFF
// becomes U+DCFF). It converts back to the same byte, so any byte string comes back unchanged.
TEST(Bstr, AnyBytesComeBackUnchanged) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xff", u"\xDCFF"},
      {"a\xc3", u"a\xDCC3"},                         // cut short
      {"\xc0\xaf", u"\xDCC0\xDCAF"},                  // overlong
      {"\xed\xa0\x80", u"\xDCED\xDCA0\xDC80"},         // a surrogate
      {"\xf4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"caf\xe9 \x93x\x94", u"caf\xDCE9 \xDC93x\xDC94"},  // Latin-1 and cp1252
      {"\xc3\xa9\xe2\x82", u"\u00E9\xDCE2\xDC82"},      // valid, then cut short
  };
  for (auto& c : cases) {
    EXPECT_EQ(Utf16FromUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(Utf8FromUtf16(Utf16FromUtf8(c.in)), c.in) << c.in;
  }
  // Every byte pair, and through a BSTR.
  for (int a = 0; a < 256; ++a) {
    // All 65536 two-byte prefixes are tried, each followed by 0xE2, a lead byte with nothing after
    // it, so every case also ends in a cut-short sequence.
    for (int b = 0; b < 256; ++b) {
      std::string in{char(a), char(b), char(0xE2)};
      ASSERT_EQ(Utf8FromUtf16(Utf16FromUtf8(in)), in) << a << " " << b;
    }
  }
  std::string latin1 = "\xc9t\xe9 \xb0\xab";
  BSTR s = SysAllocStringUtf8(latin1);
  EXPECT_EQ(Utf8FromBstr(s), latin1);
  SysFreeString(s);
  // Other lone surrogates are not bytes.
  const char16_t lone[] = {u'x', 0xD800, u'y', 0xDC7F, 0xDD00};
  // 0xD800, 0xDC7F and 0xDD00 lie outside U+DC80 to U+DCFF, so each is written as U+FFFD (bytes EF
  // BF BD) instead of a raw byte.
  EXPECT_EQ(Utf8FromUtf16(std::u16string_view(lone, 5)), "x\xEF\xBF\xBDy\xEF\xBF\xBD\xEF\xBF\xBD");
}

namespace {
// VARIANT_ALPHABOOL makes true convert to the text "True"; "<fail>" marks a refused conversion.
std::string AsText(const VARIANT& v) {
  Variant out;
  if (FAILED(VariantChangeType(out.get(), &v, VARIANT_ALPHABOOL, VT_BSTR))) return "<fail>";
  return Utf8FromBstr(out->bstrVal);
}
}  // namespace

// Results are compared as doubles so one expected number fits all four result types. Strings are
// parsed with surrounding spaces allowed, trailing letters give a type mismatch and values too
// large for I2 give overflow.
TEST(Variant, ConvertsBetweenTheInterfaceTypes) {
  struct Case {
    VARIANT in;
    VARTYPE to;
    HRESULT hr;
    double value;  // numeric result (Booleans as -1/0)
  };
  Variant s123(MakeVariantString(" 123 ")), s7(MakeVariantString("7.5")),
      sBad(MakeVariantString("12abc")), sTrue(MakeVariantString("true")),
      sBig(MakeVariantString("40000"));
  Case cases[] = {
      {MakeVariantI4(7), VT_I2, S_OK, 7},
      {MakeVariantI4(40000), VT_I2, DISP_E_OVERFLOW, 0},
      {MakeVariantI4(-32768), VT_I2, S_OK, -32768},
      {MakeVariantR8(2.5), VT_I2, S_OK, 2},  // half to even
      {MakeVariantR8(3.5), VT_I4, S_OK, 4},
      {MakeVariantR8(NAN), VT_I4, DISP_E_OVERFLOW, 0},
      {MakeVariantBool(true), VT_I2, S_OK, -1},
      {MakeVariantI2(5), VT_BOOL, S_OK, -1},
      {MakeVariantI2(0), VT_BOOL, S_OK, 0},
      {*s123.get(), VT_I2, S_OK, 123},
      {*s7.get(), VT_R8, S_OK, 7.5},
      {*sBad.get(), VT_I4, DISP_E_TYPEMISMATCH, 0},
      {*sTrue.get(), VT_BOOL, S_OK, -1},
      {*sBig.get(), VT_I2, DISP_E_OVERFLOW, 0},
      {VARIANT{}, VT_I4, S_OK, 0},  // empty
  };
  // A refused conversion must leave the destination VT_EMPTY; an accepted one must carry exactly
  // the requested type.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Variant out;
    HRESULT hr = VariantChangeType(out.get(), &cases[i].in, 0, cases[i].to);
    EXPECT_EQ(hr, cases[i].hr) << "case " << i;
    if (FAILED(hr)) {
      EXPECT_EQ(out->vt, VT_EMPTY) << "case " << i;
      continue;
    }
    ASSERT_EQ(out->vt, cases[i].to) << "case " << i;
    double got = out->vt == VT_I2 ? out->iVal : out->vt == VT_I4 ? out->lVal
                 : out->vt == VT_BOOL ? out->boolVal : out->dblVal;
    EXPECT_EQ(got, cases[i].value) << "case " << i;
  }
  EXPECT_EQ(AsText(MakeVariantI2(-12)), "-12");
  EXPECT_EQ(AsText(MakeVariantR8(0.1)), "0.1");
  EXPECT_EQ(AsText(MakeVariantBool(true)), "True");
  // With only a VT_DISPATCH type tag and no object behind it, conversion to text fails; the tag is
  // set back to VT_EMPTY afterwards.
  Variant unknown;
  unknown->vt = VT_DISPATCH;
  EXPECT_EQ(AsText(*unknown.get()), "<fail>");
  unknown->vt = VT_EMPTY;
}

// A VT_BYREF | VT_I4 source is read through plVal, so 42 arrives as an I2. Converting a variant
// onto itself replaces the string with the integer.
TEST(Variant, ReadsThroughReferencesAndConvertsInPlace) {
  std::int32_t x = 42;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_I4;
  ref.plVal = &x;
  Variant out;
  ASSERT_EQ(VariantChangeType(out.get(), &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(out->iVal, 42);

  Variant v(MakeVariantString("-5"));
  ASSERT_EQ(VariantChangeType(v.get(), v.get(), 0, VT_I4), S_OK);  // the string is freed
  EXPECT_EQ(v->vt, VT_I4);
  EXPECT_EQ(v->lVal, -5);
}

// VariantCopy gives b its own BSTR, so clearing a leaves b's text intact.
TEST(Variant, CopyDuplicatesTheString) {
  Variant a(MakeVariantString("quillomo010.wav")), b;
  ASSERT_EQ(VariantCopy(b.get(), a.get()), S_OK);
  ASSERT_EQ(b->vt, VT_BSTR);
  EXPECT_NE(a->bstrVal, b->bstrVal);
  VariantClear(a.get());
  EXPECT_EQ(Utf8FromBstr(b->bstrVal), "quillomo010.wav");
}
