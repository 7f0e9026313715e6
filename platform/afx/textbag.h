// A property bag in memory that reads and writes a text a person can edit: one
// `name = value` per line, in the order the names were first written.
//
// A value is the rest of the line, blanks around it left out. A value that would not come
// back so (blanks at either end, a line end, a zero, or a double quote first) is written
// between double quotes, with \" \\ \n \r and \0 inside. Booleans are written True or False;
// every value is kept as text and converted to the type a reader asks for. Names are found
// without regard to letter case (ASCII), by a map: reading and writing take time in proportion
// to the text. Lines end with LF, CR LF or CR; a UTF-8 byte order mark at the start is skipped.
// Blank lines and lines starting with # or ; are comments.
#pragma once

#include <string>
#include <unordered_map>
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

  com::HRESULT Read(com::LPCOLESTR name, com::VARIANT* value, com::IErrorLog* log) override;
  com::HRESULT Write(com::LPCOLESTR name, com::VARIANT* value) override;

 private:
  using Values = std::vector<std::pair<std::string, std::string>>;  // UTF-8
  using Index = std::unordered_map<std::string, std::size_t>;        // lower-case name: place
  std::string* Find(const std::string& name);
  // Sets the value of the name, added at the end when the index lacks it.
  static void Put(Values& values, Index& index, std::string name, std::string value);
  Values values_;
  Index index_;
};

}  // namespace platform::afx
