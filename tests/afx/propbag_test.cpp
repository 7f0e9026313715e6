// Persistence by name through IPersistPropertyBag, and the text property bag that a person
// can read and edit.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

TEST(PropertyBag, LineEndsAndAByteOrderMarkAsEditorsWriteThem) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"LF", "Nombre = 7\nTexte = sept\nDrapeau = False\n"},
      {"CR LF", "Nombre = 7\r\nTexte = sept\r\nDrapeau = False\r\n"},
      {"CR alone", "Nombre = 7\rTexte = sept\rDrapeau = False"},
      {"all three, blank lines", "Nombre = 7\r\rTexte = sept\r\n\nDrapeau = False\n\r"},
      {"byte order mark", "\xEF\xBB\xBFNombre = 7\nTexte = sept\nDrapeau = False\n"},
      {"byte order mark, CR", "\xEF\xBB\xBFNombre = 7\rTexte = sept\rDrapeau = False\r"},
      {"two marks: converted twice",
       "\xEF\xBB\xBF\xEF\xBB\xBFNombre = 7\nTexte = sept\nDrapeau = False\n"},
      {"three marks, CR LF",
       "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBFNombre = 7\r\nTexte = sept\r\nDrapeau = False"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto bag = BagOf(k.text);
    EXPECT_EQ(bag->size(), 3u);
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    auto* log = new ErrorLog;
    EXPECT_EQ(PersistBag(d.get())->Load(bag.get(), log), S_OK);
    EXPECT_EQ(c->nombre, 7);
    EXPECT_EQ(c->texte.str(), "sept");
    EXPECT_EQ(c->drapeau, FALSE);
    EXPECT_TRUE(log->errors.empty());
    log->Release();
  }

  // A bad line is counted the same whatever the line ends; a mark anywhere else is text.
  for (const char* text : {"A = 1\r\rnon\r", "A = 1\r\n\r\nnon\r\n", "A = 1\n\nnon"}) {
    int line = 0;
    EXPECT_FALSE(BagOf("")->Parse(text, &line)) << text;
    EXPECT_EQ(line, 3) << text;
  }
  Variant v;
  EXPECT_EQ(BagOf("A = \xEF\xBB\xBF\n")->Read(u"a", v.get(), nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(v->bstrVal), "\xEF\xBB\xBF");
  Variant one(MakeVariantI2(1));
  EXPECT_EQ(BagOf("")->Write(u"\uFEFFNom", one.get()), E_INVALIDARG);
}

TEST(PropertyBag, AVersionThatIsNoIntegerFailsTheLoadAndIsNamed) {
  const struct {
    const char* version;
    HRESULT result;
    bool named;  // in the error log: a value that is no version
  } cases[] = {
      {"131072", S_OK, false},  // ours
      {"-0", S_OK, false},
      {"196608", STG_E_READFAULT, false},  // a newer major version
      {"-1", STG_E_READFAULT, false},      // 0xFFFFFFFF
      {"4294967295", STG_E_READFAULT, true},
      {"2147483648", STG_E_READFAULT, true},
      {"0x20000", STG_E_READFAULT, true},
      {"abc", STG_E_READFAULT, true},
      {"131072.0", STG_E_READFAULT, true},
      {"+131072", STG_E_READFAULT, true},
      {"1 31072", STG_E_READFAULT, true},
      {"", STG_E_READFAULT, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.version);
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    c->nombre = 1;
    auto* log = new ErrorLog;
    const std::string text = std::string("_Version = ") + k.version + "\nNombre = 3\n";
    EXPECT_EQ(PersistBag(d.get())->Load(BagOf(text).get(), log), k.result);
    EXPECT_EQ(c->nombre, k.result == S_OK ? 3 : 5);
    EXPECT_EQ(log->errors, k.named ? std::vector<std::string>{"_Version"} : std::vector<std::string>{});
    log->Release();
  }

  // A bag that holds the version as a number: read as its text.
  struct NumberBag final : UnknownImpl<IPropertyBag, IID_IPropertyBag> {
    VARIANT held{};
    HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
      if (std::u16string(name) != u"_Version") return E_INVALIDARG;
      return VariantCopy(value, &held);
    }
    HRESULT Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  };
  const struct {
    VARIANT held;
    HRESULT result;
  } numbers[] = {{MakeVariantI4(0x10000), S_OK}, {MakeVariantI4(0x30000), STG_E_READFAULT}};
  for (const auto& k : numbers) {
    auto* bag = new NumberBag;
    bag->held = k.held;
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    EXPECT_EQ(PersistBag(d.get())->Load(bag, nullptr), k.result);
    bag->Release();
  }
}

