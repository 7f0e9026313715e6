// The control's property pages as a host drives them (headless): their lists, the exchange of
// values both ways by property name, the property frame, and the about box.
#include <gtest/gtest.h>

#include "platform/afx/propertyframe.h"
#include "platform/forms/dialog.h"
#include "platform/forms/window.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "tests/control/control_fixture.h"
#include "tests/shell/shell_fixture.h"

using namespace platform::com;
using namespace platform::forms;
namespace afx = platform::afx;
namespace gdi = platform::gdi;
namespace reg = platform::registry;
using namespace quorvel;

namespace {

// The General page's action list as it must appear, where each entry's position is its code. Codes
// below 10 carry a leading space.
const char* const kActions[] = {
    " 0= aucune",        " 1= Ecrire .INI",  " 2= Lire .INI",    " 3= Ouvrir Aide", " 4= Jouer MIDI",
    " 5= Stop MIDI",     " 6= Jouer WAVE",   " 7= Stop WAVE",    " 8= Ecrire Registres",
    " 9= Lire Registre", "10= Effacer Nom",  "11= Effacer Clef", "12= Connection URL"};
// The root-key list expected on the second page, where each entry's position is its code.
const char* const kRoots[] = {"0= HKEY_CLASSES_ROOT", "1= HKEY_CURRENT_USER",
                              "2= HKEY_LOCAL_MACHINE", "3= HKEY_USERS"};

// The control of a dialog (by template id) on a form, by control id.
template <class T>
T* Item(Form& form, int dialogId, int id) {
  // Both pages reuse control ids, so the dialog template id tells their fields apart. The first
  // control matching both ids and of type T is returned; if none matches the result is null.
  for (const auto& c : form.controls()) {
    auto* item = dynamic_cast<DialogControl*>(c.get());
    if (item && item->id() == id && item->dialog() &&
        item->dialog()->dialogTemplate().id == dialogId)
      if (auto* t = dynamic_cast<T*>(item)) return t;
  }
  return nullptr;
}

// The frame's side, counting the changes the page reports.
struct Site final : afx::IPropertyPageSite {
  // Counts only the status changes that carry the dirty flag.
  int dirty = 0;
  HRESULT QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constant because the site is a fixture member that no reference count owns or
  // frees.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT OnStatusChange(DWORD flags) override {
    if (flags & afx::PROPPAGESTATUS_DIRTY) ++dirty;
    return S_OK;
  }
  // Reports locale 0 to the page.
  HRESULT GetLocaleID(LCID* l) override {
    *l = 0;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }
};

class Pages : public controltest::ControlTest {
 protected:
  // Headless mode is set up once for the whole suite, after the base fixture's own suite setup.
  static void SetUpTestSuite() {
    ControlTest::SetUpTestSuite();
    Application::Init(Application::Mode::Headless);
  }
  void SetUp() override {
    ControlTest::SetUp();
    // The page controls are built inside this shown form.
    host = std::make_unique<Form>("hôte", 700, 500);
    host->show();
  }
  void TearDown() override {
    // Each page is deactivated and cut off from its object and its site before the pages are
    // released and the host form they were built in is destroyed.
    for (auto& p : pages) {
      p->Deactivate();
      p->SetObjects(0, nullptr);
      p->SetPageSite(nullptr);
    }
    pages.clear();
    host.reset();
  }

