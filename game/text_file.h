// The game's sequential text files: one field per line, lines ended by CR LF, strings in
// double quotes (a quote inside is written twice), numbers bare; and the numeric reading of
// text (leading zeros allowed, reading stops at the first character that cannot continue the
// number, no number reads as 0).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillo::textfile {

// One field as a line of the file.
std::string QuotedLine(std::string_view text);
std::string NumberLine(double value);
// A number as written bare: "3725", "-2", "12.5"; whole numbers without a decimal point.
std::string FormatNumber(double value);

// Reads fields one after the other from the bytes of a file.
class Reader {
 public:
  explicit Reader(std::string bytes) : data_(std::move(bytes)) {}
  // The next field without its quotes; false when the data has no field left. A quoted field
  // ends at its closing quote (two quotes in a row are one quote of the text) or, unclosed, at
  // the line end; a bare field ends at a comma or at the line end and loses its outer blanks.
  bool Field(std::string& out);

 private:
  void SkipLineEnd();
  std::string data_;
  std::size_t pos_ = 0;
};

enum class ReadStatus { Ok, Missing, Failed };
// A line long enough to be no line the game writes is kept as its first and last kLineKeep
// bytes (what a field shows at its start and end).
inline constexpr std::size_t kLineKeep = 4096;
// One line of a file, without its line end.
struct TextLine {
  std::string text;
  bool cut = false;  // longer than 2 × kLineKeep bytes: text holds its start and end only
};
// Reads the lines of a file (CR LF, CR or LF end one), at most maxLines of them; a file of any
// size. *more tells whether the file holds anything after them. Opening never blocks: a path
// that is not a regular file (a pipe, a folder, a device) reads as Missing. Failed: the file
// exists but could not be read to the end of what was asked.
ReadStatus ReadLines(const std::string& nativePath, std::size_t maxLines,
                     std::vector<TextLine>& lines, bool* more = nullptr);
// The field of a line that holds one (a line without any holds an empty one); false when the
// line holds more than one.
bool LineField(std::string_view line, std::string& field);

// The text of a line as QuotedLine writes it, without the line end; false for any other line.
bool QuotedLineText(std::string_view line, std::string& text);

// Text of a file as UTF-8: well-formed UTF-8 as it is, anything else byte by byte as
// Windows-1252, the Western code page in which files written on Windows hold their names.
std::string DecodeText(std::string_view bytes);
// Well-formed UTF-8 without control characters (C0, DEL, C1).
bool Printable(std::string_view utf8);
// Text made Printable, as the game holds names and writes them: DecodeText, then each control
// character replaced by a blank.
std::string PrintableText(std::string_view text);

// Rewrites a file whole through a temporary file and a rename, keeping its permissions.
// Refused (false), leaving it as it is: a file without any write permission (read-only, as
// Windows' attribute), or a path that is there but is not a regular file.
bool WriteFile(const std::string& nativePath, const std::string& bytes);
// Writes all the bytes to fd, again after an interruption; false on an error.
bool WriteAll(int fd, std::string_view bytes);
// False when WriteFile refuses the path at once (see above); a missing file may be written.
bool Writable(const std::string& nativePath);
// Keeps what the path holds beside it, byte for byte, under the first free name of
// path + suffix, path + suffix + ".2", ".3" …; an earlier copy is never replaced. True also when
// the path holds nothing or a copy with the same bytes is there already.
bool KeepBeside(const std::string& nativePath, const std::string& suffix);

// The number at the start of the text: blanks, tabs and line feeds are skipped; a sign,
// digits, a decimal point and an exponent (E or D) are taken while they continue the number.
// No number, or one out of range, reads as 0.
double Val(std::string_view text);
// A number stored into a 32-bit integer: rounded to the nearest, halves to even, then clamped.
int ToInt32(double value);

// The characters of UTF-8 text, one element each (a byte that starts no valid sequence counts
// as one character), so that lengths and cuts count characters, never split one.
std::vector<std::string_view> Characters(std::string_view utf8);
std::string Join(const std::vector<std::string_view>& chars, std::size_t from, std::size_t count);

// Blanks (spaces) trimmed at both ends.
std::string Trim(std::string_view text);
// Capitals of the ASCII and accented Latin-1 letters (à-þ become À-Þ), as player names take.
std::string UpperCase(std::string_view utf8);

}  // namespace quillo::textfile
