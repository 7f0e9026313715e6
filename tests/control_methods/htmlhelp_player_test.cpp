// OuvreAideHTML and OuvreAideHTMLEx with a stand-in viewer for compiled HTML files; PlaySoundMP
// handing over to the sound-file player; the three members without working behaviour.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "control/player/mpa_player.h"
#include "control/player/wave_file_player.h"
#include "tests/control_methods/methods_fixture.h"
#include "tests/htmlhelp/htmlhelp_fixture.h"

using namespace methodstest;

namespace {

class HtmlHelpMethods : public HtmlHelpDesktop, public ControlHost {
 protected:
  int Open(const std::string& name) { return CallBool(quorvel::dispidOuvreAideHTML, {Str(name)}); }
  int OpenEx(const std::string& name, const std::string& page) {
    return CallBool(quorvel::dispidOuvreAideHTMLEx, {Str(name), Str(page)});
  }
};

}  // namespace

TEST_F(HtmlHelpMethods, OpensAnExistingFileInItsViewer) {
  std::string catalogue = File("Mes jeux/catalogue.chm");
  EXPECT_EQ(Open(catalogue), 1);
  auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argument, catalogue);
  // Asked again while that viewer is open: TRUE, and no second viewer.
  EXPECT_EQ(Open(catalogue), 1);
  EXPECT_EQ(RunsAfterAPause(), 1u);
}

TEST_F(HtmlHelpMethods, OpensOnThePageGivenAndOnDriveC) {
  std::string aide = File("drive_c/aide/jeux.chm");
  EXPECT_EQ(OpenEx("C:\\aide\\jeux.chm", "jeu2.htm"), 1);
  auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argument, "file:" + aide + "#xchm:/jeu2.htm");
}

TEST_F(HtmlHelpMethods, AMissingFileOpensNothing) {
  File("drive_c/aide/jeux.chm");
  // A name ends at a zero inside the string, as ANSI text does.
  const std::string cut = std::string("c:\\aide\\absent.chm") + '\0' + "c:\\aide\\jeux.chm";
  for (const std::string& name : {prefix_.dir() + "/absent.chm", std::string("c:\\aide\\absent.chm"),
                                  std::string(""), std::string("c:\\aide\\jeux.chm::/jeu1.htm"),
                                  cut}) {
    EXPECT_EQ(Open(name), 0) << name;
    EXPECT_EQ(OpenEx(name, "jeu1.htm"), 0) << name;
  }
  EXPECT_EQ(RunsAfterAPause(), 0u);
}

TEST_F(HtmlHelpMethods, AFileNoViewerCanShowStillGivesTrue) {
  // No program for this type, and a folder: HTML Help shows nothing, the method says TRUE.
  std::string other = File("notes.quillo-inconnu");
  EXPECT_EQ(Open(other), 1);
  EXPECT_EQ(OpenEx(prefix_.dir(), "jeu1.htm"), 1);
  EXPECT_EQ(RunsAfterAPause(), 0u);
}