  // A page created by its class, editing the test's control, built inside the host.
  afx::IPropertyPage* Open(const CLSID& clsid) {
    // Creates the page, hands it the site and the test's control, and activates it in a 390×190
    // rectangle of the host. The ComPtr kept in pages holds the page until TearDown, so the
    // returned raw pointer stays usable. If creation fails the result is null.
    ComPtr<afx::IPropertyPage> page;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, afx::IID_IPropertyPage,
                               page.put_void()),
              S_OK);
    if (!page) return nullptr;
    page->SetPageSite(&site);
    IUnknown* object = ctrl.get();
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    afx::CRect r{10, 10, 400, 200};
    EXPECT_EQ(page->Activate(FormWindow(*host), &r, platform::win::TRUE), S_OK);
    pages.push_back(page);
    return page.get();
  }
  // Looks for an edit box with that id first and falls back to a combo box's edit field. Selecting
  // all makes the injected text replace the old value.
  void Type(int dialogId, int id, const std::string& text) {
    EditBox* e = Item<EditBox>(*host, dialogId, id);
    if (!e) {
      ComboBox* c = Item<ComboBox>(*host, dialogId, id);
      ASSERT_NE(c, nullptr) << id;
      e = c->edit();
    }
    host->setFocus(e);
    e->selectAll();
    Application::InjectText(*host, text);
  }
  // Picks a combo box's entry with the arrow keys, as a user does.
  void Choose(int dialogId, int index) {
    // Always acts on control 207, the combo box on both pages. Twenty Up presses reach the first
    // entry of any list of up to 21 entries; then index Down presses select the wanted one.
    ComboBox* c = Item<ComboBox>(*host, dialogId, 207);
    ASSERT_NE(c, nullptr);
    host->setFocus(c->edit());
    for (int i = 0; i < 20; ++i) Application::InjectKeyDown(*host, 38);  // up to the first
    for (int i = 0; i < index; ++i) Application::InjectKeyDown(*host, 40);
    ASSERT_EQ(c->curSel(), index);
  }
  // Writes a string property; the using declaration keeps the base class's Text that reads one.
  void Text(DISPID id, const std::string& v) { Put(id, MakeVariantString(v)); }
  using ControlTest::Text;

  std::unique_ptr<Form> host;
  Site site;
  std::vector<ComPtr<afx::IPropertyPage>> pages;
};

}  // namespace

TEST_F(Pages, ListsShowTheirStringsInCodeOrderAndLoadTheControlsValues) {
  // These properties are set before any page opens, so the pages show them when they load.
  Text(dispidFichierWAVE, "c:\\sons\\clic.wav");
  Text(dispidRubriqueHLP, "Règles");
  Text(dispidRegClef, "Software\\Quillo");
  Put(dispidRegClefBase, MakeVariantI2(2));
  struct {
    CLSID clsid;
    int dialog;
    const char* title;
    std::vector<std::string> names;
    int selected;
    int edit;
    const char* text;
  } cases[] = {
      {CLSID_QuorvelPropPage, 200, "General", {std::begin(kActions), std::end(kActions)}, 0,
       201, "c:\\sons\\clic.wav"},
      {CLSID_QuorvelPpg2, 202, ".INI et Base registre", {std::begin(kRoots), std::end(kRoots)}, 2,
       205, "Software\\Quillo"},
  };
  for (const auto& c : cases) {
    afx::IPropertyPage* page = Open(c.clsid);
    ASSERT_NE(page, nullptr);
    afx::PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(Utf8FromUtf16(info.pszTitle), c.title);
    // Width converts dialog units by 6/4 and height by 13/8. The width is 250×6/4 = 375 pixels.
    EXPECT_EQ(info.size.cx, MulDiv(250, 6, 4)) << "250 × 110 dialog units at 6 × 13";
    EXPECT_EQ(info.size.cy, MulDiv(110, 13, 8));
    // The page allocates the title string and the caller frees it.
    CoTaskMemFree(info.pszTitle);

    ComboBox* combo = Item<ComboBox>(*host, c.dialog, 207);
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), int(c.names.size()));
    for (int i = 0; i < combo->count(); ++i) EXPECT_EQ(combo->itemText(i), c.names[std::size_t(i)]);
    EXPECT_EQ(combo->curSel(), c.selected);
    EXPECT_EQ(combo->windowText(), c.names[std::size_t(c.selected)]);
    EXPECT_EQ(Item<EditBox>(*host, c.dialog, c.edit)->windowText(), c.text);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE) << "loading is no change";
  }
  // Field 205 of the General page is a separate control from field 205 on the second page, and it
  // shows the help topic.
  EXPECT_EQ(Item<EditBox>(*host, 200, 205)->windowText(), "Règles");
  EXPECT_EQ(site.dirty, 0);
}

