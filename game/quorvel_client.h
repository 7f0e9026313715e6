// The game's late-bound calls into the utility control, through IDispatch by DISPID.
#pragma once

#include <memory>
#include <string>

namespace platform::forms {
class Form;
}

namespace quillo {

// Why the control could not be created.
enum class QuorvelFailure {
  None,
  NotRegistered,       // the registry holds no library for its class
  RegistryUnreadable,  // the registry cannot be read (not a database, damaged, no permission)
  NotLoaded,           // registered, but its library cannot be loaded or make the control
};

// What the player is told of a failure, in the message window's words; "" for None.
std::string QuorvelFailureNotice(QuorvelFailure failure);

class QuorvelClient {
 public:
  // Places the control on `form` through a control site, at a position and size in the form's
  // client area, shown or not, and loads it: its window exists from here to the client's end,
  // which unloads it. Null when the control is not registered or cannot be created (the game
  // then runs silent), with the reason in *failure when given.
  static std::unique_ptr<QuorvelClient> Create(platform::forms::Form& form, int x, int y,
                                               int width, int height, bool visible,
                                               QuorvelFailure* failure = nullptr);
  virtual ~QuorvelClient() = default;

  virtual std::string FichierWAVE() = 0;            // DISPID 5, property get
  virtual void SetFichierWAVE(const std::string&) = 0;  // DISPID 5, property put
  virtual void SetAction(short code) = 0;           // DISPID 1, property put (16-bit)
  virtual bool OuvreAideHTML(const std::string& path) = 0;  // DISPID 24, method
};

}  // namespace quillo