namespace {

// FNV-1a over the name's bytes, letters A-Z folded: the hash by which the bag once placed names.
std::uint32_t OldHash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    hash ^= std::uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    hash *= 16777619u;
  }
  return hash;
}

// The low 19 bits of the old hash pick a slot among the 2^19 of a map of 200,000 names.
constexpr std::uint32_t kOldSlotMask = (1u << 19) - 1;

// Names whose old hash falls in the first 4096 of those slots: each name searched more slots
// than the last, as the 200,000 filled one run. The low bits of FNV-1a depend only on the low
// bits before them, so each prefix is tried with every last letter.
std::vector<std::string> NamesThatSharedTheirSlots(std::size_t count) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; names.size() < count; ++i) {
    const std::string prefix = "q" + std::to_string(i) + "_";
    const std::uint32_t state = OldHash(prefix);
    for (char c = 'a'; c <= 'z' && names.size() < count; ++c)
      if (((state ^ std::uint8_t(c)) * 16777619u & kOldSlotMask) < 4096)
        names.push_back(prefix + c);
  }
  return names;
}

}  // namespace

TEST(PropertyBag, ATextOf200000NamesLoadsInTimeInProportionToItsSize) {
  constexpr std::size_t kNames = 200000;
  std::vector<std::string> ordinary;
  for (std::size_t i = 0; i < kNames; ++i) ordinary.push_back("Nom" + std::to_string(i));
  const struct {
    const char* what;
    std::vector<std::string> names;
  } cases[] = {
      {"ordinary names", ordinary},
      {"names that shared their slots under the old hash", NamesThatSharedTheirSlots(kNames)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::string text;
    for (std::size_t i = 0; i < kNames; ++i)
      text += k.names[i] + " = valeur " + std::to_string(i) + "\n";
    std::string seventh = k.names[7];
    for (char& c : seventh) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string again = seventh + " = sept\n";
    text += "NOMBRE = 9\n" + again;  // names in any case; the last one counts
    auto bag = BagOf(text);
    TestControl* c = nullptr;
    auto d = NewControl(&c);
    EXPECT_EQ(PersistBag(d.get())->Load(bag.get(), nullptr), S_OK);
    // A few slots per name, whatever the names: the count is the work, and needs no clock.
    // (The old hash looked at 5e10 slots for the second set, 20 s of a release build.)
    EXPECT_LT(bag->ProbeSteps(), 10 * kNames);
    EXPECT_EQ(c->nombre, 9);
    EXPECT_EQ(bag->size(), kNames + 1);
    Variant v;
    ASSERT_EQ(bag->Read(Utf16FromUtf8(seventh).c_str(), v.get(), nullptr), S_OK);
    EXPECT_EQ(Utf8FromBstr(v->bstrVal), "sept");
    // Written back in the order first read, each name once.
    std::string expected = text.substr(0, text.size() - again.size());
    const std::string line7 = k.names[7] + " = valeur 7\n";
    expected.replace(expected.find(line7), line7.size(), k.names[7] + " = sept\n");
    EXPECT_EQ(bag->Text(), expected);
  }
  int oldSlots = 0;
  for (const std::string& name : cases[1].names) oldSlots += (OldHash(name) & kOldSlotMask) < 4096;
  EXPECT_EQ(oldSlots, int(kNames));
}
