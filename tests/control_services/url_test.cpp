// Opening URLs: the scheme's handler, else the browser command registered for ".htm".
#include <gtest/gtest.h>

#include <cstring>

#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "tests/shell/shell_fixture.h"
#include "url.h"

using namespace platform::registry;
using testsupport::PrivateDesktop;
using V = std::vector<std::string>;

namespace {

// Each test starts from an empty HKEY_CLASSES_ROOT, because RegDeleteTreeA with a null subkey
// clears all subkeys and values of the root. desk supplies the recorder program whose arguments
// the tests check.
class Url : public ::testing::Test {
 protected:
  PrivateDesktop desk;
  void SetUp() override { RegDeleteTreeA(HKEY_CLASSES_ROOT, nullptr); }
  // Registers the browser command of ".htm" files.
  void Browser(const std::string& command) {
    // ".htm" names the class QuilloPage, whose shell\open\command default holds the browser
    // command. This is the chain the fallback follows when no scheme handler is found.
    ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, ".htm", "", "QuilloPage"), ERROR_SUCCESS);
    ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, "QuilloPage\\shell\\open\\command", "", command),
              ERROR_SUCCESS);
  }
  V Args() const { return desk.RecordedArgs(); }
};

// Stores the bytes as the REG_SZ default value exactly as given, with no zero added, so the tests
// can plant unterminated strings.
void SetDefault(const char* path, const std::string& bytes) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                           DWORD(bytes.size())),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

TEST_F(Url, ReadRegistryDefaultValueNeverReadsPastItsBuffer) {
  struct {
    std::string bytes;
    LONG rc;
    const char* text;
  } cases[] = {
      {std::string("QuilloPage\0", 11), ERROR_SUCCESS, "QuilloPage"},
      {std::string("a\0b", 3), ERROR_SUCCESS, "a"},
      {std::string(259, 'x'), ERROR_SUCCESS, nullptr},       // fits with its end added
      {std::string(259, 'x') + '\0', ERROR_SUCCESS, nullptr},
      {std::string(260, 'x'), ERROR_MORE_DATA, nullptr},     // fills it, no zero byte
      {std::string(1000, 'x'), ERROR_MORE_DATA, nullptr},
      {std::string(), ERROR_SUCCESS, ""},
  };
  // The cases show a buffer that holds 259 characters plus an end: 259 bytes without a zero still
  // succeed once the end is added, while 260 or more without a zero give ERROR_MORE_DATA.
  for (auto& c : cases) {
    SetDefault("QuilloDefaut", c.bytes);
    char out[kRegistryDefaultValueSize];
    // Filled with '#' so that a failed read can be seen to have left the buffer untouched.
    std::memset(out, '#', sizeof out);
    LONG rc = ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, "QuilloDefaut", out);
    EXPECT_EQ(rc, c.rc) << c.bytes.size();
    if (rc == ERROR_SUCCESS) {
      // A null text stands for the 259 'x' characters.
      std::string expect = c.text ? c.text : std::string(259, 'x');
      EXPECT_EQ(std::string(out), expect);
    } else {
      EXPECT_EQ(out[0], '#');  // untouched
    }
  }
  char out[kRegistryDefaultValueSize];
  // A missing key reports ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(ReadRegistryDefaultValue(HKEY_CLASSES_ROOT, "QuilloAbsent", out), ERROR_FILE_NOT_FOUND);
}

TEST_F(Url, TheSchemesHandlerOpensIt) {
  // The desktop entry runs the recorder with %u, and mimeapps.list makes it the handler for both
  // http and https, so the scheme-handler path is taken.
  PrivateDesktop::Entry(desk.Apps(), "web.desktop", desk.recorder() + " %u");
  PrivateDesktop::Write(desk.ConfigHome() + "mimeapps.list",
                        "[Default Applications]\nx-scheme-handler/https=web.desktop\n"
                        "x-scheme-handler/http=web.desktop\n");
  // Spaces, quotes, an ampersand and $(...) must reach the handler as one untouched argument.
  const std::string url = "https://quillomorph.fr/a b?x=\"1\"&y=$(z);--k";
  EXPECT_TRUE(OpenUrl(url, platform::shell::SW_SHOW));
  EXPECT_EQ(Args(), V{url});
  desk.ClearRecord();
  EXPECT_TRUE(OpenUrl("www.quillomorph.fr", platform::shell::SW_SHOW));
  EXPECT_EQ(Args(), V{"http://www.quillomorph.fr"});
}