TEST_F(Pages, ApplyWritesOnlyTheChangedPropertiesAndNothingToTheRegistry) {
  // Root 1 is set before opening so that the page loads it but never edits it.
  Put(dispidRegClefBase, MakeVariantI2(1));
  afx::IPropertyPage* page = Open(CLSID_QuorvelPpg2);
  ASSERT_NE(page, nullptr);
  Type(202, 205, "Software\\Quillo\\Pages");
  Type(202, 209, "Couleur");
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(site.dirty, 1) << "the frame hears of the first change";
  // Changed behind the page's back: the page must not write its stale copies.
  Text(dispidFichierINI, "c:\\autre.ini");
  Text(dispidRegValeur, "bleu");

  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(Text(dispidRegClef), "Software\\Quillo\\Pages");
  EXPECT_EQ(Text(dispidRegNom), "Couleur");
  EXPECT_EQ(Text(dispidFichierINI), "c:\\autre.ini");
  EXPECT_EQ(Text(dispidRegValeur), "bleu");
  // The root field was not edited, so Apply left the property alone.
  EXPECT_EQ(Number(dispidRegClefBase), 1);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Apply only sets properties; the key must still be absent from the registry.
  reg::HKEY key{};
  EXPECT_NE(reg::RegOpenKeyExA(reg::HKEY_CURRENT_USER, "Software\\Quillo\\Pages", 0,
                               reg::KEY_QUERY_VALUE, &key),
            reg::ERROR_SUCCESS);

  // The action uses the applied key and name together with the value set behind the page's back.
  Action(kActionWriteRegistry);
  EXPECT_EQ(reg::GetStringValue(reg::HKEY_CURRENT_USER, "Software\\Quillo\\Pages", "Couleur"),
            "bleu");

  // Applying again with nothing changed writes nothing.
  Text(dispidRegClef, "ailleurs");
  // The page is clean after the first Apply, so this one must not write back the key shown in its
  // field.
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(Text(dispidRegClef), "ailleurs");
}

TEST_F(Pages, TextTypedInTheComboFieldWritesMinusOne) {
  Put(dispidRegClefBase, MakeVariantI2(3));
  afx::IPropertyPage* page = Open(CLSID_QuorvelPpg2);
  ASSERT_NE(page, nullptr);
  // Text that matches no entry leaves the combo with no selection, and Apply writes that -1 to the
  // root property.
  Type(202, 207, "HKEY");
  EXPECT_EQ(Item<ComboBox>(*host, 202, 207)->curSel(), -1);
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(Number(dispidRegClefBase), -1);
  EXPECT_EQ(Text(dispidRegClef), "") << "untouched fields stay unwritten";
}

TEST_F(Pages, ChoosingAnActionAndApplyingPerformsItAfterTheFieldsBeforeIt) {
  // The INI file goes under the test's own prefix directory.
  const std::string ini = testsupport::g_testPrefix.path + "pages.ini";
  Text(dispidFichierINI, ini);
  Text(dispidSectionINI, "Joueur");
  Text(dispidChampINI, "Nom");
  Text(dispidValeurINI, "Zoé");
  afx::IPropertyPage* page = Open(CLSID_QuorvelPropPage);
  ASSERT_NE(page, nullptr);
  Type(200, 201, "c:\\sons\\fin.wav");
  // Apply must store the typed WAVE field before it runs the chosen action, which then writes the
  // INI entry and resets Action to 0.
  Choose(200, kActionWriteIni);
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(Text(dispidFichierWAVE), "c:\\sons\\fin.wav");
  EXPECT_EQ(Number(dispidAction), 0) << "the action ran and Action reads 0 again";
  char buffer[64] = {};
  platform::profile::GetPrivateProfileStringA("Joueur", "Nom", "", buffer, sizeof buffer,
                                              ini.c_str());
  EXPECT_STREQ(buffer, "Zoé");
}

