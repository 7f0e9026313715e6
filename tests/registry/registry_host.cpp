// A host of the control as the game is one: the control placed on a form by its class, from
// the registry of $QUILLOMORPH_PREFIX; then one change of the registry. Writes what happened
// on its standard output ("control: created" or "control: none", "write: <code>"); its
// standard error is left to what the platform has to say.
#include <cstdio>

#include "game/quorvel_client.h"
#include "platform/forms/forms.h"
#include "platform/registry/registry.h"

namespace reg = platform::registry;

int main() {
  platform::forms::Form form("Quillomorph", 600, 600);
  auto control = quillo::QuorvelClient::Create(form, 55, 557, 28, 28, false);
  std::printf("control: %s\n", control ? "created" : "none");
  control.reset();
  std::printf("write: %ld\n",
              long(reg::SetStringValue(reg::HKEY_CURRENT_USER, "Software\\Quillo", "Essai", "1")));
  return 0;
}
