// The game's late-bound calls into the utility control, through IDispatch by DISPID.
#pragma once

#include <memory>
#include <string>

namespace platform::forms {
class Form;
}

namespace quillo {

class QuorvelClient {
 public:
  // Places the control on `form` through a control site, at a position and size in the form's
  // client area, shown or not, and loads it: its window exists from here to the client's end,
  // which unloads it. Null when the control is not registered or cannot be created (the game
  // then runs silent).
  static std::unique_ptr<QuorvelClient> Create(platform::forms::Form& form, int x, int y,
                                               int width, int height, bool visible);
  virtual ~QuorvelClient() = default;

  virtual std::string FichierWAVE() = 0;            // DISPID 5, property get
  virtual void SetFichierWAVE(const std::string&) = 0;  // DISPID 5, property put
  virtual void SetAction(short code) = 0;           // DISPID 1, property put (16-bit)
  virtual bool OuvreAideHTML(const std::string& path) = 0;  // DISPID 24, method
};

}  // namespace quillo
