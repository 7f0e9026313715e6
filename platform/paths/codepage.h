// Text of files written on Windows: names and values in the Western code page, Windows-1252,
// beside files in UTF-8, the text of this platform.
#pragma once

#include <string>
#include <string_view>

namespace platform::paths {

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view bytes);

// The text as UTF-8: well-formed UTF-8 as it is, anything else byte by byte as Windows-1252
// (the five bytes it leaves undefined stand for U+0081, U+008D, U+008F, U+0090, U+009D).
std::string TextAsUtf8(std::string_view bytes);

// UTF-8 text in Windows-1252; false, out unchanged, when the text is not well-formed UTF-8 or
// holds a character that has no form there. What it writes can be well-formed UTF-8 of other
// text ("Ã©" gives the bytes of "é"): a reader by TextAsUtf8 then reads that other text.
bool Windows1252FromUtf8(std::string_view utf8, std::string* out);

}  // namespace platform::paths
