// Shows a dialog with every standard control, for looking at them: dialogdemo [drop|page].
// "drop" opens the combo box's list; "page" shows a page of edit boxes inside the dialog.
#include <cstdio>
#include <string>

#include "platform/forms/dialog.h"

using namespace platform::forms;

namespace {

// A page like the property pages: labels, edit boxes, a sorted combo box.
DialogTemplate Page() {
  constexpr std::uint32_t edit = WS_TABSTOP | ES_AUTOHSCROLL;
  auto label = [](const char* text, int x, int y) {
    // Every label shares the IDC_STATIC id and the same 47 by 11 size, so only the position and
    // the text vary.
    return DialogItemTemplate{DialogItemClass::Static, text, IDC_STATIC, x, y, 47, 11, SS_LEFT};
  };
  // WS_CHILD lets this template be created inside the demo dialog's client area in page mode; its
  // combo box 207 is filled only once the page exists.
  return {2, "", WS_CHILD, "MS Sans Serif", 8, 0, 0, 250, 110,
          {label("Nom INI", 15, 16), label("Section INI", 15, 31),
           {DialogItemClass::Edit, "quillo.ini", 201, 63, 13, 85, 14, edit},
           {DialogItemClass::Edit, "", 202, 63, 28, 85, 14, edit},
           {DialogItemClass::ComboBox, "", 207, 152, 84, 85, 65, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP}},
          ""};
}

// The 150 here is the height that page mode grows by 115; combo box 12 and picture 15 are filled
// in onInitDialog.
DialogTemplate Demo() {
  constexpr std::uint32_t edit = WS_TABSTOP | ES_AUTOHSCROLL;
  return {1, "Tous les contrôles", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "MS Sans Serif", 8,
          0, 0, 250, 150,
          {{DialogItemClass::Static, "Texte à gauche, sur deux lignes si besoin", IDC_STATIC, 10, 10, 80, 20, SS_LEFT},
           {DialogItemClass::Static, "Texte centré", IDC_STATIC, 100, 10, 60, 8, SS_CENTER},
           {DialogItemClass::Edit, "Un texte bien plus long que la boîte qui le montre", 10, 10, 36, 100, 14, edit},
           {DialogItemClass::Edit, "Désactivé", 11, 10, 56, 100, 14, edit | WS_DISABLED},
           {DialogItemClass::ComboBox, "", 12, 130, 36, 100, 80, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
           {DialogItemClass::Button, "OK", IDOK, 10, 120, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
           {DialogItemClass::Button, "Annuler", IDCANCEL, 66, 120, 50, 14, WS_TABSTOP},
           {DialogItemClass::Button, "Bouton sur plusieurs lignes", 13, 130, 110, 60, 24, BS_MULTILINE | WS_TABSTOP},
           {DialogItemClass::Button, "Inactif", 14, 196, 120, 44, 14, WS_TABSTOP | WS_DISABLED},
           {DialogItemClass::Static, "", 15, 10, 80, 20, 20, SS_BITMAP}},
          ""};
}

// The 13 entries are indexed 0 to 12 by the fill loop; the leading space on one-digit numbers
// keeps a character-order sort in numeric order, since ' ' sorts before '1'.
const char* const kNames[] = {" 0= aucune", " 1= Ecrire .INI", " 2= Lire .INI", " 3= Ouvrir Aide",
                              " 4= Jouer MIDI", " 5= Stop MIDI", " 6= Jouer WAVE", " 7= Stop WAVE",
                              " 8= Ecrire Registres", " 9= Lire Registre", "10= Effacer Nom",
                              "11= Effacer Clef", "12= Connection URL"};

constexpr const char* kUsage =
    "usage: dialogdemo [drop|page]\n"
    "Shows a dialog with every standard control of the forms runtime, on the display.\n"
    "  drop    with the combo box's list open\n"
    "  page    with a page of edit boxes inside the dialog\n"
    "  --help  this text\n"
    "Each command of the dialog is printed as \"command ID CODE\", its end as \"end CODE\".\n";

}  // namespace

int main(int argc, char** argv) {
  // With no argument the mode is empty, which shows the plain dialog.
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // More than one argument or an unknown mode prints the usage to stderr; for example "dialogdemo
  // drop x" exits with 2.
  if (argc > 2 || !(mode.empty() || mode == "drop" || mode == "page")) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // A dialog nobody can see is no use: without a display it ends with the reason on stderr.
  if (!Application::Init(Application::Mode::Sdl)) return 1;
  DialogTemplate t = Demo();
  if (mode == "page") {
    // The 110-high page goes at the client origin, so every control moves down by 115 and the
    // dialog grows by the same amount, leaving a 5-unit gap.
    t.cy = 150 + 115;
    for (auto& item : t.items) item.y += 115;
  }
  Dialog d(t);
  // The page is built here but created only in onInitDialog, because it needs the demo dialog's
  // window as its parent.
  Dialog page(Page());
  d.onInitDialog = [&] {
    // Because the combo box is sorted, the add order does not matter, and index 3 selects " 3=
    // Ouvrir Aide".
    for (int i = 12; i >= 0; --i) d.comboBox(12)->addString(kNames[i]);
    d.comboBox(12)->setCurSel(3);
    // The 12 by 12 square at 6,6 leaves 6 pixels on every side of the 24 by 24 image, so it is
    // centred.
    Image face(24, 24, platform::gdi::Rgb(40, 110, 190));
    face.fill(Rect{6, 6, 12, 12}, platform::gdi::Rgb(250, 210, 60));
    d.picture(15)->setBitmap(face);
    if (mode == "drop") d.comboBox(12)->showDropDown(true);
    if (mode == "page") {
      Rect client = static_cast<FramedForm*>(d.window())->clientRect();
      page.create(*d.window(), client.x, client.y, &d);
      // Combo box 207 is sorted as well, so "0=" comes first and index 1 selects the
      // HKEY_CURRENT_USER line.
      page.comboBox(207)->addString("1= HKEY_CURRENT_USER");
      page.comboBox(207)->addString("0= HKEY_CLASSES_ROOT");
      page.comboBox(207)->setCurSel(1);
    }
    return true;
  };
  d.onCommand = [](int id, int code) {
    // Each command is flushed at once, so a reader of the pipe sees it while the dialog is still
    // open.
    std::printf("command %d %d\n", id, code);
    std::fflush(stdout);
    return false;
  };
  int code = d.doModal();
  // The code returned by doModal is printed as "end CODE", as the usage text promises.
  std::printf("end %d\n", code);
  Application::Shutdown();
  return 0;
}
