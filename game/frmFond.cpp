// The main window: controls, start-up, side menu, level clock, Ctrl flag and drag strip.
#include "game/frmFond.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "game/art_assets.h"
#include "game/frmBest.h"
#include "game/frmFile.h"
#include "game/modBase.h"
#include "game/text_file.h"
#include "platform/paths/paths.h"

using platform::forms::Application;
using platform::forms::ImageBox;
using platform::forms::Label;
using platform::forms::MouseEvent;
using platform::forms::PictureBox;
using platform::forms::PointerKind;
using platform::gdi::BitBlt;
using platform::gdi::RasterOp;
using platform::gdi::Rgb;

namespace {

// The constructor sets this and the destructor clears it. MainForm dereferences it, so MainForm
// may only be called while a frmFond exists.
frmFond* g_mainForm = nullptr;

// This reads the modifier state at the moment of the call, not from key events, so it also works
// while another window holds the keyboard.
bool CtrlHeld() {
  return (platform::forms::Application::KeyModifiers() & platform::forms::kCtrlMask) != 0;
}

struct MenuButton {
  int x, y;
  const char* toolTip;
};
// The index is the action taken in imgMenu_Click: 0 to 2 start a game, 3 abandons or replays, 4
// shows the scores, 5 opens the help and 6 quits.
constexpr MenuButton kMenuButtons[7] = {
    {38, 131, "Cliquez sur ce bouton pour lancer le jeu 1"},
    {38, 186, "Cliquez sur ce bouton pour lancer le jeu 2"},
    {36, 241, "Cliquez sur ce bouton pour lancer le jeu 3"},
    {37, 296, "Cliquez sur ce bouton pour abandonner en cours de partie"},
    {32, 351, "Cliquez sur ce bouton pour lire le tableau des scores"},
    {20, 407, "Cliquez sur ce bouton pour accéder à l'aide"},
    {9, 461, "Cliquez sur ce bouton pour quitter le programme"},
};

// What differs between the three games at a start.
struct GameStart {
  const char* title;
  // The game's level data; recordLength is the byte size of one level's record in it.
  const std::vector<std::uint8_t>* data;
  int recordLength;
  // This message is shown when a loaded save's level lies past the last level.
  const char* finished;
};
GameStart StartInfo(int game) {
  switch (game) {
    case 1: return {"Jeu 1", &modBase::Game1LevelData, 40,
                    "Vous avez terminé le jeu 1 dans cette partie..."};
    case 2: return {"Jeu 2", &modBase::Game2LevelData, 72,
                    "Vous avez terminé le jeu 2 dans cette partie..."};
    default: return {"Jeu 3", &modBase::Game3LevelData, 81,
                     "Vous avez terminé le jeu 3 dans cette partie..."};
  }
}

// The typed player name: blanks trimmed at both ends, then in capitals.
std::string PlayerNameFrom(const std::string& typed) {
  // For example, "  ana " becomes "ANA".
  return quillo::textfile::UpperCase(quillo::textfile::Trim(typed));
}

// Returns the seconds since local midnight with a millisecond fraction: 14:03:05.250 gives
// 50585.25.
float LocalTimeOfDay() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  // The milliseconds come from the same instant as t, so the fraction matches the whole seconds.
  double ms = double(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  return float(tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec + ms / 1000.0);
}

// Hidden picture boxes that serve only as image sources; pctMenu, for example, feeds
// DrawMenuStrip.
PictureBox& AddSheet(frmFond& form, const char* name, const char* art, int w, int h) {
  auto& box = form.add<PictureBox>(name);
  box.setPicture(quillo::ArtImage(art, w, h));
  box.setBounds(0, 0, w, h);
  box.hide();
  return box;
}

}  // namespace

frmFond& MainForm() { return *g_mainForm; }