TEST_F(Pages, FrameShowsOnePageAtATimeAndAppliesChangedPages) {
  bool ran = false;
  // The hook receives the frame form while it is shown modally; OleCreatePropertyFrame returns
  // once the hook has closed it.
  Application::SetModalHook([&](Form& f) {
    ran = true;
    EXPECT_EQ(f.caption(), "Propriétés de Quorvel");
    // The frame's own buttons are found with template id 0.
    PushButton* apply = Item<PushButton>(f, 0, afx::ID_APPLY_NOW);
    ASSERT_NE(apply, nullptr);
    // Apply stays disabled until a page reports a change.
    EXPECT_FALSE(apply->enabled());
    EditBox* wave = Item<EditBox>(f, 200, 201);
    EditBox* ini = Item<EditBox>(f, 202, 201);
    ASSERT_TRUE(wave && ini);
    EXPECT_TRUE(wave->visible());
    EXPECT_FALSE(ini->visible());
    EXPECT_EQ(f.focus(), wave) << "the first page's first field takes the focus";

    Application::InjectText(f, "c:\\sons\\a.wav");
    EXPECT_TRUE(apply->enabled());
    Application::InjectKeyDown(f, 9, kCtrlMask);  // the next tab
    EXPECT_FALSE(wave->visible());
    EXPECT_TRUE(ini->visible());
    EXPECT_EQ(f.focus(), ini);
    Application::InjectText(f, "c:\\q.ini");

    // Applying writes both edited pages and disables the button again.
    apply->click();
    EXPECT_FALSE(apply->enabled());
    EXPECT_EQ(Text(dispidFichierWAVE), "c:\\sons\\a.wav");
    EXPECT_EQ(Text(dispidFichierINI), "c:\\q.ini");

    f.setFocus(ini);
    Application::InjectText(f, "x");
    Item<PushButton>(f, 0, IDCANCEL)->click();  // cancel drops what was not applied
  });
  IUnknown* object = ctrl.get();
  const CLSID pages[] = {CLSID_QuorvelPropPage, CLSID_QuorvelPpg2};
  EXPECT_EQ(afx::OleCreatePropertyFrame(nullptr, 0, 0, u"Quorvel", 1, &object, 2, pages, 0), S_OK);
  Application::SetModalHook(nullptr);
  EXPECT_TRUE(ran);
  // The "x" typed after Apply was cancelled, so the INI property still holds the applied path.
  EXPECT_EQ(Text(dispidFichierINI), "c:\\q.ini");

  // OK applies.
  Application::SetModalHook([&](Form& f) {
    // Field 202 of the General page holds the MIDI file.
    f.setFocus(Item<EditBox>(f, 200, 202));
    Application::InjectText(f, "c:\\midi\\b.mid");
    Application::InjectKeyDown(f, 13);  // Enter: the default button, OK
  });
  EXPECT_EQ(afx::OleCreatePropertyFrame(nullptr, 0, 0, u"Quorvel", 1, &object, 2, pages, 0), S_OK);
  Application::SetModalHook(nullptr);
  EXPECT_EQ(Text(dispidFichierMIDI), "c:\\midi\\b.mid");

  // A frame with no objects to edit is refused.
  EXPECT_EQ(afx::OleCreatePropertyFrame(nullptr, 0, 0, u"Quorvel", 0, nullptr, 2, pages, 0),
            E_INVALIDARG);
}

// Down a column of the tab strip: the chosen tab stands two pixels higher than the others, its
// lit edge shows as a shadow line over a white one, and it opens onto the page where the other
// tabs sit on the page's edge.
TEST_F(Pages, FrameTabsShowTheChosenTabRaisedAndJoinedToItsPage) {
  const Pixel face = look::kFace, shadow = look::kShadow, white = look::kHighlight;
  const auto check = [&](Form& f) {
    Control* tabs = f.find("tabs");
    ASSERT_NE(tabs, nullptr);
    const Rect r = tabs->bounds();
    const platform::gdi::FontSpec font = DialogFont("MS Sans Serif", 8);
    // Columns between each tab's left edge and its title.
    const int firstX = r.x + 5, secondX = r.x + 2 + platform::gdi::TextWidth("General", font) + 12 + 4;
    // The page's top edge: the first line under the strip beyond the last tab.
    Image img = f.composed();
    // Scans down from the strip's top at a column 10 pixels inside its right end, past every tab,
    // to the first pixel that is not the face colour. The page's edge must be a shadow line
    // directly above a white one.
    int sheetY = r.y;
    while (sheetY < r.y + r.h && img.pixel(r.x + r.w - 10, sheetY) == face) ++sheetY;
    ASSERT_EQ(img.pixel(r.x + r.w - 10, sheetY), shadow);
    ASSERT_EQ(img.pixel(r.x + r.w - 10, sheetY + 1), white);
    // Samples one column from the strip's top down to two rows below the page edge.
    const auto column = [&](int x) {
      std::vector<Pixel> c;
      for (int y = r.y; y < sheetY + 3; ++y) c.push_back(img.pixel(x, y));
      return c;
    };
    const auto chosen = [&](int x) {
      std::vector<Pixel> c = column(x);
      EXPECT_EQ(c[0], shadow);
      EXPECT_EQ(c[1], white);
      for (std::size_t y = 2; y < c.size(); ++y) EXPECT_EQ(c[y], face) << "open onto the page";
    };
    // An unchosen tab starts two face-coloured rows lower, shows its own edge, and leaves the page
    // edge unbroken beneath it.
    const auto other = [&](int x) {
      std::vector<Pixel> c = column(x);
      EXPECT_EQ(c[0], face);
      EXPECT_EQ(c[1], face);
      EXPECT_EQ(c[2], shadow);
      EXPECT_EQ(c[3], white);
      EXPECT_EQ(c[std::size_t(sheetY - r.y)], shadow) << "on the page's edge";
      EXPECT_EQ(c[std::size_t(sheetY - r.y + 1)], white);
    };
    chosen(firstX);
    other(secondX);
    // After switching tabs the image is composed again and the two tabs swap roles.
    Application::InjectKeyDown(f, 9, kCtrlMask);  // the next tab
    img = f.composed();
    other(firstX);
    chosen(secondX);
  };
  Application::SetModalHook([&](Form& f) {
    check(f);
    Item<PushButton>(f, 0, IDCANCEL)->click();  // also after a failed check
  });
  IUnknown* object = ctrl.get();
  const CLSID pages[] = {CLSID_QuorvelPropPage, CLSID_QuorvelPpg2};
  EXPECT_EQ(afx::OleCreatePropertyFrame(nullptr, 0, 0, u"Quorvel", 1, &object, 2, pages, 0), S_OK);
  Application::SetModalHook(nullptr);
}

