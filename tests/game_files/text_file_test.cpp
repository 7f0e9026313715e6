#include "game/text_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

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

}  // namespace