frmFond::frmFond() : Form("Quillomorph", 600, 600) {
  // This is set first, so that MainForm works for anything built from here on.
  g_mainForm = this;
  setPicture(quillo::ArtImage("backdrop.png", 600, 600));
  setIcon(quillo::ArtImage("icon.png", 64, 64));
  keyPreview = true;
  onKeyDown = [this](int key, int shift) { Form_KeyDown(key, shift); };
  onKeyUp = [this](int key, int shift) { Form_KeyUp(key, shift); };
  onKeyboardFocus = [this](bool has) { Form_KeyboardFocus(has); };
  onCloseRequest = [this] { Form_CloseRequest(); };

  const auto pointTo = [](platform::forms::Control& c) { quillo::UseMenuPointer(c); };

  pctMenu = &AddSheet(*this, "pctMenu", "menustrip.png", 160, 375);
  pctPion1 = &AddSheet(*this, "pctPion1", "pion1.png", 324, 54);
  pctPion2 = &AddSheet(*this, "pctPion2", "pion2.png", 120, 60);
  pctPion3 = &AddSheet(*this, "pctPion3", "pion3.png", 468, 208);

  // Pointers to the members let one loop create all three boards.
  PictureBox** boards[3] = {&pctEcran1, &pctEcran2, &pctEcran3};
  for (int g = 0; g < 3; ++g) {
    auto& box = add<PictureBox>("pctEcran" + std::to_string(g + 1));
    box.hide();
    pointTo(box);
    *boards[g] = &box;
  }
  pctEcran1->onMouseDown = [this](const MouseEvent& e) {
    pctEcran1_MouseDown(e.button, e.shift, e.x, e.y);
  };
  pctEcran2->onMouseDown = [this](const MouseEvent& e) {
    pctEcran2_MouseDown(e.button, e.shift, e.x, e.y);
  };
  pctEcran3->onMouseDown = [this](const MouseEvent& e) {
    pctEcran3_MouseDown(e.button, e.shift, e.x, e.y);
  };

  const auto labelFont = platform::gdi::FontFromPoints(14.25, true);
  labNiveau = &add<Label>("labNiveau");
  labNiveau->setBounds(38, 33, 40, 26);
  labNiveau->setFont(labelFont);
  labNiveau->setForeColor(Rgb(64, 64, 64));
  labNiveau->setTransparent(true);
  labNiveau->setCaption("000");
  labNiveau->hide();
  labTemps = &add<Label>("labTemps");
  // The clock's left, top and width come from the constants that FitClockLabel also uses.
  labTemps->setBounds(kClockLeft, kClockTop, kClockWidth, 24);
  labTemps->setFont(labelFont);
  labTemps->setForeColor(Rgb(224, 224, 224));
  labTemps->setTransparent(true);
  labTemps->hide();

  Picture1 = &add<PictureBox>("Picture1");
  Picture1->setPicture(quillo::ArtImage("catalogue.png", 90, 90));
  Picture1->setBounds(0, 510, 90, 90);
  Picture1->setToolTip("le catalogue Velmorane Voredavoredu");
  quillo::UseCataloguePointer(*Picture1);
  Picture1->hide();
  Picture1->onClick = [this] { Picture1_Click(); };

  // Each 43 by 43 hot zone sits at its table position and passes its own index to imgMenu_Click.
  for (int i = 0; i < 7; ++i) {
    auto& hot = add<ImageBox>("imgMenu" + std::to_string(i));
    hot.setBounds(kMenuButtons[i].x, kMenuButtons[i].y, 43, 43);
    hot.setToolTip(kMenuButtons[i].toolTip);
    pointTo(hot);
    hot.onClick = [this, i] { imgMenu_Click(i); };
    imgMenu[i] = &hot;
  }

  imgMove = &add<ImageBox>("imgMove");
  // A strip 22 pixels high across the top of the window serves as the handle for dragging it.
  imgMove->setBounds(0, 0, 601, 22);
  imgMove->setPointer(PointerKind::SizeAll);
  imgMove->onMouseDown = [this](const MouseEvent& e) { imgMove_MouseDown(e.button, e.shift, e.x, e.y); };
  imgMove->onMouseMove = [this](const MouseEvent& e) { imgMove_MouseMove(e.button, e.shift, e.x, e.y); };
  imgMove->onMouseUp = [this](const MouseEvent& e) { imgMove_MouseUp(e.button, e.shift, e.x, e.y); };

  // Only the pattern is set here; StartGame sets the folder before each listing.
  filList.setPattern("*.swn");
  myTimer.onTimer = [this] { myTimer_Timer(); };
  TimeOfDay = LocalTimeOfDay;
  // The window is hidden first and then the application quits. Both quit questions check that
  // EndProgram is set before calling it.
  EndProgram = [this] {
    hide();
    Application::Quit();
  };

  // The control sits at (55, 557), 28 × 28, not shown; its window lives as long as the form.
  modBase::Quorvel = quillo::QuorvelClient::Create(*this, 55, 557, 28, 28, false, &ControlFailure);
}

