// The library's dialog templates: 200 (property page 1), 201 (about box), 202 (property page 2).
#include <string>

#include "control/quorvelabout.h"
#include "platform/afx/dialog.h"

using namespace platform::forms;

namespace {

// DS_CONTROL lets a page sit as a child inside a property sheet with tab navigation; DS_SETFONT
// makes the template's font name and size apply.
constexpr std::uint32_t kPage = WS_CHILD | DS_SETFONT | DS_CONTROL;
constexpr std::uint32_t kEdit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// CBS_SORT keeps the list items in alphabetical order, whatever order they are added in.
constexpr std::uint32_t kCombo = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;

// Every label is 47 by 11 dialog units and uses IDC_STATIC, so no code addresses it by id.
DialogItemTemplate Label(const char* text, int x, int y) {
  return {DialogItemClass::Static, text, IDC_STATIC, x, y, 47, 11, SS_LEFT};
}
DialogItemTemplate Edit(int id, int x, int y, int cx = 85) {
  return {DialogItemClass::Edit, "", id, x, y, cx, 14, kEdit};
}
// The combo boxes of both pages share id 207. The 65-unit height includes the dropped-down list.
DialogItemTemplate Combo(int x, int y, int cx) {
  return {DialogItemClass::ComboBox, "", 207, x, y, cx, 65, kCombo};
}

// Each template is a function-local static, built on the first call and kept until unload, so the
// references handed to registration stay valid.
const DialogTemplate& Page1() {
  static const DialogTemplate t{
      200, "", kPage, "MS Sans Serif", 8, 0, 0, 250, 110,
      {Label("Nom WAVE", 13, 16), Label("Nom MIDI", 13, 36), Label("Nom HELP", 14, 59),
       Edit(201, 61, 13), Edit(202, 61, 33), Edit(204, 62, 56), Edit(205, 62, 79, 86),
       Label("Action", 174, 33), Combo(156, 46, 80), Label("Rubrique", 14, 81)},
      ""};
  return t;
}

// Edit ids 201 to 205 repeat those of page 1; ids need to be unique only within one template.
const DialogTemplate& Page2() {
  static const DialogTemplate t{
      202, "", kPage, "MS Sans Serif", 8, 0, 0, 250, 110,
      {Label("Nom INI", 15, 16), Label("Section INI", 15, 31), Label("Nom registre", 16, 70),
       Label("Valeurs", 166, 50), Edit(201, 63, 13), Edit(202, 63, 28), Edit(203, 63, 44),
       Edit(204, 151, 28), Label("Nom valeur", 16, 86), Edit(208, 151, 67),
       Label("Nom champ", 15, 46), Edit(205, 63, 67), Edit(209, 63, 83), Combo(152, 84, 85)},
      ""};
  return t;
}

// The "204" text of the SS_BITMAP static names bitmap resource 204 rather than text to show.
const DialogTemplate& AboutBox() {
  static const DialogTemplate t{
      201, "A propos de QOURVEL.OCX", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
      "MS Sans Serif", 8, 0, 0, 237, 101,
      {{DialogItemClass::Button, "OK", IDOK, 25, 41, 30, 21,
        BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
       {DialogItemClass::Static, kQuorvelAboutVersionLine, IDC_STATIC, 67, 31, 95, 8, SS_CENTER},
       {DialogItemClass::Static, "204", IDC_STATIC, 183, 43, 19, 17, SS_BITMAP},
       {DialogItemClass::Static, "", 1000, 7, 11, 37, 23, SS_CENTER},
       {DialogItemClass::Static, kQuorvelAboutName, IDC_STATIC, 60, 15, 115, 8, SS_LEFT},
       // Wide and tall enough for the whole address and two lines, centred where it stood.
       {DialogItemClass::Button, std::string(" Visitez notre site : ") + kQuorvelSiteUrl, 208, 68,
        67, 96, 22, BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP}},
      ""};
  return t;
}

}  // namespace

// Each template goes under the same module path that ModuleResources registers the strings and
// bitmaps under.
void RegisterQuorvelDialogs(const std::string& module) {
  platform::afx::AfxRegisterDialogTemplate(module, Page1());
  platform::afx::AfxRegisterDialogTemplate(module, AboutBox());
  platform::afx::AfxRegisterDialogTemplate(module, Page2());
}
