// SetDateFile through IDispatch: its checks in order, the date window of a 32-bit calendar
// time, local time with daylight saving, and a write failure as an automation error.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "tests/control_methods/methods_fixture.h"

using namespace methodstest;

namespace {

// Fixture: each test starts from drive_c/dates/fiche.txt, which holds "x" and has both its times
// at 1234567890, with the zone set to UTC.
class SetDateFile : public ::testing::Test, public ControlHost {
 protected:
  void SetUp() override {
    // Saves TZ so that TearDown can put it back, or unset it when it was absent; hadTz_ keeps an
    // empty TZ apart from a missing one.
    if (const char* tz = std::getenv("TZ")) oldTz_ = tz, hadTz_ = true;
    // With UTC0, local time is UTC, so expected stamps are plain epoch seconds: 2001-09-12
    // 08:46:30 is 1000284390.
    Zone("UTC0");
    folder_ = testsupport::g_testPrefix.path + "drive_c/dates/";
    std::filesystem::create_directories(folder_);
    file_ = folder_ + "fiche.txt";
    std::ofstream(file_) << "x";
    Stamp(file_, 1234567890);
  }
  void TearDown() override {
    // Gives back the owner rights that the read-only test takes from the file.
    std::filesystem::permissions(file_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    // tzset makes the C library read TZ again; without it, localtime would keep the zone of the
    // test.
    tzset();
  }
  static void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }
  static void Stamp(const std::string& path, std::time_t t) {
    // Sets the access and modification times both to t, in whole seconds.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  static std::time_t Modified(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mtime;
  }
  // SetDateFile(name, year, day, month, hour, minute, second) as a Boolean (1, 0; -1 on error).
  int Set(const std::string& name, int year, int day, int month, int hour = 12, int minute = 0,
          int second = 0) {
    // The date goes as year, day, month: Set(f, 2001, 12, 9) means 12 September 2001.
    return CallBool(quorvel::dispidSetDateFile,
                    {Str(name), I2(year), I2(day), I2(month), I2(hour), I2(minute), I2(second)});
  }

  std::string folder_, file_, oldTz_;
  bool hadTz_ = false;
};

}  // namespace