// ControlFailure is read and reset, so the same failure is told only once. An empty notice shows
// nothing.
void frmFond::TellControlFailure() {
  const std::string notice = quillo::QuorvelFailureNotice(ControlFailure);
  ControlFailure = quillo::QuorvelFailure::None;
  if (!notice.empty()) modBase::Notice(notice);
}

// The timer is stopped first, so no tick runs during teardown. The control is released while the
// form still exists. The global pointer is cleared only if it still points to this form.
frmFond::~frmFond() {
  myTimer.setEnabled(false);
  modBase::Quorvel.reset();
  if (g_mainForm == this) g_mainForm = nullptr;
}

void frmFond::Form_Load() {
  // The single-instance test runs in main(), before any window exists.
  modBase::AppFolder = platform::paths::ProgramFolder();
  // The trailing '/' lets later code append file names such as "catalogue.chm" directly.
  if (modBase::AppFolder.empty() || modBase::AppFolder.back() != '/') modBase::AppFolder += '/';
  // This must be set before InitScoreFolder, which builds the best-times path from ScoreFolder and
  // this name.
  modBase::BestTimesFileName = "zqbestTime.dat";
  Picture1->show();
  modBase::InitScoreFolder();
  modBase::RemoveGameTemporaries();
  CtrlDown = false;
  modBase::PlayerName.clear();
  modBase::SavedGameName.clear();
  modBase::CurrentGame = 0;
  modBase::LoadLevelSets();
  DrawMenuStrip(0);
}

void frmFond::DrawMenuStrip(int mode) {
  // pctMenu holds two 80-pixel-wide halves. Mode 0 copies the left half and any other mode copies
  // the right half, placed on the window at (0, 130).
  BitBlt(image(), 0, 130, 80, 375, pctMenu->image(), mode == 0 ? 0 : 80, 0, RasterOp::SrcCopy);
  refresh();
}

// CurrentGame is 0 when idle, 1 to 3 while a game runs and 10 while a game is starting. Starting
// is allowed only when idle, abandoning only while a game runs, and quitting whenever no game
// runs, which includes the starting state. Scores and help are always available.
void frmFond::imgMenu_Click(int index) {
  const PressGuard hold(*this);  // no board press is taken while the action runs
  const int game = modBase::CurrentGame;
  const bool running = game >= 1 && game <= 3;
  switch (index) {
    case 0:
    case 1:
    case 2:
      if (game == 0) StartGame(index + 1);
      break;
    case 3:
      if (running) AbandonOrReplay();
      break;
    case 4:
      ShowBestTimes();
      break;
    case 5:
      modBase::OpenHelpPage();
      break;
    case 6:
      if (!running) AskQuit();
      break;
    default:
      break;
  }
}

