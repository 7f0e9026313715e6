// A property bag in memory that reads and writes a text a person can edit: one
// `name = value` per line, in the order the names were first written.
//
// A value is the rest of the line, blanks around it left out. A value that would not come
// back so (blanks at either end, a line end, a zero, or a double quote first) is written
// between double quotes, with \" \\ \n \r and \0 inside. Booleans are written True or False;
// every value is kept as text and converted to the type a reader asks for. Names are found
// without regard to letter case (ASCII), by a map whose hash is keyed anew in each process:
// reading and writing take time in proportion to the text, whatever its names. Lines end with
// LF, CR LF or CR; UTF-8 byte order marks at the start are skipped.
// Blank lines and lines starting with # or ; are comments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/objidl.h"
#include "platform/com/unknown_impl.h"

namespace platform::afx {

class CTextPropertyBag final
    : public com::UnknownImpl<com::IPropertyBag, com::IID_IPropertyBag> {
 public:
  CTextPropertyBag() = default;

  // Takes the values of a text; false, with the number of the first line that is no
  // `name = value` (from 1), when the text is not one. The bag keeps the values before it.
  bool Parse(const std::string& text, int* badLine = nullptr);
  // The values as text.
  std::string Text() const;
  std::size_t size() const { return values_.size(); }
  // The slots of the map looked at by every search so far, by Parse, Read and Write: the
  // measure of their work.
  std::uint64_t ProbeSteps() const { return index_.steps; }

  com::HRESULT Read(com::LPCOLESTR name, com::VARIANT* value, com::IErrorLog* log) override;
  com::HRESULT Write(com::LPCOLESTR name, com::VARIANT* value) override;

 private:
  using Values = std::vector<std::pair<std::string, std::string>>;  // UTF-8
  // The places of the values by name, without regard to letter case (ASCII): open addressing,
  // each slot a name's hash and its value's place + 1 (0: a free slot), at most half of them
  // used.
  struct Index {
    struct Slot {
      std::uint32_t hash = 0, place = 0;
    };
    std::vector<Slot> slots;
    mutable std::uint64_t steps = 0;  // slots looked at
    // The place of the name's value, or values.size() when it has none.
    std::size_t Find(const Values& values, std::string_view name) const;
    // Sets the value of the name, added at the end when it has none; false when the bag cannot
    // take one more name.
    bool Put(Values& values, std::string name, std::string value);
    void Place(const Slot& slot);  // in the first free slot from the hash's
  };
  std::string* Find(const std::string& name);
  Values values_;
  Index index_;
};

}  // namespace platform::afx
