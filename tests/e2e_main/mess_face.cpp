// mess_face OUT.png TEXT: the message window as the game draws it for a notice TEXT with the
// single answer "Fermer", saved as a PNG; the end-to-end tests compare the screen with it.
#include <cstdio>
#include <cstdlib>

#include "game/frmMess.h"
#include "game/modBase.h"
#include "platform/forms/forms.h"
#include "platform/gdi/image.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mess_face OUT.png TEXT\n");
    return 2;
  }
  using platform::forms::Application;
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  if (!Application::Init(Application::Mode::Headless)) return 1;
  bool saved = false;
  Application::SetModalHook([&](platform::forms::Form& f) {
    saved = platform::gdi::SavePng(f.composed(), argv[1]);
    f.hide();
  });
  modBase::ShowMessDialog(argv[2], "Fermer", "", "", false, "");
  Application::SetModalHook(nullptr);
  Application::Shutdown();
  if (!saved) std::fprintf(stderr, "mess_face: %s could not be written\n", argv[1]);
  return saved ? 0 : 1;
}