// During the start, CurrentGame is 10 and the window is disabled. The start ends either back at
// idle (0, window enabled) or in the running game.
void frmFond::StartGame(int game) {
  const GameStart info = StartInfo(game);
  // Without a score folder there is no saved game to offer (an empty path would list the
  // current folder).
  int saves = 0;
  if (!modBase::ScoreFolder.empty()) {
    filList.setPath(modBase::ScoreFolder);
    filList.refresh();
    saves = filList.listCount();
  }
  std::string answer = "Lancer";
  // With no saved game the question is skipped and the answer is "Lancer".
  if (saves > 0) {
    answer = modBase::ShowMessDialog(
        std::string(info.title) +
            "\r\nVous pouvez lancer une nouvelle partie ou charger une partie enregistrée.",
        "Lancer", "Charger", "Annuler", false, modBase::PlayerName);
  }
  // "Annuler", and a window closed without an answer, change nothing.
  if (answer != "Lancer" && answer != "Charger") return;

  setEnabled(false);
  modBase::CurrentGame = 10;
  DrawMenuStrip(1);
  // The level count comes from the game's data and its record length.
  modBase::LevelCount = modBase::LevelCountOf(*info.data, info.recordLength);

  if (answer == "Lancer") {
    modBase::CurrentLevel = 0;
    modBase::SavedGameName.clear();
    // The name dialog opens with the previous player's name already filled in.
    std::string typed = modBase::ShowMessDialog("Entrez votre nom de joueur", "Valider", "", "",
                                                true, modBase::PlayerName);
    modBase::PlayerName = PlayerNameFrom(typed);
    modBase::TotalSeconds = 0;
  } else {
    std::string chosen;
    {
      frmFile chooser;
      modBase::PlayGameSound(modBase::SoundDialogOpen);
      chooser.showModal();
      chosen = chooser.Answer;
    }
    const auto backToIdle = [this] {
      DrawMenuStrip(0);
      modBase::CurrentGame = 0;
      setEnabled(true);
    };
    if (chosen.empty()) {
      backToIdle();
      return;
    }
    modBase::SavedGameName = chosen;
    modBase::LoadSavedGame(game);
    // The saved game is already finished: with LevelCount 50, a CurrentLevel of 50 shows the
    // message and returns to idle.
    if (modBase::CurrentLevel > modBase::LevelCount - 1) {
      modBase::ShowMessDialog(std::string(info.finished) + "\r\nFélicitations", "Fermer", "", "",
                              false, "");
      backToIdle();
      return;
    }
  }

  // The board is placed and its backdrop copied before the level loads onto it. CurrentGame is set
  // to the game only at the very end, once everything is ready.
  ShowGameScreen(game);
  LoadGameLevel(game);
  modBase::LevelSeconds = 0;
  modBase::AnyLevelSolved = false;
  myTimer.setEnabled(true);
  labTemps->setCaption("");
  FitClockLabel();
  labTemps->show();
  setEnabled(true);
  modBase::CurrentGame = game;
}

// While the question is open, the board is hidden and the clock is stopped.
void frmFond::AbandonOrReplay() {
  HideBoards();
  myTimer.setEnabled(false);
  const std::string answer = modBase::ShowMessDialog("Que désirez-vous ?", "Abandonner",
                                                     "Rejouer", "Annuler", false, "");
  const int game = modBase::CurrentGame;
  if (answer == "Rejouer") {
    // The answer was clicked in the question's window: Ctrl as held at that click.
    CtrlDown = CtrlHeld();
    // Ctrl with "Rejouer" moves on one level, capped at the last one: with LevelCount 50, level 49
    // stays 49.
    if (CtrlDown) modBase::CurrentLevel = std::min(modBase::CurrentLevel + 1, modBase::LevelCount - 1);
    ShowGameScreen(game);
    LoadGameLevel(game);
    // Only the level clock restarts; TotalSeconds is left as it stands.
    modBase::LevelSeconds = 0;
    labTemps->setCaption("");
    FitClockLabel();
    myTimer.setEnabled(true);
    labTemps->show();
  } else if (answer == "Abandonner") {
    EndGame();
  } else {
    // "Annuler", or no answer: the level goes on where it was.
    ShowRunningBoard();
    myTimer.setEnabled(true);
  }
}

void frmFond::EndGame() {
  // This runs first, while SavedGameName and CurrentLevel still hold the game's values.
  modBase::OfferSaveGame();
  labNiveau->hide();
  labTemps->hide();
  modBase::AnyLevelSolved = false;
  modBase::SavedGameName.clear();
  modBase::CurrentLevel = 0;
  DrawMenuStrip(0);
  modBase::CurrentGame = 0;
}

