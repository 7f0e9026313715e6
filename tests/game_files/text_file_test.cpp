#include "game/text_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tf = quillo::textfile;

namespace {

std::vector<std::string> AllFields(const std::string& bytes) {
  tf::Reader reader(bytes);
  std::vector<std::string> out;
  std::string f;
  while (reader.Field(f)) out.push_back(f);
  return out;
}

TEST(TextFile, WritesQuotedStringsAndBareNumbers) {
  EXPECT_EQ(tf::QuotedLine("JOUEUR"), "\"JOUEUR\"\r\n");
  EXPECT_EQ(tf::QuotedLine("say \"hi\""), "\"say \"\"hi\"\"\"\r\n");
  EXPECT_EQ(tf::QuotedLine(""), "\"\"\r\n");
  EXPECT_EQ(tf::NumberLine(3725), "3725\r\n");
  EXPECT_EQ(tf::FormatNumber(0), "0");
  EXPECT_EQ(tf::FormatNumber(-0.0), "0");
  EXPECT_EQ(tf::FormatNumber(-2), "-2");
  EXPECT_EQ(tf::FormatNumber(12.5), "12.5");
  EXPECT_EQ(tf::FormatNumber(356400), "356400");
  EXPECT_EQ(tf::FormatNumber(std::nan("")), "0");
}

TEST(TextFile, ReadsFieldsAsWritten) {
  EXPECT_EQ(AllFields("\"A\"\r\n12\r\n\"B\"\"C\"\r\n"),
            (std::vector<std::string>{"A", "12", "B\"C"}));
  // Bare fields end at a comma or a line end and lose their outer blanks; LF alone ends a line.
  EXPECT_EQ(AllFields("  7 , 8\n\"x\" junk,9"), (std::vector<std::string>{"7", "8", "x", "9"}));
  // An empty line is an empty field; a last line without its line end still counts.
  EXPECT_EQ(AllFields("1\r\n\r\n2"), (std::vector<std::string>{"1", "", "2"}));
  // An unclosed quote ends at its line end and does not swallow the next lines.
  EXPECT_EQ(AllFields("\"abc\r\n5\r\n"), (std::vector<std::string>{"abc", "5"}));
  EXPECT_EQ(AllFields("\"\"\r\n\"\"\"\"\r\n"), (std::vector<std::string>{"", "\""}));
  EXPECT_TRUE(AllFields("").empty());
  EXPECT_TRUE(AllFields("   ").empty());
}

TEST(TextFile, ReadsNumbersByTheNumericRules) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"007", 7},      {"00003725", 3725}, {"12abc", 12},  {"abc", 0},     {"", 0},
      {"-3.5x", -3.5}, {" 1 2", 12},       {"1e3", 1000},  {"2D2", 200},   {"1e", 1},
      {"1e+", 1},      {".5", 0.5},        {"1.2.3", 1.2}, {"+4", 4},      {"-", 0},
      {"1e999", 0},    {"9" "99999999999999999999999", 1e24},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(tf::Val(c.text), c.value) << c.text;
}

TEST(TextFile, RoundsToInt32HalvesToEven) {
  EXPECT_EQ(tf::ToInt32(2.5), 2);
  EXPECT_EQ(tf::ToInt32(3.5), 4);
  EXPECT_EQ(tf::ToInt32(-2.5), -2);
  EXPECT_EQ(tf::ToInt32(12.4), 12);
  EXPECT_EQ(tf::ToInt32(1e12), INT_MAX);
  EXPECT_EQ(tf::ToInt32(-1e12), INT_MIN);
  EXPECT_EQ(tf::ToInt32(std::nan("")), 0);
}

TEST(TextFile, CountsCharactersNotBytes) {
  auto chars = tf::Characters("Éa\xFFz\xC3");
  ASSERT_EQ(chars.size(), 5u);
  EXPECT_EQ(chars[0], "É");
  EXPECT_EQ(tf::Join(chars, 0, 2), "Éa");
  EXPECT_EQ(tf::Join(chars, 3, 10), "z\xC3");
  EXPECT_EQ(tf::Trim("  a b  "), "a b");
  EXPECT_EQ(tf::Trim("   "), "");
  EXPECT_EQ(tf::UpperCase("zoé à ÿ-1"), "ZOÉ À ÿ-1");
}

TEST(TextFile, NamesFromWindowsAreReadInItsWesternCodePage) {
  const struct {
    std::string bytes, text;
  } cases[] = {
      {"ÉLODIE", "ÉLODIE"},                // well-formed UTF-8 stays as it is
      {"\xC9LODIE", "ÉLODIE"},             // a byte that starts no UTF-8 sequence
      {"Zo\xEB \x80\x9C\x9F", "Zoë €œŸ"},  // 0x80-0x9F are not Latin-1
      {"\xC3\xA9\xE9", "Ã©é"},             // one stray byte: the whole text is Windows-1252
      {"a\x81", "a\xC2\x81"},              // a byte Windows-1252 leaves undefined stands for itself
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tf::DecodeText(c.bytes), c.text) << c.bytes;
  EXPECT_TRUE(tf::Printable("ÉLODIE D'ARC \"1\""));
  EXPECT_TRUE(tf::Printable(""));
  for (const char* bad : {"a\tb", "a\x7F", "a\xC2\x81", "\xC9LODIE"})
    EXPECT_FALSE(tf::Printable(bad)) << bad;
}

