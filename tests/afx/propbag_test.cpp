// Persistence by name through IPersistPropertyBag, and the text property bag that a person
// can read and edit.
#include <gtest/gtest.h>

#include "platform/afx/textbag.h"
#include "tests/afx/expect_values.h"
#include "tests/afx/test_control.h"

using namespace afxtest;

namespace {

ComPtr<IPersistPropertyBag> PersistBag(IDispatch* d) {
  ComPtr<IPersistPropertyBag> p;
  EXPECT_EQ(d->QueryInterface(IID_IPersistPropertyBag, p.put_void()), S_OK);
  return p;
}

// A bag of the text, held by a reference of its own.
ComPtr<CTextPropertyBag> BagOf(const std::string& text) {
  ComPtr<CTextPropertyBag> bag(new CTextPropertyBag);
  bag->Release();  // the ComPtr's reference is the only one
  EXPECT_TRUE(bag->Parse(text)) << text;
  return bag;
}

// Records the names of the values the control could not take.
class ErrorLog final : public UnknownImpl<IErrorLog, IID_IErrorLog> {
 public:
  HRESULT AddError(LPCOLESTR name, EXCEPINFO* info) override {
    errors.push_back(Utf8FromUtf16(name) + (info && info->scode == DISP_E_TYPEMISMATCH ? "" : "?"));
    return S_OK;
  }
  std::vector<std::string> errors;
};

}  // namespace

TEST(PropertyBag, EveryValueIsStoredUnderItsNameAndLoadsIntoANewInstance) {
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  c->nombre = -12;
  c->texte = "  « deux lignes »\n\"fin\" ";
  c->drapeau = FALSE;
  c->SetControlSize(40, 12);
  c->SetModifiedFlag(TRUE);
  auto bag = BagOf("");
  ASSERT_EQ(PersistBag(d.get())->Save(bag.get(), TRUE, TRUE), S_OK);
  EXPECT_FALSE(c->IsModified());
  EXPECT_EQ(bag->Text(),
            "_Version = 131072\n_ExtentX = 40\n_ExtentY = 12\nNombre = -12\n"
            "Texte = \"  « deux lignes »\\n\\\"fin\\\" \"\nDrapeau = False\n");

  // Through the text, as a file would keep it.
  auto copy = BagOf(bag->Text());
  TestControl* other = nullptr;
  auto d2 = NewControl(&other);
  other->SetModifiedFlag(TRUE);
  ASSERT_EQ(PersistBag(d2.get())->Load(copy.get(), nullptr), S_OK);
  ExpectValues(other, -12, c->texte.str(), FALSE, 40, 12);
  EXPECT_FALSE(other->IsModified());
  CLSID id{};
  EXPECT_EQ(PersistBag(d2.get())->GetClassID(&id), S_OK);
  EXPECT_EQ(id, kClass);
}

TEST(PropertyBag, MissingValuesTakeTheirDefaultsAndWrongTypesAreConvertedOrDefault) {
  const struct {
    const char* text;
    std::int16_t nombre;
    const char* texte;
    BOOL drapeau;
    std::vector<std::string> errors;
  } cases[] = {
      {"", 5, "défaut", TRUE, {}},
      {"# nothing but a comment\n\n", 5, "défaut", TRUE, {}},
      {"nombre = 7\n", 7, "défaut", TRUE, {}},  // names in any case
      {"Nombre =  8 \r\nDrapeau = 0\r\nTexte = 12\r\n", 8, "12", FALSE, {}},
      {"Nombre = 7.6\nDrapeau = -1\n", 8, "défaut", TRUE, {}},
      {"Nombre = douze\nDrapeau = peut-être\nTexte =\n", 5, "", TRUE, {"Nombre", "Drapeau"}},
      {"Nombre = 40000\n", 5, "défaut", TRUE, {"Nombre?"}},
      {"_Version = 65536\nNombre = 3\n", 3, "défaut", TRUE, {}},  // an older version
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    c->nombre = 1, c->texte = "avant", c->drapeau = FALSE;
    auto* log = new ErrorLog;
    EXPECT_EQ(PersistBag(d.get())->Load(BagOf(k.text).get(), log), S_OK);
    EXPECT_EQ(c->nombre, k.nombre);
    EXPECT_EQ(c->texte.str(), k.texte);
    EXPECT_EQ(c->drapeau, k.drapeau);
    EXPECT_EQ(log->errors, k.errors);
    log->Release();
  }

  // A newer major version is not ours: the defaults and an error.
  TestControl* c = nullptr;
  auto d = NewControl(&c);
  c->nombre = 1;
  EXPECT_EQ(PersistBag(d.get())->Load(BagOf("_Version = 196608\nNombre = 3\n").get(), nullptr),
            STG_E_READFAULT);
  EXPECT_EQ(c->nombre, 5);
  EXPECT_EQ(PersistBag(d.get())->Load(nullptr, nullptr), E_POINTER);
  EXPECT_EQ(PersistBag(d.get())->Save(nullptr, TRUE, TRUE), E_POINTER);
}

TEST(PropertyBag, TheTextKeepsEveryValueAndNamesTheLineItCannotRead) {
  auto bag = BagOf("");
  const std::string values[] = {"", "c:\\x.ini", "a = b", "\"", "\"quoted\"", " lead",
                                "trail\t", std::string("zero\0here", 9), "ligne\r\nsuite",
                                "#not a comment", "\\n stays"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    Variant v(MakeVariantString(values[i]));
    std::u16string name = Utf16FromUtf8("V" + std::to_string(i));
    ASSERT_EQ(bag->Write(name.c_str(), v.get()), S_OK) << i;
  }
  auto back = BagOf(bag->Text());
  ASSERT_EQ(back->size(), std::size(values));
  for (std::size_t i = 0; i < std::size(values); ++i) {
    std::u16string name = Utf16FromUtf8("v" + std::to_string(i));
    Variant v;
    ASSERT_EQ(back->Read(name.c_str(), v.get(), nullptr), S_OK) << i;
    EXPECT_EQ(v->vt, VT_BSTR);
    EXPECT_EQ(Utf8FromBstr(v->bstrVal), values[i]) << i;
  }
  Variant v;
  EXPECT_EQ(back->Read(u"absent", v.get(), nullptr), E_INVALIDARG);
  Variant any(MakeVariantI2(1));
  EXPECT_EQ(bag->Write(u"a=b", any.get()), E_INVALIDARG);
  EXPECT_EQ(bag->Write(u"", any.get()), E_INVALIDARG);

  // A line that is no name and value, or a quoted value left open: the line is named and the
  // bag keeps what it had.
  const struct {
    const char* text;
    int line;
  } bad[] = {{"A = 1\nno value here\n", 2}, {"= 3\n", 1}, {"\n\nA = \"open\n", 3},
             {"A = \"bad \\q escape\"\n", 1}};
  for (const auto& k : bad) {
    int line = 0;
    EXPECT_FALSE(back->Parse(k.text, &line)) << k.text;
    EXPECT_EQ(line, k.line) << k.text;
    EXPECT_EQ(back->size(), std::size(values));
  }
}