void frmFond::ShowBestTimes() {
  HideBoards();
  modBase::PlayGameSound(modBase::SoundDialogOpen);
  myTimer.setEnabled(false);
  {
    // A fresh window is built on each call, so it reads the tables as they stand now, and it is
    // destroyed once the modal show returns.
    frmBest best;
    best.showModal();
  }
  ShowRunningBoard();
  myTimer.setEnabled(true);
}

void frmFond::AskQuit() {
  const std::string answer = modBase::ShowMessDialog(
      "Voulez-vous vraiment quitter le programme ?", "Oui", "Non", "", false, "");
  if (answer == "Oui" && EndProgram) EndProgram();
}

void frmFond::Form_CloseRequest() {
  // While the close question runs, no board press is taken, as with the menu buttons.
  const PressGuard hold(*this);
  const int game = modBase::CurrentGame;
  if (game >= 1 && game <= 3)
    AskQuitRunningGame();
  else if (game == 0)
    AskQuit();
  // While a game is being started the window takes no input, so no close arrives.
}

void frmFond::AskQuitRunningGame() {
  // As for the abandon question: the board hides and the clock stops while the player thinks.
  HideBoards();
  myTimer.setEnabled(false);
  const std::string answer = modBase::ShowMessDialog(
      "Une partie est en cours.\r\nVoulez-vous vraiment quitter le programme ?", "Oui", "Non", "",
      false, "");
  if (answer != "Oui") {
    // "Non", or no answer: the level goes on where it was.
    ShowRunningBoard();
    myTimer.setEnabled(true);
    return;
  }
  modBase::OfferSaveGame();  // as an abandon does: only once a level has been solved
  if (EndProgram) EndProgram();
}

void frmFond::HideBoards() {
  pctEcran1->hide();
  pctEcran2->hide();
  pctEcran3->hide();
}

// In states 0 and 10 no board is shown.
void frmFond::ShowRunningBoard() {
  switch (modBase::CurrentGame) {
    case 1: pctEcran1->show(); break;
    case 2: pctEcran2->show(); break;
    case 3: pctEcran3->show(); break;
    default: break;
  }
}

void frmFond::myTimer_Timer() {
  // Each tick adds 1. "%.15g" prints a whole number without decimals, so 42 becomes " 42".
  modBase::LevelSeconds += 1;
  char text[48];
  std::snprintf(text, sizeof text, " %.15g", modBase::LevelSeconds);
  labTemps->setCaption(text);
  FitClockLabel();
}

void frmFond::FitClockLabel() {
  // A time wider than the plate shows in a smaller size of the same font, centred on the
  // line of the full size, so that every time up to the level cap stays whole on the plate.
  auto font = platform::gdi::FontFromPoints(14.25, true);
  // The line height at full size is kept so that a smaller font can be centred on it.
  const int fullHeight = platform::gdi::LineHeight(font);
  // The pixel size shrinks one step at a time until the text fits kClockWidth or reaches
  // kClockMinPixels.
  while (font.pixelSize > kClockMinPixels &&
         platform::gdi::TextWidth(labTemps->caption(), font) > kClockWidth)
    --font.pixelSize;
  // The font is set and the label moved only when they change, so an ordinary tick does not
  // restyle the label.
  if (!(font == labTemps->font())) labTemps->setFont(font);
  // Half of the height lost goes above the text, which keeps it centred on the full-size line.
  const int top = kClockTop + (fullHeight - platform::gdi::LineHeight(font)) / 2;
  if (labTemps->top() != top) labTemps->move(kClockLeft, top);
}

void frmFond::Form_KeyDown(int keyCode, int /*shift*/) {
  if (keyCode == platform::forms::kKeyControl) CtrlDown = true;
}

// Releasing any key clears the flag.
void frmFond::Form_KeyUp(int /*keyCode*/, int /*shift*/) { CtrlDown = false; }

// Keys pressed or released while another window has the keyboard never reach this one.
void frmFond::Form_KeyboardFocus(bool has) { CtrlDown = has && CtrlHeld(); }

// This records the press point in strip coordinates and the window's screen position at the press.
void frmFond::imgMove_MouseDown(int /*button*/, int /*shift*/, float x, float y) {
  DragStartX = int(std::lround(x));
  DragStartY = int(std::lround(y));
  Dragging = true;
  dragWindowX_ = screenX();
  dragWindowY_ = screenY();
}

