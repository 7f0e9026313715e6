// mpaplay: plays a sound file as the control's PlaySoundMP does: a ".wav" file through the WAV
// player, anything else decoded as MPEG audio; MPEG audio can also be written as raw PCM (-s)
// or as a WAV file (-p).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "file_extension.h"
#include "mpa_player.h"
#include "wave_file_player.h"

namespace {

constexpr const char* kUsage =
    "usage: mpaplay [options] [--] file\n"
    "Plays a sound file: a .wav file (any letter case) through the WAV player, any other file\n"
    "decoded as MPEG audio (Layers I to III). \"-\" reads MPEG audio from the standard input;\n"
    "after \"--\" an argument is the file even when it starts with '-'.\n"
    "Options (for MPEG audio; a WAV file plays as it is, on the sound device):\n"
    "  -c          filter checking: not supported, says so\n"
    "  -d          both channels mixed into one\n"
    "  -l          left channel only\n"
    "  -r          right channel only\n"
    "  -f scale    output scale (default 32768)\n"
    "  -p out.wav  write a WAV file instead of playing\n"
    "  -s          write raw 16-bit PCM to the standard output instead of playing\n"
    "  -v          accepted, no effect\n"
    "  -h, --help  this help\n";

// A command line that makes no sense: what is wrong, then the usage, on the standard error stream.
int BadUsage(const std::string& problem) {
    std::fprintf(stderr, "mpaplay: %s\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

// The input can be read: false after saying once why it cannot.
bool CanOpen(const char* path) {
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int error = fd < 0 ? errno : 0;
    struct stat info {};
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
    if (fd >= 0) ::close(fd);
    if (error == 0) return true;
    std::fprintf(stderr, "mpaplay: cannot open %s: %s\n", path, std::strerror(error));
    return false;
}

// Plays a WAV file through the player's own start, and waits for its end: at most as long
// as the file would last at 8000 bytes a second (the slowest PCM there is), and 10 s more.
int PlayWave(const char* path) {
    struct stat info {};
    ::stat(path, &info);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10 + info.st_size / 8000);
    MpaPlayerStart(path);
    if (!g_pWaveFilePlayer || !g_pWaveFilePlayer->WaitOpened()) {
        MpaPlayerStart("");
        std::fprintf(stderr, "mpaplay: cannot play %s: not a PCM WAV file, or no sound output\n", path);
        return 1;
    }
    while (!g_pWaveFilePlayer->done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool played = g_pWaveFilePlayer->done.load();
    MpaPlayerStart("");
    if (!played) std::fprintf(stderr, "mpaplay: the sound output did not finish playing %s\n", path);
    return played ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The options are checked here, so that each mistake is named; the player's own parser
    // then reads the same list.
    const char* file = nullptr;
    bool toFileOrPipe = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            if (arg.size() != 2 || std::strchr("cdlrfpsv", arg[1]) == nullptr)
                return BadUsage("unknown option '" + arg + "'");
            if (arg[1] == 'f' || arg[1] == 'p') {
                if (i + 1 >= argc) return BadUsage("option '" + arg + "' needs a value");
                ++i;
            }
            if (arg[1] == 'p' || arg[1] == 's') toFileOrPipe = true;
            continue;
        }
        if (file) return BadUsage("one file only: '" + std::string(file) + "' and '" + arg + "'");
        file = argv[i];
    }
    if (!file) return BadUsage("no file given");

    const bool standardInput = std::strcmp(file, "-") == 0;
    if (!standardInput && !CanOpen(file)) return 1;
    if (!standardInput && IsWaveFileName(file)) {
        if (toFileOrPipe)
            return BadUsage(std::string(file) + " is a WAV file: it plays on the sound device; "
                            "-p and -s write MPEG audio only");
        return PlayWave(file);
    }
    if (!MpaParseCommandLine(argc, argv, &g_mpaPlayerArgs)) return 1;
    return MpaDecodeLoop(&g_mpaPlayerArgs) == 0 ? 0 : 1;
}
