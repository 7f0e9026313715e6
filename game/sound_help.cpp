// The game's sounds (through the utility control) and its help page (through the shell).
#include "game/modBase.h"
#include "platform/paths/paths.h"
#include "platform/shell/shell.h"

namespace modBase {

// Without the control the game runs silent, but pending events still run once, so that the
// game's flow does not depend on whether the control is installed.
void PlayGameSound(const std::string& name) {
  const std::string path = AppFolder + name;
  if (Quorvel) {
    if (Quorvel->FichierWAVE() != path) Quorvel->SetFichierWAVE(path);
    Quorvel->SetAction(7);  // stop the sound that is playing
  }
  DoEvents();
  // Pending events may have closed the main window and its control.
  if (Quorvel) Quorvel->SetAction(6);  // play
}

void OpenHelpPage() {
  namespace shell = platform::shell;
  std::string page = platform::paths::ToNative(AppFolder + "aidequillomorph\\aide.htm");
  std::string program;
  if (shell::FindExecutable(page, "", &program) <= 32) return;
  // The page's path is the program's one argument, blanks and all.
  if (shell::ShellExecute("open", program, page, "", shell::SW_SHOWNORMAL) <= 32)
    shell::MessageBox("Impossible d'ouvrir :\r\n" + page, "Quillomorph",
                      shell::MB_OK | shell::MB_ICONEXCLAMATION);
}

}  // namespace modBase
