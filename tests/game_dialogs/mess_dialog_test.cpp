/*
 * Checks the question window frmMess as modBase::ShowMessDialog shows it: the text, up to three
 * answer captions with their images, an optional text box with a default text, and the string
 * returned. Ask installs a modal hook that records the window into `seen` as it comes up, then
 * lets `act` answer. Every check on `seen` therefore reads the last question asked. Sounds are
 * collected by the fixture and read with TakeSounds.
 */
#include <functional>

#include "game/frmMess.h"
#include "game/modBase.h"
#include "platform/forms/forms.h"
#include "tests/game_files/score_folder.h"

namespace quillo::testing {
namespace {

using platform::forms::Application;

// What the message window showed when it came up.
struct Seen {
  std::string caption, text, answers[3];
  // imageShown[0] is never read from the window and stays false.
  bool answerShown[3] = {}, imageShown[3] = {}, textBox = false;
  std::string boxText, answer;
};

class MessDialogTest : public ScoreFolderTest {
 protected:
  // Shows a question; `act` answers it as the player would.
  std::string Ask(const std::string& text, const std::string& a0, const std::string& a1,
                  const std::string& a2, bool box, const std::string& def,
                  std::function<void(frmMess&)> act) {
    // The hook holds `act` and `seen` by reference. That holds because the hook runs inside the
    // modal show started below, before Ask returns.
    Application::SetModalHook([&](platform::forms::Form& f) {
      auto& m = dynamic_cast<frmMess&>(f);
      // Reset first, so nothing of the previous question carries into this one.
      seen = Seen{};
      seen.caption = m.caption();
      seen.text = m.labMess->caption();
      for (int i = 0; i < 3; ++i) {
        seen.answers[i] = m.reponse[i]->caption();
        seen.answerShown[i] = m.reponse[i]->visible();
        seen.imageShown[i] = i > 0 && m.imgB[i]->visible();
      }
      seen.textBox = m.txtReponse->visible();
      seen.boxText = m.txtReponse->text();
      // Answer is read before `act` runs, so it records what the window starts with. A later check
      // expects it empty on a question asked after a text-box one.
      seen.answer = m.Answer;
      act(m);
    });
    return modBase::ShowMessDialog(text, a0, a1, a2, box, def);
  }
  // A click on answer i, as the pointer gives it.
  static std::function<void(frmMess&)> Click(int i) {
    // The click goes through the window's pointer handling at the answer's centre rather than
    // calling reponse_Click. That way the answer's bounds and visibility take part.
    return [i](frmMess& m) {
      auto b = m.reponse[i]->bounds();
      Application::InjectClick(m, b.x + b.w / 2, b.y + b.h / 2);
    };
  }
  Seen seen;
};

TEST_F(MessDialogTest, ShowsOnlyTheAnswersGiven) {
  EXPECT_EQ(Ask("Notice", "Fermer", "", "", false, "", Click(0)), "Fermer");
  // 008 plays as the window comes up and 009 on the click; a system close, further down, leaves
  // only 008.
  EXPECT_EQ(TakeSounds(), (std::vector<std::string>{"quillomo008.wav", "quillomo009.wav"}));
  EXPECT_EQ(seen.caption, "Message");
  EXPECT_EQ(seen.text, "Notice");
  EXPECT_TRUE(seen.answerShown[0]);
  // The unused answers, their images and the text box all stay hidden.
  EXPECT_FALSE(seen.answerShown[1] || seen.answerShown[2] || seen.imageShown[1] ||
               seen.imageShown[2] || seen.textBox);

  EXPECT_EQ(Ask("Voulez-vous vraiment quitter le programme ?", "Oui", "Non", "", false, "",
                Click(1)),
            "Non");
  // With two answers, image 1 shows and image 2 does not.
  EXPECT_TRUE(seen.answerShown[0] && seen.answerShown[1] && seen.imageShown[1]);
  EXPECT_FALSE(seen.answerShown[2] || seen.imageShown[2]);

  EXPECT_EQ(Ask("Que désirez-vous ?", "Abandonner", "Rejouer", "Annuler", false, "", Click(2)),
            "Annuler");
  EXPECT_TRUE(seen.answerShown[2] && seen.imageShown[2]);
  // A caption's own blanks come back untrimmed.
  EXPECT_EQ(Ask("Q", " Déjà vu ", "Non", "", false, "", Click(0)), " Déjà vu ");
}

TEST_F(MessDialogTest, TextBoxGivesTheTypedTextExceptOnAnnuler) {
  const auto typeThen = [](const std::string& typed, int answer) {
    // Clears the box, types into it through the window, then clicks answer `answer`.
    return [=](frmMess& m) {
      m.txtReponse->setText("");
      Application::InjectText(m, typed);
      Click(answer)(m);
    };
  };
  // Typing goes to the text box at once: it is the window's only field.
  EXPECT_EQ(Ask("Nom ?", "Valider", "Annuler", "", true, "", typeThen(" Zoé ", 0)), " Zoé ");
  EXPECT_TRUE(seen.textBox);
  // Blanks alone come back as typed, not trimmed.
  EXPECT_EQ(Ask("Nom ?", "Valider", "Annuler", "", true, "", typeThen("   ", 0)), "   ");
  // A control character the box takes (C1) comes back as a blank.
  EXPECT_EQ(Ask("Nom ?", "Valider", "Annuler", "", true, "", typeThen("Zoé\u0085X\u009F", 0)), "Zoé X ");
  EXPECT_EQ(Ask("Nom ?", "Valider", "Annuler", "", true, "", typeThen("", 0)), "");
  // Answer 1, "Annuler", returns nothing even with text typed.
  EXPECT_EQ(Ask("Nom ?", "Valider", "Annuler", "", true, "", typeThen("Zoé", 1)), "");
  // A default text left as it is.
  EXPECT_EQ(Ask("Entrez votre nom de joueur", "Valider", "", "", true, "ANN", Click(0)), "ANN");
  // The default is in the box when the window comes up.
  EXPECT_EQ(seen.boxText, "ANN");
  // The next question starts afresh.
  EXPECT_EQ(Ask("Q", "Oui", "Non", "", false, "", Click(0)), "Oui");
  EXPECT_FALSE(seen.textBox);
  EXPECT_EQ(seen.answer, "");
}

TEST_F(MessDialogTest, ClosedBySystemGivesAnEmptyAnswer) {
  const auto close = [](frmMess& m) { Application::InjectCloseRequest(m); };
  // A close request returns "", with or without a text box holding text.
  EXPECT_EQ(Ask("Q", "Oui", "Non", "", false, "", close), "");
  EXPECT_EQ(TakeSounds(), std::vector<std::string>{"quillomo008.wav"});
  EXPECT_EQ(Ask("Q", "Valider", "", "", true, "typed", close), "");
}

TEST_F(MessDialogTest, LastNameIsReplacedBySelectingIt) {
  // The name question comes filled with the last player's name: selecting it and typing
  // replaces it, without one Backspace per character.
  double now = 100;
  // Application reads time through this clock, so two clicks 0.1 apart count as a double click
  // however fast the run is.
  Application::SetClock([&] { return now; });
  const auto select = [](std::function<void(frmMess&)> how) {
    // Runs the selection gesture, types "Zoé" and validates. Getting "Zoé" back means "MARIE" was
    // replaced whole.
    return [=](frmMess& m) {
      how(m);
      Application::InjectText(m, "Zoé");
      Click(0)(m);
    };
  };
  const auto ctrlA = [](frmMess& m) { Application::InjectKeyDown(m, 'A', platform::forms::kCtrlMask); };
  const auto shiftHome = [](frmMess& m) {
    Application::InjectKeyDown(m, 36, platform::forms::kShiftMask);
  };
  const auto doubleClick = [&](frmMess& m) {
    auto b = m.txtReponse->bounds();
    for (int i = 0; i < 2; ++i) {
      // Two clicks at the same point, 0.1 apart on the clock.
      Application::InjectClick(m, b.x + 20, b.y + b.h / 2);
      now += 0.1;
    }
  };
  for (const auto& how : {std::function<void(frmMess&)>(ctrlA), std::function<void(frmMess&)>(shiftHome),
                          std::function<void(frmMess&)>(doubleClick)}) {
    // A second between questions keeps one question's clicks from pairing with the next.
    now += 1;
    EXPECT_EQ(Ask("Entrez votre nom de joueur", "Valider", "", "", true, "MARIE", select(how)), "Zoé");
  }
  // Clears the clock before `now`, which it holds by reference, goes out of scope.
  Application::SetClock(nullptr);
}

}  // namespace
}  // namespace quillo::testing
