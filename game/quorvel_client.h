// The game's late-bound calls into the utility control, through IDispatch by DISPID.
#pragma once

#include <memory>
#include <string>

namespace quillo {

class QuorvelClient {
 public:
  // Creates the control by its class through the component runtime; null when the control is
  // not registered or cannot be created (the game then runs silent).
  static std::unique_ptr<QuorvelClient> Create();
  virtual ~QuorvelClient() = default;

  virtual std::string FichierWAVE() = 0;            // DISPID 5, property get
  virtual void SetFichierWAVE(const std::string&) = 0;  // DISPID 5, property put
  virtual void SetAction(short code) = 0;           // DISPID 1, property put (16-bit)
  virtual bool OuvreAideHTML(const std::string& path) = 0;  // DISPID 24, method
};

}  // namespace quillo
