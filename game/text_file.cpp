/*
 * Implements the game's sequential text files. Writers build quoted and bare number lines. Reader
 * takes them apart field by field, and ReadLines splits a file into lines with bounded memory per
 * line; LineField and QuotedLineText run a Reader over one such line. The file also decodes and
 * cleans text, rewrites files through WriteFile after a Writable check, and keeps backups through
 * KeepBeside, which tries a hard link, then CopyToNewFile, and reuses a copy that SameBytes finds
 * equal.
 */
#include "game/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/com/oleauto.h"
#include "platform/paths/codepage.h"
#include "platform/paths/paths.h"

namespace quillo::textfile {

std::string QuotedLine(std::string_view text) {
  std::string line = "\"";
  for (char c : text) {
    // Each quote is doubled, so a"b becomes "a""b" followed by CR LF.
    if (c == '"') line += '"';
    line += c;
  }
  line += "\"\r\n";
  return line;
}

std::string FormatNumber(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  // Whole values under 1e15 print exactly as digits; the rest take 15 significant digits, e.g. 0.1
  // gives "0.1" and 1e20 gives "1E+20".
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", value);
  } else {
    std::snprintf(buf, sizeof buf, "%.15G", value);
  }
  // -0.0 passes the whole-number test and %.0f prints "-0", which is written as "0".
  return std::string_view(buf) == "-0" ? std::string("0") : std::string(buf);
}

std::string NumberLine(double value) { return FormatNumber(value) + "\r\n"; }

void Reader::SkipLineEnd() {
  if (pos_ < data_.size() && data_[pos_] == '\r') ++pos_;
  if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
}

bool Reader::Field(std::string& out) {
  out.clear();
  const std::size_t n = data_.size();
  while (pos_ < n && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  if (pos_ >= n) return false;
  const auto lineEnd = [&](std::size_t i) { return data_[i] == '\r' || data_[i] == '\n'; };

  if (data_[pos_] == '"') {
    ++pos_;
    while (pos_ < n && !lineEnd(pos_)) {
      char c = data_[pos_++];
      if (c != '"') {
        out += c;
      } else if (pos_ < n && data_[pos_] == '"') {
        out += '"';
        ++pos_;
      } else {
        // A single quote closes the field; "a""b" reads as a"b.
        break;
      }
    }
    // Whatever follows the closing quote up to the separator is not part of the field.
    while (pos_ < n && !lineEnd(pos_) && data_[pos_] != ',') ++pos_;
  } else {
    while (pos_ < n && !lineEnd(pos_) && data_[pos_] != ',') out += data_[pos_++];
    std::size_t end = out.find_last_not_of(" \t");
    // A field of blanks only becomes empty, because find_last_not_of gives npos.
    out.erase(end == std::string::npos ? 0 : end + 1);
  }
  // A comma keeps the next field on the same line; otherwise the line end is consumed so the next
  // call starts on the next line.
  if (pos_ < n && data_[pos_] == ',') {
    ++pos_;
  } else {
    SkipLineEnd();
  }
  return true;
}

namespace {

// One line as kept: all of it, or its first and last kLineKeep bytes.
class LineBuffer {
 public:
  void Add(char c) {
    ++length_;
    // The first kLineKeep bytes go to head_ and the next kLineKeep to tail_; after that each byte
    // overwrites the oldest tail byte at tailStart_.
    if (head_.size() < kLineKeep) {
      head_ += c;
      return;
    }
    if (tail_.size() < kLineKeep) {
      tail_ += c;
    } else {
      tail_[tailStart_] = c;  // a ring of the last kLineKeep bytes
      tailStart_ = (tailStart_ + 1) % kLineKeep;
    }
  }
  bool Empty() const { return length_ == 0; }
  // The line as kept; then empty again.
  TextLine Take() {
    // A line of at most 2 × kLineKeep bytes fits whole in head_ and tail_ without wrapping, so
    // tailStart_ is 0 and nothing is cut.
    TextLine line{std::move(head_), length_ > 2 * kLineKeep};
    // The ring is unrolled oldest first: tail_ from tailStart_ to its end, then its start up to
    // tailStart_.
    line.text.append(tail_, tailStart_, std::string::npos);
    line.text.append(tail_, 0, tailStart_);
    head_.clear();
    tail_.clear();
    tailStart_ = 0;
    length_ = 0;
    return line;
  }

 private:
  std::string head_, tail_;
  std::size_t tailStart_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

ReadStatus ReadLines(const std::string& nativePath, std::size_t maxLines,
                     std::vector<TextLine>& lines, bool* more) {
  lines.clear();
  if (more) *more = false;
  // O_NONBLOCK keeps opening a pipe without a writer from hanging; fstat then turns any
  // non-regular file away.
  int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // Only a missing path reads as Missing; other errors, such as EACCES, are Failed.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ReadStatus::Missing;
  }
  LineBuffer line;
  bool lastWasCr = false, failed = false, full = false;
  char buf[65536];
  while (!full) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) {
      // A last line without a line end is kept; a file ending in a line end adds no empty line.
      if (!line.Empty()) lines.push_back(line.Take());
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      char c = buf[i];
      // lastWasCr survives between read chunks, so a CR LF split across two reads still ends one
      // line.
      if (c == '\n' && lastWasCr) {
        lastWasCr = false;  // CR LF ends one line
        continue;
      }
      // Checked after a CR LF's LF is skipped, so *more is set only when a byte starts a line
      // beyond maxLines.
      if (lines.size() == maxLines) {
        full = true;
        if (more) *more = true;
        break;
      }
      lastWasCr = c == '\r';
      if (c == '\r' || c == '\n')
        lines.push_back(line.Take());
      else
        line.Add(c);
    }
  }
  ::close(fd);
  // On Failed the lines read before the error stay in lines.
  return failed ? ReadStatus::Failed : ReadStatus::Ok;
}

