// A small window to look at the forms runtime under a real X server: a drag strip, labels,
// a text box, a tooltip, a custom pointer, a level clock and a modal dialog.
//   formsdemo [--quit-after SECONDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/forms/forms.h"

using namespace platform::forms;
using platform::gdi::FontFromPoints;
using platform::gdi::Rgb;

namespace {

// Red rises by one every 8 columns and green by one every 6 rows; at 600 by 600 they reach 94 and
// 139. The dark top 22 rows lie under the 22-high drag strip.
Image Backdrop(int w, int h) {
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, Rgb(20 + x / 8, 40 + y / 6, 120));
  img.fill(Rect{0, 0, w, 22}, Rgb(30, 30, 60));
  return img;
}

// Row i of the yellow triangle is 16 - i wide, so its tip is at 0,0, which is the hotspot later
// given to the board's pointer.
Image Pointer() {
  Image img(32, 32, Rgb(255, 0, 255));
  for (int i = 0; i < 16; ++i) img.fill(Rect{0, i, 16 - i, 1}, Rgb(255, 200, 0));
  return img;
}

// A label used as a button: white centred text on a coloured box.
Label& AddButton(Form& form, const char* name, Rect r, Pixel back, const char* caption) {
  auto& b = form.add<Label>(name);
  b.setBounds(r.x, r.y, r.w, r.h);
  // Without turning transparency off, the back colour set next would not show behind the caption.
  b.setTransparent(false);
  b.setBackColor(back);
  b.setForeColor(Rgb(255, 255, 255));
  b.setAlignment(platform::gdi::TextAlign::Center);
  b.setCaption(caption);
  return b;
}

// Clicking Valider copies the text box into answer and hides the form; main reads answer once
// showModal returns.
class Dialog : public Form {
 public:
  Dialog() : Form("Message", 300, 300) {
    setPicture(Image(300, 300, Rgb(235, 225, 200)));
    auto& text = add<Label>("labMess");
    text.setBounds(32, 54, 238, 70);
    text.setFont(FontFromPoints(12, true));
    text.setCaption("Vous pouvez sauver votre partie,\r\ndonnez-lui un nom.");
    box = &add<TextBox>("txtReponse");
    box->setBounds(24, 133, 251, 29);
    box->setText("Joueur");
    auto& ok = AddButton(*this, "reponse0", Rect{100, 189, 180, 27}, Rgb(90, 140, 90), "Valider");
    ok.setFont(FontFromPoints(12, true));
    ok.setPointer(PointerKind::Hand);
    ok.onClick = [this] {
      answer = box->text();
      hide();
    };
  }
  // The click handler keeps this pointer so it can read the text when Valider is pressed.
  TextBox* box;
  // This stays empty unless Valider was clicked, so the main window then shows "Réponse : " with
  // nothing after it.
  std::string answer;
};

constexpr const char* kUsage =
    "usage: formsdemo [--quit-after SECONDS]\n"
    "Shows a small window with the forms runtime's pieces, on the display.\n"
    "  --quit-after SECONDS  closes it after that time\n"
    "  --help                this text\n";

}  // namespace

int main(int argc, char** argv) {
  // Zero means the window never closes by itself, because the stop timer stays disabled.
  double quitAfter = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The option needs a value after it; atof turns a non-number into 0, which disables the stop.
    // Any other argument prints the usage and exits with 2.
    if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
      quitAfter = std::atof(argv[++i]);
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }

  // A window nobody can see is no use: without a display it ends with the reason on stderr.
  if (!Application::Init(Application::Mode::Sdl)) return 1;
  Form main("Quillomorph", 600, 600);
  main.setPicture(Backdrop(600, 600));
  main.setIcon(Pointer());
  main.keyPreview = true;

  auto& strip = main.add<ImageBox>("imgMove");
  strip.setBounds(0, 0, 601, 22);
  strip.setPointer(PointerKind::SizeAll);
  int startX = 0, startY = 0;
  // The grab point is stored in strip coordinates. Moving the window by the pointer's offset from
  // it keeps the grab point under the pointer, because the strip moves with the window. For
  // example, a grab at 100,10 and a move to 130,12 shifts the window 30 right and 2 down.
  strip.onMouseDown = [&](const MouseEvent& e) { startX = int(e.x), startY = int(e.y); };
  strip.onMouseMove = [&](const MouseEvent& e) {
    if (e.button & kLeftButton)
      main.moveTo(main.screenX() + int(e.x) - startX, main.screenY() + int(e.y) - startY);
  };

  auto& title = main.add<Label>("labTitre");
  title.setBounds(40, 60, 520, 60);
  title.setFont(FontFromPoints(20, true));
  title.setForeColor(Rgb(255, 255, 255));
  title.setAlignment(platform::gdi::TextAlign::Center);
  title.setCaption("Quillomorph — démo des fenêtres");

  auto& clock = main.add<Label>("labTemps");
  clock.setBounds(36, 140, 80, 24);
  clock.setFont(FontFromPoints(14.25, true));
  clock.setForeColor(Rgb(224, 224, 224));

  auto& keys = main.add<Label>("labTouches");
  keys.setBounds(36, 180, 520, 24);
  keys.setFont(FontFromPoints(11.25, false));
  keys.setForeColor(Rgb(255, 255, 200));
  keys.setCaption("Touches : (aucune)");
  // The caption shows the key code, plus " + Ctrl" when kCtrlMask is set in the shift state.
  main.onKeyDown = [&](int k, int s) {
    keys.setCaption("Touches : " + std::to_string(k) + (s & kCtrlMask ? " + Ctrl" : ""));
  };

  auto& board = main.add<PictureBox>("pctEcran");
  board.setBounds(128, 230, 240, 180);
  board.image().fill(Rect{0, 0, 240, 180}, Rgb(250, 250, 250));
  board.setCustomPointer(Pointer(), 0, 0);
  board.onMouseDown = [&](const MouseEvent& e) {
    // The square spans x - 4 to x + 4, so it is 9 pixels wide and centred on the click. refresh
    // then shows the changed image.
    board.image().fill(Rect{int(e.x) - 4, int(e.y) - 4, 9, 9}, Rgb(200, 30, 40));
    board.refresh();
  };

  auto& ask = AddButton(main, "reponse", Rect{400, 230, 160, 30}, Rgb(60, 60, 60), "Dialogue...");
  ask.setToolTip("le catalogue Velmorane Voredavoredu");
  auto& result = main.add<Label>("labReponse");
  result.setBounds(400, 270, 180, 60);
  result.setForeColor(Rgb(255, 255, 255));
  // The dialog is local to the click. showModal blocks until it hides, so answer is complete when
  // it is read.
  ask.onClick = [&] {
    Dialog d;
    d.showModal();
    result.setCaption("Réponse : " + d.answer);
  };

  auto& quit = AddButton(main, "quitter", Rect{400, 540, 160, 30}, Rgb(160, 40, 40), "Quitter");
  quit.onClick = [] { Application::Quit(); };

  int seconds = 0;
  Timer tick(1000);
  // The caption counts the seconds since start as " 1", " 2" and so on.
  tick.onTimer = [&] { clock.setCaption(" " + std::to_string(++seconds)); };
  tick.setEnabled(true);
  // The delay is truncated to whole milliseconds; for example, 2.5 seconds becomes 2500.
  Timer stop(int(quitAfter * 1000));
  stop.onTimer = [] { Application::Quit(); };
  stop.setEnabled(quitAfter > 0);

  main.show();
  // Run returns after Application::Quit, called either by the Quitter button or by the stop timer.
  Application::Run();
  Application::Shutdown();
  return 0;
}