namespace {

class PlaySoundMP : public ::testing::Test, public ControlHost {
 protected:
  void TearDown() override { MpaPlayerStart(""); }
  // PlaySoundMP's result, a long; -1 when the call fails or answers another type.
  std::int32_t Play(const std::string& name) {
    Variant result;
    if (Call(quorvel::dispidPlaySoundMP, {Str(name)}, result.get()) != S_OK || result->vt != VT_I4)
      return -1;
    return result->lVal;
  }
  static std::string Write(const std::string& name, std::uint32_t header, std::size_t size) {
    std::string path = testsupport::g_testPrefix.path + name;
    std::ofstream out(path, std::ios::binary);
    std::vector<char> bytes(size, 0);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = char(header >> (24 - 8 * i));
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
  }
  // A mono 8 kHz, 16-bit PCM WAV file of silence, 20 s long.
  static std::string LongWave(const std::string& name) {
    const std::uint32_t data = 20 * 16000;
    std::string path = Write(name, 0x52494646, 44 + data);  // "RIFF"
    const std::uint32_t fields[] = {36 + data, 0x45564157, 0x20746D66, 16,  // size, "WAVE", "fmt "
                                    0x00010001, 8000,  16000, 0x00100002,   // PCM mono, rates, 16 bits
                                    0x61746164, data};                      // "data"
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4);
    for (std::uint32_t v : fields) f.write(reinterpret_cast<const char*>(&v), 4);
    return path;
  }
  // MPEG-1 Layer II, 48 kHz mono at 32 kbit/s: 800 frames of 96 bytes (silence), 19 s.
  static std::string LongMpeg(const std::string& name) {
    std::string path = testsupport::g_testPrefix.path + name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 800; ++i) {
      char frame[96] = {char(0xFF), char(0xFD), char(0x14), char(0xC0)};
      out.write(frame, sizeof frame);
    }
    return path;
  }
};

}  // namespace

TEST_F(PlaySoundMP, HandsEachFileToThePlayerAndAnswersZero) {
  std::string wave = LongWave("long.WAV");  // the extension in any letter case
  EXPECT_EQ(Play(wave), 0);
  ASSERT_NE(g_pWaveFilePlayer, nullptr);
  EXPECT_FALSE(MpaPlayerRunning());
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the library stays while a sound plays

  std::string mpeg = LongMpeg("long.mp2");
  EXPECT_EQ(Play(mpeg), 0);
  EXPECT_TRUE(MpaPlayerRunning());
  EXPECT_EQ(g_pWaveFilePlayer, nullptr);  // the WAV play was stopped first
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

  // A missing file changes nothing; the control's release stops nothing.
  EXPECT_EQ(Play(testsupport::g_testPrefix.path + "absent.mp3"), 0);
  EXPECT_TRUE(MpaPlayerRunning());
  ctrl.reset();
  EXPECT_TRUE(MpaPlayerRunning());

  // An empty name stops every play.
  ctrl = NewControl();
  EXPECT_EQ(Play(""), 0);
  EXPECT_FALSE(MpaPlayerRunning());
  EXPECT_EQ(g_pWaveFilePlayer, nullptr);
  ctrl.reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// A host that ends while its play goes on (just started, or on the device) ends cleanly,
// every time, with nothing said.
TEST(PlaySoundMPAtExit, AHostThatEndsDuringAPlayEndsCleanly) {
  const std::string folder = testsupport::MakeTempFolder("quillo-play-exit");
  const std::string err = folder + "err.txt";
  for (const char* kind : {"wav", "mp2"})
    for (const char* when : {"now", "playing"})
      for (int run = 0; run < 5; ++run) {
        const std::string command =
            std::string(PLAY_THEN_EXIT_PATH) + " " + folder + " " + kind + " " + when + " 2>" + err;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind << " " << when << ": " << status;
        std::ifstream in(err);
        const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(said, "") << kind << " " << when;
      }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST(MethodsWithoutBehaviour, AnswerFalseAndTouchNoFile) {
  ControlHost host;
  std::string source = testsupport::g_testPrefix.path + "image.bmp";
  std::string dest = testsupport::g_testPrefix.path + "image.jpg";
  std::ofstream(source) << "BM";
  for (DISPID id : {quorvel::dispidDibToJpeg, quorvel::dispidJpegToJpeg})
    for (std::int32_t quality : {75, 0, -1, 1000})
      EXPECT_EQ(host.CallBool(id, {ControlHost::Str(source), ControlHost::Str(dest),
                                   ControlHost::I4(quality)}),
                0)
          << id;
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_EQ(std::filesystem::file_size(source), 2u);
  for (std::int32_t port : {80, 0, -1, 65536})
    EXPECT_EQ(host.CallBool(quorvel::dispidZeqTestPort, {ControlHost::Str("localhost"),
                                                         ControlHost::I4(port)}),
              0);
}
