/*
 * Lets the player pick a saved game from a copy of a file list, five names at a time. The
 * constructor copies the list's entries, builds the prompt, five line labels, two scroll buttons
 * and two answer labels, and then shows the first page. Scrolling moves FirstShown by four and
 * repaints the page. Clicking a non-empty line highlights it and sets SelectedIndex. "Charger"
 * puts the chosen name, without its extension, into Answer, and "Annuler" clears Answer; both hide
 * the window so that the caller can read Answer.
 */
#include "game/frmFile.h"

#include "game/art_assets.h"
#include "game/frmFond.h"
#include "game/frmMess.h"
#include "game/modBase.h"

using platform::forms::ImageBox;
using platform::forms::Label;
using platform::gdi::FontFromPoints;
using platform::gdi::Rgb;

namespace {

// An entry of the list without its last four characters (".swn").
std::string WithoutExtension(const std::string& entry) {
  // A name shorter than four characters becomes empty. The last four characters are dropped
  // without checking what they are.
  return entry.size() >= 4 ? entry.substr(0, entry.size() - 4) : std::string();
}

constexpr platform::gdi::Pixel kLineText = Rgb(32, 20, 12);
constexpr platform::gdi::Pixel kHighlightText = Rgb(255, 250, 240);

}  // namespace

// This relies on the main window already existing, because MainForm dereferences its pointer.
frmFile::frmFile() : frmFile(MainForm().filList) {}

frmFile::frmFile(const platform::forms::FileList& list) : Form("Selecteur fichier", 300, 300) {
  // The names are copied, so a later refresh of the list does not change this window's entries.
  for (int i = 0; i < list.listCount(); ++i) entries_.push_back(list.item(i));
  setPicture(quillo::ArtImage("file.png", 300, 300));

  labMess = &add<Label>("labMess");
  labMess->setBounds(33, 30, 238, 20);
  labMess->setFont(FontFromPoints(11.25, true));
  labMess->setForeColor(Rgb(58, 36, 24));
  labMess->setCaption("Choisissez votre fichier :");

  for (int i = 0; i < 5; ++i) {
    labF[i] = &add<Label>("labF(" + std::to_string(i) + ")");
    labF[i]->setBounds(22, 58 + 22 * i, 230, 20);
    labF[i]->setFont(FontFromPoints(11.25, false));
    labF[i]->setBackColor(Rgb(128, 128, 128));
    quillo::UseMenuPointer(*labF[i]);
    labF[i]->onClick = [this, i] { labF_Click(i); };
  }
  for (int i = 0; i < 2; ++i) {
    imgScroll[i] = &add<ImageBox>("imgScroll(" + std::to_string(i) + ")");
    imgScroll[i]->setBounds(255, 59 + 52 * i, 20, 51);
    imgScroll[i]->setPicture(quillo::ArtImage(i == 0 ? "scroll_up.png" : "scroll_down.png", 20, 51));
    quillo::UseMenuPointer(*imgScroll[i]);
    imgScroll[i]->onClick = [this, i] { imgScroll_Click(i); };
  }
  const char* captions[2] = {"Charger", "Annuler"};
  for (int i = 0; i < 2; ++i) {
    reponse[i] = &add<quillo::AnswerLabel>("reponse(" + std::to_string(i) + ")");
    reponse[i]->setBounds(100, 189 + 34 * i, 180, 27);
    reponse[i]->setCaption(captions[i]);
    reponse[i]->onClick = [this, i] { reponse_Click(i); };
  }
  onCloseRequest = [this] { hide(); };
  quillo::PlaceOverMainWindow(*this);

  // Form_Load
  FirstShown = 0;
  SelectedIndex = -1;
  ClearLines();
  // This is -1 for an empty list, and then no line gets a caption.
  LastFileIndex = int(entries_.size()) - 1;
  for (int i = 0; i <= LastFileIndex && i < 5; ++i) labF[i]->setCaption(WithoutExtension(entries_[i]));
}

void frmFile::ClearLines() {
  for (auto* line : labF) line->setCaption("");
  Highlight(-1);
}

void frmFile::Highlight(int index) {
  for (int i = 0; i < 5; ++i) {
    labF[i]->setTransparent(i != index);
    labF[i]->setForeColor(i == index ? kHighlightText : kLineText);
  }
}

void frmFile::imgScroll_Click(int index) {
  if (index == 0) {
    // Going up, anything below 4 snaps to the top: from FirstShown 5, subtracting 4 gives 1, which
    // becomes 0.
    FirstShown -= 4;
    if (FirstShown < 4) FirstShown = 0;
  } else {
    FirstShown += 4;
    // With LastFileIndex 9, pressing down twice from 0 gives 4 (showing 4 to 8) and then 8, which
    // is clamped to 5 (showing 5 to 9). Successive pages can overlap.
    if (FirstShown + 4 > LastFileIndex) FirstShown = LastFileIndex - 4;
    // With fewer than five files, LastFileIndex - 4 is negative, so the first page stays at 0.
    if (FirstShown < 0) FirstShown = 0;
  }
  ClearLines();
  modBase::PlayGameSound(modBase::SoundDialogClick);
  for (int i = FirstShown; i <= FirstShown + 4 && i <= LastFileIndex; ++i)
    labF[i - FirstShown]->setCaption(WithoutExtension(entries_[std::size_t(i)]));
  // The lines now show other files and ClearLines removed the highlight, so the selection is
  // dropped with it.
  SelectedIndex = -1;
}

void frmFile::labF_Click(int index) {
  // An empty caption means that no file is on that line, so the click is ignored.
  if (index < 0 || index > 4 || labF[index]->caption().empty()) return;
  Highlight(-1);
  modBase::PlayGameSound(modBase::SoundDialogClick);
  Highlight(index);
  // This converts from a line number to an index into entries_.
  SelectedIndex = FirstShown + index;
}

void frmFile::reponse_Click(int index) {
  modBase::PlayGameSound(modBase::SoundDialogClick);
  if (index == 0) {
    // "Charger" without a selection does nothing, and the window stays open.
    if (SelectedIndex < 0 || SelectedIndex >= int(entries_.size())) return;
    Answer = WithoutExtension(entries_[std::size_t(SelectedIndex)]);
  } else {
    // An empty Answer tells the caller that no file was chosen.
    Answer.clear();
  }
  hide();
}