// Only the modification time may change; the access time, the mode and the contents stay as they
// were.
TEST_F(SetDateFile, SetsTheLastWriteTimeAndKeepsTheAccessTime) {
  struct stat before {};
  ASSERT_EQ(stat(file_.c_str(), &before), 0);
  EXPECT_EQ(Set(file_, 2001, 12, 9, 8, 46, 30), 1);
  EXPECT_EQ(Modified(file_), 1000284390);  // 2001-09-12 08:46:30 UTC
  struct stat after {};
  ASSERT_EQ(stat(file_.c_str(), &after), 0);
  EXPECT_EQ(after.st_atime, before.st_atime);
  EXPECT_EQ(after.st_mode, before.st_mode);
  std::ifstream in(file_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");

  // A Windows-style name on drive C:, and a folder, which has a date too.
  EXPECT_EQ(Set("C:\\dates\\FICHE.txt", 2001, 1, 1), 0);  // names keep their letter case
  EXPECT_EQ(Set("c:\\dates\\fiche.txt", 2010, 2, 1, 3, 4, 5), 1);
  // Day 2, month 1: 2010-01-02 03:04:05 UTC is 1262401445.
  EXPECT_EQ(Modified(file_), 1262401445);
}

TEST_F(SetDateFile, RefusesEachValueOutsideItsRangeAndTouchesNothing) {
  struct Case {
    int year, day, month, hour, minute, second;
  } refused[] = {
      {1900, 1, 6, 12, 0, 0}, {2500, 1, 6, 12, 0, 0}, {2000, 1, 0, 12, 0, 0},
      {2000, 1, 13, 12, 0, 0}, {2000, 0, 6, 12, 0, 0}, {2000, 32, 6, 12, 0, 0},
      {2000, 1, 6, 24, 0, 0},  {2000, 1, 6, -1, 0, 0}, {2000, 1, 6, 12, 60, 0},
      {2000, 1, 6, 12, -1, 0}, {2000, 1, 6, 12, 0, 60}, {2000, 1, 6, 12, 0, -1},
      {-32768, 1, 6, 12, 0, 0},
  };
  // Each case puts a single field out of range; the refusal must leave the SetUp stamp in place.
  for (const Case& c : refused) {
    EXPECT_EQ(Set(file_, c.year, c.day, c.month, c.hour, c.minute, c.second), 0)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second;
    EXPECT_EQ(Modified(file_), 1234567890);
  }
}

// The window runs from 1970-01-01 00:00:00 to 2038-01-19 03:14:07, which is 2^31-1. Days past a
// month's end carry over: 31 April 2021 10:00 becomes 1 May, 1619863200.
TEST_F(SetDateFile, HoldsToTheDateWindowOfA32BitCalendarTime) {
  struct Case {
    int year, day, month, hour, minute, second;
    int result;
    std::time_t stamp;  // when set
  } cases[] = {
      {1969, 31, 12, 23, 59, 59, 0, 0},
      {1901, 1, 1, 0, 0, 0, 0, 0},
      {1970, 1, 1, 0, 0, 0, 1, 0},  // the first second
      {1970, 1, 1, 0, 0, 1, 1, 1},
      {2038, 19, 1, 3, 14, 7, 1, 2147483647},
      {2038, 19, 1, 3, 14, 8, 0, 0},
      {2038, 20, 1, 0, 0, 0, 0, 0},
      {2499, 31, 12, 23, 59, 59, 0, 0},
      {2021, 31, 4, 10, 0, 0, 1, 1619863200},  // 31 April runs into 1 May
      {2024, 30, 2, 0, 0, 0, 1, 1709251200},   // 30 February 2024 is 1 March
  };
  for (const Case& c : cases) {
    // Stamps the file again on each pass, so a refused case is compared with 1234567890 and not
    // with the time an earlier case set.
    Stamp(file_, 1234567890);
    EXPECT_EQ(Set(file_, c.year, c.day, c.month, c.hour, c.minute, c.second), c.result)
        << c.year << "-" << c.month << "-" << c.day;
    EXPECT_EQ(Modified(file_), c.result ? c.stamp : 1234567890) << c.year << "-" << c.month;
  }
}

TEST_F(SetDateFile, TakesTheDateAsLocalTimeWithDaylightSaving) {
  // UTC+1, and UTC+2 from the last Sunday of March to the last Sunday of October at 03:00.
  Zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 12:00 summer time on 15 July is 10:00 UTC, which is 1594807200.
  EXPECT_EQ(Set(file_, 2020, 15, 7, 12, 0, 0), 1);
  EXPECT_EQ(Modified(file_), 1594807200);  // 10:00 UTC in summer
  EXPECT_EQ(Set(file_, 2020, 15, 1, 12, 0, 0), 1);
  EXPECT_EQ(Modified(file_), 1579086000);  // 11:00 UTC in winter
  // Midnight at the start of 1970 in Paris was still 1969 in UTC.
  EXPECT_EQ(Set(file_, 1970, 1, 1, 0, 30, 0), 0);
  // 01:00 local time on 1 January 1970 is exactly stamp 0.
  EXPECT_EQ(Set(file_, 1970, 1, 1, 1, 0, 0), 1);
  EXPECT_EQ(Modified(file_), 0);
}

TEST_F(SetDateFile, AMissingFileFailsBeforeAnyOtherCheck) {
  // An absent file, an absent drive-C name, an empty name and a path through a missing folder.
  for (const std::string& name : {folder_ + "absent.txt", std::string("c:\\dates\\absent.txt"),
                                  std::string(""), folder_ + "absent/fiche.txt"}) {
    EXPECT_EQ(Set(name, 2000, 1, 6), 0) << name;
    // Even with every field out of range the answer is 0, and no file is made.
    EXPECT_EQ(Set(name, 1900, 0, 0, 99), 0) << name;
    EXPECT_FALSE(std::filesystem::exists(name)) << name;
  }
}

TEST_F(SetDateFile, AFileThatCannotBeWrittenGivesAnAutomationError) {
  // Makes the file read-only for everyone.
  std::filesystem::permissions(file_, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::group_read |
                                          std::filesystem::perms::others_read);
  // The file and its folder must each give DISP_E_EXCEPTION, a failing scode and a description
  // naming them, and leave the file's time alone.
  for (const std::string& name : {file_, folder_}) {
    Stamp(file_, 1234567890);
    EXCEPINFO info{};
    Variant result;
    EXPECT_EQ(Call(quorvel::dispidSetDateFile,
                   {Str(name), I2(2000), I2(1), I2(6), I2(12), I2(0), I2(0)}, result.get(), &info),
              DISP_E_EXCEPTION)
        << name;
    ASSERT_NE(info.bstrDescription, nullptr) << name;
    std::string description = Utf8FromBstr(info.bstrDescription);
    EXPECT_NE(description.find(name), std::string::npos) << description;
    EXPECT_TRUE(FAILED(info.scode));
    // The caller owns the EXCEPINFO strings and frees each one.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    EXPECT_EQ(Modified(file_), 1234567890);
  }
  // The checks still come first: a refused date is a plain FALSE.
  EXPECT_EQ(Set(file_, 1969, 1, 1), 0);
}