TEST(TextFile, LinesOfOneField) {
  std::string f;
  EXPECT_TRUE(tf::LineField("\"A \"\"B\"\"\"", f));
  EXPECT_EQ(f, "A \"B\"");
  EXPECT_TRUE(tf::LineField(" 12 ", f));
  EXPECT_EQ(f, "12");
  EXPECT_TRUE(tf::LineField("", f));
  EXPECT_EQ(f, "");
  EXPECT_FALSE(tf::LineField("4,5", f));
  EXPECT_FALSE(tf::LineField("\"A\",\"B\"", f));
  // Only what QuotedLine writes.
  EXPECT_TRUE(tf::QuotedLineText("\"A \"\"B\"\"\"", f));
  EXPECT_EQ(f, "A \"B\"");
  EXPECT_TRUE(tf::QuotedLineText("\"\"", f));
  EXPECT_EQ(f, "");
  for (const char* other : {"A", "\"A", "\"A\" ", " \"A\"", "\"A\"B\"", "\"A\",\"B\"", ""})
    EXPECT_FALSE(tf::QuotedLineText(other, f)) << other;
}

TEST(TextFile, PrintableTextMakesNamesThatReadBack) {
  const struct {
    std::string text, printable;
  } cases[] = {
      {"JEAN\tDUPONT", "JEAN DUPONT"},        // each control character becomes a blank
      {"A\r\nB\x7F", "A  B "},
      {"ZO\xC3\x89\xC2\x85\xC2\x9F", "ZOÉ  "},  // C1 controls too
      {"\xC9LODIE\x81", "ÉLODIE "},            // not UTF-8: Windows-1252, 0x81 a control
      {"JEAN \"JD\"", "JEAN \"JD\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(tf::PrintableText(c.text), c.printable) << c.text;
  // Whatever it is given, the line written of it reads back as that text.
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  for (const std::string& text : {all, all.substr(0, 128), std::string("\"\",\"\t")}) {
    const std::string printable = tf::PrintableText(text);
    EXPECT_TRUE(tf::Printable(printable));
    const std::string line = tf::QuotedLine(printable);
    std::string back;
    EXPECT_TRUE(tf::QuotedLineText(tf::DecodeText(line.substr(0, line.size() - 2)), back));
    EXPECT_EQ(back, printable);
  }
}

class KeepBesideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillo_keep_XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl + "/";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(KeepBesideTest, KeepsEachContentOnceAndNeverReplacesACopy) {
  const std::string f = dir_ + "f.dat";
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));  // nothing there, nothing kept
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
  Put(f, "one");
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));  // the same file again
  // A rewrite replaces the file; its copy keeps the old bytes.
  ASSERT_TRUE(tf::WriteFile(f, "two"));
  EXPECT_EQ(Get(dir_ + "f.dat.old"), "one");
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));
  EXPECT_EQ(Get(dir_ + "f.dat.old.2"), "two");
  // Equal bytes in a file of its own are kept already.
  Put(dir_ + "f.dat.old.3", "three");
  ASSERT_TRUE(tf::WriteFile(f, "three"));
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));
  ASSERT_TRUE(tf::WriteFile(f, "four"));
  EXPECT_TRUE(tf::KeepBeside(f, ".old"));
  EXPECT_EQ(Get(dir_ + "f.dat.old"), "one");
  EXPECT_EQ(Get(dir_ + "f.dat.old.2"), "two");
  EXPECT_EQ(Get(dir_ + "f.dat.old.3"), "three");
  EXPECT_EQ(Get(dir_ + "f.dat.old.4"), "four");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 5);
}

class ReadLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() / "quillo_lines_XXXXXX").string();
    int fd = ::mkstemp(path_.data());
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  void TearDown() override { std::filesystem::remove(path_); }
  // The lines of `bytes`, at most maxLines, as "text" or "text~" when cut; "+" after them when
  // the file holds more.
  std::vector<std::string> Lines(const std::string& bytes, std::size_t maxLines) {
    std::ofstream(path_, std::ios::binary) << bytes;
    std::vector<tf::TextLine> lines;
    bool more = false;
    EXPECT_EQ(tf::ReadLines(path_, maxLines, lines, &more), tf::ReadStatus::Ok);
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text + (l.cut ? "~" : ""));
    if (more) out.push_back("+");
    return out;
  }
  std::string path_;
};

TEST_F(ReadLinesTest, SplitsAtEveryLineEndAndSaysWhatIsLeft) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Lines("a\r\nb\nc\rd", 9), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(Lines("a\r\n\r\n", 9), (V{"a", ""}));
  EXPECT_EQ(Lines("", 9), V{});
  // The LF of a CR LF that ends the last line asked for is not more.
  EXPECT_EQ(Lines("a\r\nb\r\n", 2), (V{"a", "b"}));
  EXPECT_EQ(Lines("a\r\nb\r\n\r\n", 2), (V{"a", "b", "+"}));
  EXPECT_EQ(Lines("a\r\nb\r\nc", 2), (V{"a", "b", "+"}));
  EXPECT_EQ(Lines("a\r\nb", 1), (V{"a", "+"}));
  // A line up to twice the kept length is whole; a longer one keeps its start and end.
  const std::string whole = "<" + std::string(2 * tf::kLineKeep - 2, 'x') + ">";
  EXPECT_EQ(Lines(whole + "\r\n1", 9), (V{whole, "1"}));
  EXPECT_EQ(Lines("<" + std::string(3 << 20, 'x') + ">\r\n1", 9), (V{whole + "~", "1"}));
}

TEST_F(ReadLinesTest, WhatIsNoRegularFileIsMissing) {
  std::vector<tf::TextLine> lines;
  EXPECT_EQ(tf::ReadLines(path_ + ".none", 9, lines), tf::ReadStatus::Missing);
  EXPECT_EQ(tf::ReadLines(std::filesystem::temp_directory_path().string(), 9, lines),
            tf::ReadStatus::Missing);
}

}  // namespace