TEST_F(Url, TheRegisteredBrowserGetsTheUrlAsOneArgument) {
  const std::string rec = desk.recorder();
  // Quotes, backslashes, a trailing backslash and a literal %1 inside the URL must still reach the
  // browser as a single argument in every command form.
  const std::string url = "quillo.fr/page d'aide \"1\" \\\" ; $(rm x) %1 \\";
  struct {
    std::string command;
    V args;
  } cases[] = {
      {"\"" + rec + "\" -osint -url \"%1\"", {"-osint", "-url", url}},
      {rec + " %1 -nohome", {url, "-nohome"}},
      {rec + " --url=%1", {"--url=" + url}},
      {"\"" + rec + "\" \"--url=%1\" \"a b\"", {"--url=" + url, "a b"}},
      {rec, {url}},  // no "%1": the URL comes last
      {rec + " -new-tab", {"-new-tab", url}},
      // Other placeholders as the Windows shell fills them: the URL, or nothing.
      {"\"" + rec + "\" \"%1\" %*", {url}},
      {rec + " -osint -url %L", {"-osint", "-url", url}},
      {rec + " %l %2 \"%3\" x%9y %*", {url, "xy"}},
      {rec + " %0", {url}},
      {rec + " %* -k", {"-k", url}},  // no file placeholder: the URL comes last
      {rec + " %% %x", {"%%", "%x", url}},
  };
  for (auto& c : cases) {
    // Each case re-registers the command and clears the record, so only that case's launch is
    // compared.
    Browser(c.command);
    desk.ClearRecord();
    EXPECT_TRUE(OpenUrl(url, platform::shell::SW_SHOW)) << c.command;
    EXPECT_EQ(Args(), c.args) << c.command;
  }
}

TEST_F(Url, TheFallbackRefusesWhatCouldBecomeAnOptionOrBreakTheLine) {
  Browser("\"" + desk.recorder() + "\" %1");
  const std::string refused[] = {
      "-remote evil", "--new-instance", "page\nsecond", "page\r", "a\tb", std::string("a\x7f"),
      std::string(500, 'p'),  // the command line would not fit in 520 bytes
      "",
  };
  // The refused URLs include one that starts with '-', ones with control characters, an over-long
  // one and an empty one. None may launch the browser.
  for (const std::string& url : refused)
    EXPECT_FALSE(OpenUrl(url, platform::shell::SW_SHOW)) << url.substr(0, 20);
  EXPECT_FALSE(desk.RecorderRan());
}

TEST_F(Url, NothingRegisteredOpensNothing) {
  EXPECT_FALSE(OpenUrl("quillo.fr", platform::shell::SW_SHOW));
  ASSERT_EQ(SetStringValue(HKEY_CLASSES_ROOT, ".htm", "", "QuilloPage"), ERROR_SUCCESS);
  EXPECT_FALSE(OpenUrl("quillo.fr", platform::shell::SW_SHOW));  // no command key
  Browser("");
  EXPECT_FALSE(OpenUrl("quillo.fr", platform::shell::SW_SHOW));
  Browser("no-such-browser-anywhere %1");
  EXPECT_FALSE(OpenUrl("quillo.fr", platform::shell::SW_SHOW));
  // A 260-character class name with no end does not fit the default-value buffer, so the lookup
  // fails before any command is read.
  SetDefault(".htm", std::string(260, 'c'));  // a class name with no end
  EXPECT_FALSE(OpenUrl("quillo.fr", platform::shell::SW_SHOW));
  EXPECT_FALSE(desk.RecorderRan());
}
