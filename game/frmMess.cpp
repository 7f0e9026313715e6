/*
 * Builds and runs the message dialog: a picture background, a centred message label, two button
 * images, an answer text box and three answer labels that take clicks. A click on an answer stores
 * the reply in Answer and hides the window; a close request also only hides it, so the same object
 * can be shown again. AnswerLabel paints its caption centred both ways in its box, and
 * PlaceOverMainWindow centres a dialog over the first other visible form while keeping it on the
 * screen.
 */
#include "game/frmMess.h"

#include <algorithm>

#include "game/art_assets.h"
#include "game/modBase.h"
#include "game/text_file.h"

using platform::forms::ImageBox;
using platform::forms::Label;
using platform::forms::TextBox;
using platform::gdi::FontFromPoints;
using platform::gdi::Rgb;
using platform::gdi::TextAlign;

namespace quillo {

AnswerLabel::AnswerLabel(platform::forms::Form& owner, std::string name)
    : Label(owner, std::move(name)) {
  setFont(FontFromPoints(11.25, true));
  setForeColor(Rgb(58, 36, 24));
  setTransparent(true);
  setAlignment(TextAlign::Center);
  UseMenuPointer(*this);
}

void AnswerLabel::paint(platform::gdi::Image& target) const {
  const auto box = bounds();
  if (!transparent()) target.fill(box, backColor());
  const int dy = std::max(0, (box.h - platform::gdi::LineHeight(font())) / 2);
  platform::gdi::DrawText(target, {box.x, box.y + dy, box.w, box.h - dy}, caption(), font(),
                          foreColor(), TextAlign::Center, false);
}

void PlaceOverMainWindow(platform::forms::Form& dialog) {
  using platform::forms::Application;
  // The first visible form other than the dialog decides; with none the dialog stays where it is.
  for (platform::forms::Form* f : Application::Forms()) {
    if (f == &dialog || !f->visible()) continue;
    // Form at x 100, 800 wide, dialog 300 wide: x = 100 + 250 = 350.
    int x = f->screenX() + (f->clientWidth() - dialog.clientWidth()) / 2;
    int y = f->screenY() + (f->clientHeight() - dialog.clientHeight()) / 2;
    // The max(0, …) keeps the clamp's range valid when the dialog is larger than the screen; it is
    // then put at 0.
    x = std::clamp(x, 0, std::max(0, Application::ScreenWidth() - dialog.clientWidth()));
    y = std::clamp(y, 0, std::max(0, Application::ScreenHeight() - dialog.clientHeight()));
    dialog.moveTo(x, y);
    return;
  }
}

}  // namespace quillo

frmMess::frmMess() : Form("Message", 300, 300) {
  setPicture(quillo::ArtImage("mess.png", 300, 300));

  labMess = &add<Label>("labMess");
  labMess->setBounds(32, 54, 238, 108);
  labMess->setFont(FontFromPoints(11.25, true));
  labMess->setForeColor(Rgb(58, 36, 24));
  labMess->setTransparent(true);
  labMess->setAlignment(TextAlign::Center);

  // Only indices 1 and 2 are created, at y 220 and 254; imgB[0] stays null.
  for (int i = 1; i <= 2; ++i) {
    imgB[i] = &add<ImageBox>("imgB(" + std::to_string(i) + ")");
    imgB[i]->setBounds(100, 186 + 34 * i, 180, 30);
    imgB[i]->setPicture(quillo::ArtImage("button.png", 180, 30));
  }

  txtReponse = &add<TextBox>("txtReponse");
  txtReponse->setBounds(24, 133, 251, 29);
  txtReponse->setFont(FontFromPoints(12, false));
  txtReponse->setColors(Rgb(32, 20, 12), Rgb(255, 250, 240), Rgb(122, 90, 30));

  for (int i = 0; i < 3; ++i) {
    reponse[i] = &add<quillo::AnswerLabel>("reponse(" + std::to_string(i) + ")");
    // reponse[1] and reponse[2] sit 3 pixels below the tops of imgB[1] and imgB[2], on their
    // faces; reponse[0] at y 189 has no button image under it.
    reponse[i]->setBounds(100, 189 + 34 * i, 180, 27);
    // i is captured by value so each label reports its own index.
    reponse[i]->onClick = [this, i] { reponse_Click(i); };
  }

  // Closing only hides the window, so the form and its controls stay alive.
  onCloseRequest = [this] { hide(); };
  quillo::PlaceOverMainWindow(*this);
}

void frmMess::reponse_Click(int index) {
  if (index < 0 || index > 2) return;
  modBase::PlayGameSound(modBase::SoundDialogClick);
  // With the text box shown the reply is the typed text, or empty for "Annuler"; otherwise it is
  // the clicked label's caption.
  if (txtReponse->visible()) {
    // No control character enters a name, nor the lines the game writes it in.
    Answer = reponse[index]->caption() == "Annuler"
                 ? std::string()
                 : quillo::textfile::PrintableText(txtReponse->text());
  } else {
    Answer = reponse[index]->caption();
  }
  hide();
}
