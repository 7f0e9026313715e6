// quillomorphd: the puzzle game.
#include "game/frmFond.h"
#include "platform/forms/forms.h"
#include "platform/kernel/instance.h"

int main() {
  // A second instance ends at once and silently, before any window exists.
  if (platform::kernel::PreviousInstanceRunning("quillomorphd")) return 0;
  platform::forms::Application::Init();
  {
    frmFond form;
    form.Form_Load();
    form.show();
    platform::forms::Application::Run();
  }
  platform::forms::Application::Shutdown();
  return 0;
}