bool LineField(std::string_view line, std::string& field) {
  Reader reader{std::string(line)};
  // A line of blanks gives an empty field; a second field found means a comma and more text follow
  // it.
  if (!reader.Field(field)) field.clear();
  std::string next;
  return !reader.Field(next);
}

bool QuotedLineText(std::string_view line, std::string& text) {
  // The parsed text must quote back to exactly the line, so bare text, blanks around the quotes or
  // anything after the closing quote make it false.
  return LineField(line, text) && QuotedLine(text) == std::string(line) + "\r\n";
}

std::string DecodeText(std::string_view bytes) { return platform::paths::TextAsUtf8(bytes); }

namespace {

// C0, DEL and C1: the characters that never stand in a name or a line the game writes.
bool ControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

bool Printable(std::string_view utf8) {
  std::size_t i = 0;
  char32_t c = 0;
  while (i < utf8.size()) {
    if (!platform::com::NextUtf8(utf8, &i, &c) || ControlCharacter(c)) return false;
  }
  return true;
}

std::string PrintableText(std::string_view text) {
  const std::string utf8 = DecodeText(text);  // well-formed
  std::string out;
  std::size_t i = 0, start = 0;
  char32_t c = 0;
  // Each character is copied as its own bytes from start to i; a control character such as a tab
  // becomes one blank.
  while (platform::com::NextUtf8(utf8, &i, &c)) {
    if (ControlCharacter(c))
      out += ' ';
    else
      out.append(utf8, start, i - start);
    start = i;
  }
  return out;
}

bool Writable(const std::string& nativePath) {
  struct stat st {};
  if (::stat(nativePath.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  // Only a missing file may be written; other stat errors, such as an unreadable folder, refuse
  // it.
  return errno == ENOENT;
}

bool WriteFile(const std::string& nativePath, const std::string& bytes) {
  return Writable(nativePath) && platform::paths::WriteFileAtomically(nativePath, bytes);
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, so the loop cannot spin forever.
    if (n <= 0) return false;
    bytes.remove_prefix(std::size_t(n));
  }
  return true;
}

namespace {

// Reads up to `size` bytes; fewer only at the end of the file. -1 on an error.
ssize_t ReadSome(int fd, char* p, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += std::size_t(n);
  }
  return ssize_t(done);
}

// Both paths hold the same bytes (or are one file).
bool SameBytes(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  // The same device and inode mean the two paths name one file.
  if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) return true;
  // Files of different sizes differ without being read.
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  int fa = ::open(a.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  int fb = ::open(b.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> bufA(65536), bufB(65536);
  while (same) {
    ssize_t na = ReadSome(fa, bufA.data(), bufA.size()), nb = ReadSome(fb, bufB.data(), bufB.size());
    // ReadSome fills whole buffers except at the end, so the two files' chunks line up; the loop
    // ends when both reach their end or on an error.
    same = na >= 0 && na == nb && std::equal(bufA.begin(), bufA.begin() + na, bufB.begin());
    if (na <= 0) break;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// Copies a regular file to a new file `to`; errno is EEXIST when `to` is there already.
bool CopyToNewFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    // EINVAL rather than EEXIST, so the caller does not go on to another name.
    errno = EINVAL;
    return false;
  }
  // O_EXCL never overwrites: a name that appeared meanwhile fails with EEXIST; the copy keeps the
  // source's read and write bits.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0666);
  if (out < 0) {
    // errno is saved because close may change it.
    const int e = errno;
    ::close(in);
    errno = e;
    return false;
  }
  std::vector<char> buf(65536);
  bool ok = true;
  for (;;) {
    ssize_t n = ReadSome(in, buf.data(), buf.size());
    if (n < 0 || !WriteAll(out, std::string_view(buf.data(), std::size_t(n)))) ok = false;
    if (n <= 0 || !ok) break;
  }
  // The data is flushed to disk before the copy counts as made, and a failing close also fails it.
  ok = ok && ::fsync(out) == 0;
  ok = ::close(out) == 0 && ok;
  ::close(in);
  if (!ok) {
    ::unlink(to.c_str());
    // A partial copy is removed, and EIO stops KeepBeside from taking the failure for a taken
    // name.
    errno = EIO;
  }
  return ok;
}

}  // namespace

bool KeepBeside(const std::string& nativePath, const std::string& suffix) {
  struct stat st {};
  // A path with nothing behind it has nothing to keep.
  if (::lstat(nativePath.c_str(), &st) != 0) return errno == ENOENT;
  for (int n = 1; n <= 999; ++n) {
    // With suffix ".bak" the names tried are x.bak, x.bak.2, x.bak.3 and so on up to x.bak.999.
    const std::string kept = nativePath + suffix + (n > 1 ? "." + std::to_string(n) : "");
    struct stat ks {};
    if (::lstat(kept.c_str(), &ks) == 0) {
      // A taken name holding other bytes is never replaced; the next number is tried.
      if (SameBytes(nativePath, kept)) return true;
      continue;
    }
    if (errno != ENOENT) return false;
    // A second name for the same bytes; a copy where the file system has no such names.
    if (::link(nativePath.c_str(), kept.c_str()) == 0) return true;
    // EEXIST here means the name appeared after the lstat above.
    if (errno == EEXIST) continue;
    if (CopyToNewFile(nativePath, kept)) return true;
    if (errno != EEXIST) return false;
  }
  // Every one of the 999 names is taken by other bytes.
  return false;
}

double Val(std::string_view text) {
  std::string clean;
  for (char c : text) {
    // Blanks are removed anywhere, so "1 2" reads as 12.
    if (c != ' ' && c != '\t' && c != '\n') clean += c;
  }
  std::string number;
  std::size_t i = 0;
  if (i < clean.size() && (clean[i] == '+' || clean[i] == '-')) number += clean[i++];
  bool digits = false, point = false;
  for (; i < clean.size(); ++i) {
    char c = clean[i];
    if (c >= '0' && c <= '9') {
      number += c;
      digits = true;
    } else if (c == '.' && !point) {
      number += c;
      point = true;
    } else {
      break;
    }
  }
  // Text without a digit, such as "-." or "abc", reads as 0.
  if (!digits) return 0;
  if (i < clean.size() && (clean[i] == 'E' || clean[i] == 'e' || clean[i] == 'D' ||
                           clean[i] == 'd')) {
    std::size_t j = i + 1;
    std::string exponent = "e";
    if (j < clean.size() && (clean[j] == '+' || clean[j] == '-')) exponent += clean[j++];
    bool expDigits = false;
    while (j < clean.size() && clean[j] >= '0' && clean[j] <= '9') {
      exponent += clean[j++];
      expDigits = true;
    }
    // A D exponent is rewritten as e for strtod; an exponent mark without digits is dropped, so
    // "12E" reads as 12.
    if (expDigits) number += exponent;
  }
  errno = 0;
  double v = std::strtod(number.c_str(), nullptr);
  // Overflow reads as 0, while an underflow keeps strtod's tiny result.
  if (errno == ERANGE && std::fabs(v) > 1) return 0;
  return std::isfinite(v) ? v : 0;
}

int ToInt32(double value) {
  if (!std::isfinite(value)) return 0;
  // Under the default rounding mode 2.5 gives 2 and -3.5 gives -4.
  double r = std::nearbyint(value);
  if (r >= double(INT_MAX)) return INT_MAX;
  if (r <= double(INT_MIN)) return INT_MIN;
  return int(r);
}

std::vector<std::string_view> Characters(std::string_view utf8) {
  std::vector<std::string_view> chars;
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The lead byte sets the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four; a stray
    // continuation byte or other byte stands alone.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > utf8.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      // When a following byte is not 10xxxxxx, only the lead byte is taken and the rest is
      // examined again.
      if ((static_cast<unsigned char>(utf8[i + k]) & 0xC0) != 0x80) {
        len = 1;
        break;
      }
    }
    chars.push_back(utf8.substr(i, len));
    i += len;
  }
  return chars;
}

std::string Join(const std::vector<std::string_view>& chars, std::size_t from,
                 std::size_t count) {
  std::string s;
  // A count past the end stops at the last character, and a start past the end gives an empty
  // string.
  for (std::size_t i = from; i < chars.size() && i - from < count; ++i) s += chars[i];
  return s;
}

std::string Trim(std::string_view text) {
  // Only spaces are trimmed; tabs stay.
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

std::string UpperCase(std::string_view utf8) {
  std::string s(utf8);
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 'a' && c <= 'z') {
      s[i] = char(c - 32);
    } else if (c == 0xC3 && i + 1 < s.size()) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // In UTF-8, à to þ are C3 A0 to C3 BE, and subtracting 0x20 gives À to Þ (é C3 A9 becomes É
      // C3 89); B7 is the division sign, left alone.
      if (d >= 0xA0 && d <= 0xBE && d != 0xB7) s[i + 1] = char(d - 0x20);
      // The second byte is skipped so it is never read as a letter on its own.
      ++i;
    }
  }
  return s;
}

}  // namespace quillo::textfile
