// quillomorphd: the puzzle game.
#include "game/frmFond.h"
#include "platform/forms/forms.h"
#include "platform/kernel/instance.h"

int main() {
  // A second instance ends at once and silently, before any window exists.
  if (platform::kernel::PreviousInstanceRunning("quillomorphd")) return 0;
  // A game nobody can see is no use: without a display it ends with the reason on stderr.
  using platform::forms::Application;
  if (!Application::Init(Application::Mode::Sdl)) return 1;
  {
    frmFond form;
    form.Form_Load();
    form.show();
    // A game without its control runs silent: the player is told why, once the window is up.
    form.TellControlFailure();
    Application::Run();
  }
  Application::Shutdown();
  return 0;
}