TEST_F(Pages, AboutBoxOkClosesItAndTheSiteButtonOpensTheAddressAndStays) {
  // Registers a recording program as the https handler, so opening the address records the
  // arguments it was given.
  testsupport::PrivateDesktop desk;
  testsupport::PrivateDesktop::Entry(desk.Apps(), "web.desktop", desk.recorder() + " %u");
  testsupport::PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                                     "[Default Applications]\nx-scheme-handler/https=web.desktop\n");
  int shown = 0;
  Application::SetModalHook([&](Form& f) {
    ++shown;
    EXPECT_EQ(f.caption(), "A propos de QOURVEL.OCX");
    PushButton* site = Item<PushButton>(f, 201, 208);
    ASSERT_NE(site, nullptr);
    // A match at position 0 means the caption starts with the prefix.
    EXPECT_EQ(site->windowText().rfind(" Visitez notre site : https://", 0), 0u);
    std::string url = site->windowText().substr(std::string(" Visitez notre site : ").size());
    // An address under the reserved top-level domain, which no one else can hold.
    EXPECT_TRUE(url.ends_with(".example/")) << url;
    // The whole caption shows, in the dialog's font: its words wrapped into the button less
    // its edges and focus frame (4 pixels a side), no word cut, every line within the button.
    const gdi::FontSpec& font = site->dialog()->font();
    const Rect inside{site->left() + 4, site->top() + 4, site->width() - 8, site->height() - 8};
    std::vector<std::string> lines = WrapLines(site->windowText(), font, inside.w);
    // From here until the lambda ends, shown names this string, not the counter outside.
    std::string shown, caption = site->windowText();
    for (const std::string& line : lines) {
      EXPECT_LE(gdi::TextWidth(line, font), inside.w) << "\"" << line << "\" is cut";
      shown += line;
    }
    EXPECT_LE(gdi::LineHeight(font) * int(lines.size()), inside.h)
        << lines.size() << " lines of " << gdi::LineHeight(font) << " pixels";
    // Spaces are removed from both sides so the comparison ignores those dropped at line breaks
    // while still catching a lost or cut word.
    std::erase(shown, ' ');
    std::erase(caption, ' ');
    EXPECT_EQ(shown, caption);
    Picture* face = nullptr;
    for (const auto& c : f.controls())
      if (auto* p = dynamic_cast<Picture*>(c.get())) face = p;
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->bitmap().width(), 28);

    site->click();
    // The handler must have received exactly one argument, the address from the caption.
    EXPECT_EQ(desk.RecordedArgs(), std::vector<std::string>{url});
    EXPECT_TRUE(f.visible()) << "the box stays open";
    Item<PushButton>(f, 201, IDOK)->click();
  });
  // Invoking the about-box method must show the box exactly once through the hook.
  EXPECT_EQ(DispCallMethod(ctrl.get(), DISPID_ABOUTBOX, nullptr, 0, nullptr), S_OK);
  Application::SetModalHook(nullptr);
  EXPECT_EQ(shown, 1);
}