void frmFond::imgMove_MouseMove(int /*button*/, int /*shift*/, float x, float y) {
  if (!Dragging) return;
  // The strip moves with the window, so after each step the pointer is again near the start point.
  // A press at x = 100 followed by a move to 105 gives dx = 5, and the window moves 5 pixels. The
  // deltas therefore add up in dragWindowX_.
  const int dx = int(std::lround(x)) - DragStartX;
  const int dy = int(std::lround(y)) - DragStartY;
  if (dx == 0 && dy == 0) return;
  // The window's place is followed here: a late position report from the window system must
  // not pull the window back while it is dragged.
  dragWindowX_ += dx;
  dragWindowY_ += dy;
  moveTo(dragWindowX_, dragWindowY_);
}

void frmFond::imgMove_MouseUp(int /*button*/, int /*shift*/, float /*x*/, float /*y*/) {
  Dragging = false;
}

void frmFond::Picture1_Click() {
  // Nothing happens when the control was not created.
  if (modBase::Quorvel) modBase::Quorvel->OuvreAideHTML(modBase::AppFolder + "catalogue.chm");
}

// ---- Board screens ----

namespace {
struct BoardPlace {
  int x, y, w, h;
};
// The place and size of each game's board in window pixels: x, y, width, height.
constexpr BoardPlace kBoards[3] = {{128, 26, 432, 548}, {104, 30, 480, 540}, {110, 66, 468, 468}};
}  // namespace

void frmFond::ShowGameScreen(int game) {
  HideBoards();
  // Any game other than 1 or 2 uses board 3, but kBoards is indexed by game - 1, so game must be 1
  // to 3.
  PictureBox* box = game == 1 ? pctEcran1 : game == 2 ? pctEcran2 : pctEcran3;
  const BoardPlace& p = kBoards[game - 1];
  box->setBounds(p.x, p.y, p.w, p.h);
  // The board first receives the part of the backdrop beneath it, so its drawing starts on the
  // same picture the window shows there.
  CopyBackdrop(*box);
  box->refresh();
  box->show();
}

void frmFond::CopyBackdrop(PictureBox& board) {
  BitBlt(board.image(), 0, 0, board.width(), board.height(), image(), board.left(), board.top(),
         RasterOp::SrcCopy);
}

void frmFond::ShowGame1Screen() { ShowGameScreen(1); }
void frmFond::ShowGame2Screen() { ShowGameScreen(2); }
void frmFond::ShowGame3Screen() { ShowGameScreen(3); }

void frmFond::LoadGameLevel(int game) {
  switch (game) {
    case 1: LoadGame1Level(); break;
    case 2: LoadGame2Level(); break;
    // Any game other than 1 or 2 loads game 3.
    default: LoadGame3Level(); break;
  }
}

std::string_view frmFond::LevelRecord(const std::vector<std::uint8_t>& data, int length) {
  // The start is computed in long long so that level times length cannot overflow int. For
  // example, level 2 with 40-byte records starts at byte 80 and covers bytes 80 to 119.
  const long long start = (long long)modBase::CurrentLevel * length;
  // A negative level or a record that runs past the end of the data gives an empty view.
  if (modBase::CurrentLevel < 0 || start + length > (long long)data.size()) return {};
  // The view points into data, so it is valid only while that vector stays unchanged.
  return {reinterpret_cast<const char*>(data.data()) + start, std::size_t(length)};
}

bool frmFond::SameLevel(int game, int loads) const {
  // This is true only if the game is unchanged and no level has loaded since the caller took its
  // load count.
  return modBase::CurrentGame == game && levelLoads_ == loads;
}

void frmFond::SetLevelLabel() {
  // Each call counts as a new level load, which is what SameLevel compares against.
  ++levelLoads_;
  char text[16];
  // For example, level 7 shows as "007", and a level of four digits shows in full.
  std::snprintf(text, sizeof text, "%03d", modBase::CurrentLevel);
  labNiveau->setCaption(text);
  labNiveau->show();
}
