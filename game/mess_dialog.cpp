// The one modal question of the game.
#include <memory>

#include "game/frmMess.h"
#include "game/modBase.h"

namespace modBase {

std::string ShowMessDialog(const std::string& text, const std::string& answer0,
                           const std::string& answer1, const std::string& answer2,
                           bool withTextBox, const std::string& defaultText) {
  auto form = std::make_unique<frmMess>();
  form->labMess->setCaption(text);
  // Every answer button, the second and third images and the text box start hidden; only what the
  // arguments fill in is shown below.
  for (int i = 0; i < 3; ++i) form->reponse[i]->hide();
  form->imgB[1]->hide();
  form->imgB[2]->hide();
  form->txtReponse->hide();

  const std::string* answers[3] = {&answer0, &answer1, &answer2};
  for (int i = 0; i < 3; ++i) {
    if (answers[i]->empty()) continue;
    // Answer 0 has no image; images 1 and 2 appear only beside a given second or third answer.
    if (i > 0) form->imgB[i]->show();
    form->reponse[i]->setCaption(*answers[i]);
    form->reponse[i]->show();
  }
  if (withTextBox) {
    form->txtReponse->setText(defaultText);
    form->txtReponse->show();
  }

  PlayGameSound(SoundDialogOpen);
  form->showModal();
  // The answer is copied out before reset destroys the form that holds it.
  std::string answer = form->Answer;
  form.reset();
  return answer;
}

// Whatever is answered is discarded.
void Notice(const std::string& text) { ShowMessDialog(text, "Fermer", "", "", false, ""); }

}  // namespace modBase
