// The property pages' and the about box's templates, as fixtures.
#pragma once

#include "platform/forms/dialog.h"

namespace fixtures {

using namespace platform::forms;

// Flag sets shared by every edit box, combo box and page template below.
constexpr std::uint32_t kEdit = WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER;
constexpr std::uint32_t kCombo = CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP;
constexpr std::uint32_t kPage = WS_CHILD | DS_SETFONT;

// All labels share IDC_STATIC and a 47 × 11 unit size, so a lookup by id cannot tell them apart.
inline DialogItemTemplate Label(const char* text, int x, int y) {
  return {DialogItemClass::Static, text, IDC_STATIC, x, y, 47, 11, SS_LEFT};
}
// Edit boxes are 14 units high and 85 wide unless cx says otherwise.
inline DialogItemTemplate Edit(int id, int x, int y, int cx = 85) {
  return {DialogItemClass::Edit, "", id, x, y, cx, 14, kEdit};
}

// Template fields run id, caption, style, font name and size, x, y, cx, cy, items, then the
// resource module. The combo box's 65-unit height is the dropped list's, not the field's.
inline DialogTemplate Page1() {
  return {200, "General", kPage, "MS Sans Serif", 8, 0, 0, 250, 110,
          {Label("Nom WAVE", 13, 16), Label("Nom MIDI", 13, 36), Label("Nom HELP", 14, 59),
           Edit(201, 61, 13), Edit(202, 61, 33), Edit(204, 62, 56), Edit(205, 62, 79, 86),
           Label("Action", 174, 33),
           {DialogItemClass::ComboBox, "", 207, 156, 46, 80, 65, kCombo},
           Label("Rubrique", 14, 81)},
          ""};
}

// Item order here is the tab order, so the edits are visited 201, 202, 203, 204, 208, 205, 209 and
// then the combo box.
inline DialogTemplate Page2() {
  return {202, ".INI et Base registre", kPage, "MS Sans Serif", 8, 0, 0, 250, 110,
          {Label("Nom INI", 15, 16), Label("Section INI", 15, 31), Label("Nom registre", 16, 70),
           Label("Valeurs", 166, 50), Edit(201, 63, 13), Edit(202, 63, 28), Edit(203, 63, 44),
           Edit(204, 151, 28), Label("Nom valeur", 16, 86), Edit(208, 151, 67),
           Label("Nom champ", 15, 46), Edit(205, 63, 67), Edit(209, 63, 83),
           {DialogItemClass::ComboBox, "", 207, 152, 84, 85, 65, kCombo}},
          ""};
}

// OK comes first, making it the first tab stop; the SS_BITMAP static's text "204" names the bitmap
// resource it loads.
inline DialogTemplate AboutBox() {
  return {201, "A propos de QOURVEL.OCX", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, "MS Sans Serif", 8,
          0, 0, 237, 101,
          {{DialogItemClass::Button, "OK", IDOK, 25, 41, 30, 21, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP},
           {DialogItemClass::Static, "Version 1.0, 2026", IDC_STATIC, 67, 31, 95, 8, SS_CENTER},
           {DialogItemClass::Static, "204", IDC_STATIC, 183, 43, 19, 17, SS_BITMAP},
           {DialogItemClass::Static, "", 1000, 7, 11, 37, 23, SS_CENTER},
           {DialogItemClass::Static, "Quillomorph", IDC_STATIC, 60, 15, 115, 8, SS_LEFT},
           {DialogItemClass::Button, " Visitez notre site : https://quillomorph.example/", 208, 79, 67, 74, 19,
            BS_PUSHBUTTON | BS_MULTILINE | WS_TABSTOP}},
          ""};
}

// The leading space keeps " 0" to " 9" ahead of "10" to "12" once a sorted combo box orders the
// strings, so index n stays the entry numbered n.
inline const char* const kActionNames[] = {
    " 0= aucune",         " 1= Ecrire .INI",  " 2= Lire .INI",    " 3= Ouvrir Aide", " 4= Jouer MIDI",
    " 5= Stop MIDI",      " 6= Jouer WAVE",   " 7= Stop WAVE",    " 8= Ecrire Registres",
    " 9= Lire Registre",  "10= Effacer Nom",  "11= Effacer Clef", "12= Connection URL"};

}  // namespace fixtures
