#include "mpa_player.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "file_extension.h"
#include "mpa_frame.h"
#include "mpa_layer12.h"
#include "mpa_layer3.h"
#include "mpa_sink.h"
#include "mpa_synthesis.h"
#include "platform/kernel/thread.h"
#include "platform/winmm/audio_output.h"
#include "wave_file_player.h"

using platform::kernel::Mutex;
using platform::kernel::Thread;
using platform::kernel::ThreadPriority;

MpaPlayerArgs g_mpaPlayerArgs;
char g_szMpaInputName[512];
platform::winmm::HWAVEOUT g_hMpaWaveOut = nullptr;
CWaveFilePlayer* g_pWaveFilePlayer = nullptr;

namespace {

// One MPEG play: its record, input and device. Shared by the caller's side and the
// decode thread; whichever lets go last frees it, so a thread that outlives a stop
// never touches freed memory.
struct MpaPlay {
    MpaPlayerArgs args;
    platform::winmm::HWAVEOUT device = nullptr;
    std::string input;              // the file the play opens
    std::atomic<bool> stop{false};  // ends the reading of the input, a header search included

    ~MpaPlay() {
        MpaReleaseDecoder(&args, true);
        delete args.stream;
        delete args.header;
        delete args.mutex;
    }
};

// Frees the input of a failed parse left in the library's record.
void FreeParseLeftovers() {
    delete g_mpaPlayerArgs.stream;
    delete g_mpaPlayerArgs.header;
    delete g_mpaPlayerArgs.mutex;
    g_mpaPlayerArgs.stream = nullptr;
    g_mpaPlayerArgs.header = nullptr;
    g_mpaPlayerArgs.mutex = nullptr;
}

struct PlayerState {
    std::recursive_mutex lock;  // serialises start and stop
    std::shared_ptr<MpaPlay> play;
    std::unique_ptr<Thread> thread;  // the decode thread
    // Decode threads a stop gave up on: each ends at its next frame.
    std::vector<std::unique_ptr<Thread>> abandoned;
    // WAV players whose stop gave up on their thread (a read that does not return).
    std::vector<std::unique_ptr<CWaveFilePlayer>> abandoned_wave;

    // The sound output closes at the end of the process after this state is destroyed
    // (handlers run in the reverse order of their setting): the plays are stopped first.
    PlayerState() { platform::winmm::AudioOutputCloseAtExit(); }

    bool Running() const { return thread && !thread->Finished(); }

    // Ends the running decode thread; gives up waiting after 5 s and lets it end by
    // itself at its next frame. A thread still searching its input ends at its next read.
    void Stop() {
        if (thread && play) {
            thread->SetPriority(ThreadPriority::Highest);
            MpaPlayerArgs& args = play->args;
            args.mutex->Wait();
            if (!args.done) args.stop_requested = true;
            args.mutex->Release();
            // After the request: a decode loop whose reading ends now sees it.
            play->stop = true;
            if (!thread->Wait(5000)) abandoned.push_back(std::move(thread));
        }
        thread.reset();
        play.reset();
        std::erase_if(abandoned, [](const std::unique_ptr<Thread>& t) { return t->Finished(); });
    }

    // Stops the WAV play; waits for its thread as long as a stop of an MPEG play does.
    void StopWavePlayer() {
        std::erase_if(abandoned_wave, [](const std::unique_ptr<CWaveFilePlayer>& p) { return p->Stop(0); });
        if (!g_pWaveFilePlayer) return;
        std::unique_ptr<CWaveFilePlayer> player(g_pWaveFilePlayer);
        g_pWaveFilePlayer = nullptr;
        if (!player->Stop()) abandoned_wave.push_back(std::move(player));
    }

    // Frees what a play that ended by itself left behind.
    void FreeEnded() {
        if (Running()) return;
        thread.reset();
        play.reset();
    }

    ~PlayerState() {
        // The library or the process is going away: no play's thread may outlive its code,
        // nor play on once the sound output closes. A decode thread that a stop gave up on
        // is at most in a 10 s buffer wait before its next frame.
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (Running()) Stop();
        StopWavePlayer();
        for (auto& t : abandoned) t->Wait(15000);
        for (auto& p : abandoned_wave) p->Stop(15000);
    }
};

PlayerState& State() {
    static PlayerState state;
    return state;
}

}  // namespace

int32_t MpaPlayerStart(const char* path) {
    PlayerState& st = State();
    std::lock_guard<std::recursive_mutex> guard(st.lock);
    g_szMpaInputName[0] = '\0';
    if (!path || !*path) {
        if (st.Running()) st.Stop();
        st.FreeEnded();
        FreeParseLeftovers();
        st.StopWavePlayer();
        return 0;
    }
    if (::access(path, F_OK) != 0 || ::access(path, R_OK) != 0) return 0;
    // Only files are played: a pipe or a device (an endless /dev/zero) would hold the
    // caller's thread in the open or the header search for ever.
    struct stat info {};
    if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    st.StopWavePlayer();
    if (st.Running()) st.Stop();
    st.FreeEnded();
    FreeParseLeftovers();

    if (IsWaveFileName(path)) {
        g_pWaveFilePlayer = new CWaveFilePlayer;
        if (!g_pWaveFilePlayer->Play(path)) st.StopWavePlayer();
        return 0;
    }

    // The path is the file, whatever it looks like ("-r", "-"), and every play starts from the
    // default options: nothing a play sets carries into the next. The file is opened and
    // searched by the play's thread.
    auto play = std::make_shared<MpaPlay>();
    play->input = path;
    MpaPlayerArgs& a = play->args;
    a.stop_reading = &play->stop;
    a.wave_out = &play->device;
    a.stop_requested = false;
    a.mutex = new Mutex();  // private to this play
    a.done = false;
    try {
        st.thread = std::make_unique<Thread>([play]() -> uint32_t {
            // A failed open keeps its stream and header until the next call, as an ended play.
            if (!MpaOpenInput(&play->args, play->input.c_str()) || play->stop) return 0;
            return MpaPlayThreadEntry(&play->args);
        });
    } catch (const std::system_error&) {
        return 0;  // no thread to be had: nothing plays, the input is freed with the play
    }
    st.play = play;
    st.thread->SetPriority(ThreadPriority::AboveNormal);
    return 0;
}

void MpaPlayerStop() {
    PlayerState& st = State();
    std::lock_guard<std::recursive_mutex> guard(st.lock);
    if (st.Running()) st.Stop();
    st.FreeEnded();
    FreeParseLeftovers();
}

bool MpaPlayerRunning() {
    PlayerState& st = State();
    std::lock_guard<std::recursive_mutex> guard(st.lock);
    return st.Running();
}

bool MpaPlayerWaitIdle(uint32_t timeout_ms) {
    PlayerState& st = State();
    std::lock_guard<std::recursive_mutex> guard(st.lock);
    return !st.thread || st.thread->Wait(timeout_ms);
}

int MpaParseCommandLine(int argc, const char* const* argv, MpaPlayerArgs* args) {
    if (!MpaParseOptions(argc, argv, args)) return 0;
    return MpaOpenInput(args, std::strcmp(g_szMpaInputName, "-") == 0 ? nullptr : g_szMpaInputName);
}

int MpaParseOptions(int argc, const char* const* argv, MpaPlayerArgs* args) {
    args->raw_to_stdout = false;
    args->output_kind = 0;
    args->wave_out = &g_hMpaWaveOut;
    args->output_file_name[0] = '\0';
    if (argc < 2 || !argv || !argv[1]) return 0;
    if (std::strncmp(argv[1], "-h", 2) == 0) return 0;
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) return 0;
        if (!options_ended && std::strcmp(arg, "--") == 0) {
            options_ended = true;  // every later argument is an input name
        } else if (!options_ended && arg[0] == '-' && arg[1] != '\0') {
            switch (arg[1]) {
                case 'c': std::fprintf(stderr, "Sorry, this version does not support filter checking.\n\n"); break;
                case 'd': args->channel_choice = 3; break;
                case 'f':
                    if (i + 1 >= argc) {
                        std::fprintf(stderr, "please specify a new scalefactor after the -f option!\n");
                        return 0;
                    }
                    args->has_output_scale = true;
                    std::sscanf(argv[++i], "%f", &args->output_scale);
                    break;
                case 'l': args->channel_choice = 1; break;
                case 'p': {
                    if (i + 1 >= argc) {
                        std::fprintf(stderr, "please specify an output filename after the -p option!\n");
                        return 0;
                    }
                    const char* name = argv[++i];
                    while (*name && std::isspace(static_cast<unsigned char>(*name))) ++name;
                    size_t len = 0;
                    while (name[len] && !std::isspace(static_cast<unsigned char>(name[len]))) ++len;
                    if (len >= sizeof(args->output_file_name)) return 0;  // no room: refused
                    args->output_kind = 2;
                    // A blank argument leaves the name as it was (empty unless an earlier -p set
                    // it): the WAV file then fails to open, unless -s chooses the raw output.
                    if (len == 0) break;
                    std::memcpy(args->output_file_name, name, len);
                    args->output_file_name[len] = '\0';
                    break;
                }
                case 'r': args->channel_choice = 2; break;
                case 's': args->raw_to_stdout = true; break;
                case 'v': break;
                default: return 0;
            }
        } else {
            if (g_szMpaInputName[0] != '\0') return 0;
            if (std::strlen(arg) >= sizeof(g_szMpaInputName)) return 0;  // too long to hold: refused
            std::strcpy(g_szMpaInputName, arg);
        }
    }
    return g_szMpaInputName[0] != '\0' ? 1 : 0;
}

int MpaOpenInput(MpaPlayerArgs* args, const char* name) {
    delete args->stream;
    delete args->header;
    // The standard input is opened anew by its name, as it is (a pipe, a file or a terminal).
    args->stream = new MpaBitstream(name ? name : "/dev/stdin");
    args->stream->stop_reading = args->stop_reading;
    args->header = new MpaFrameHeader;
    if (args->header->Read(args->stream, nullptr)) return 1;
    if (!args->stop_reading || !args->stop_reading->load()) std::fprintf(stderr, "\nError : no header found!\n");
    return 0;
}

uint32_t MpaPlayThreadEntry(MpaPlayerArgs* args) {
    MpaDecodeLoop(args);
    return 0;
}

void MpaReleaseDecoder(MpaPlayerArgs* args, bool stopping) {
    if (stopping && args->sink) args->sink->RequestStop();
    delete args->sink;
    args->sink = nullptr;
    delete args->filter1;
    delete args->filter2;
    args->filter1 = nullptr;
    args->filter2 = nullptr;
    delete args->layer3;
    args->layer3 = nullptr;
}

namespace {

void Lock(MpaPlayerArgs* args) {
    if (args->mutex) args->mutex->Wait();
}
void Unlock(MpaPlayerArgs* args) {
    if (args->mutex) args->mutex->Release();
}

// End of the decode loop: the sink plays out what it holds, unless a stop was asked meanwhile
// (the stop also ends the reading, which ends the loop as the end of the stream would).
int Finish(MpaPlayerArgs* args, bool stopping, int result) {
    Lock(args);
    MpaReleaseDecoder(args, stopping || args->stop_requested);
    args->done = true;
    Unlock(args);
    return result;
}

}  // namespace

int MpaDecodeLoop(MpaPlayerArgs* args) {
    MpaFrameHeader* header = args->header;
    MpaBitstream* stream = args->stream;
    if (!header || !stream) return 1;
    const int first_mode = header->mode;
    const int channel_choice = first_mode == 3 ? 1 : args->channel_choice;
    const float scale = args->has_output_scale ? args->output_scale : 32768.0f;

    args->filter1 = new MpaPolyphaseSynthesis(0, scale);
    if (first_mode != 3 && channel_choice == 0) args->filter2 = new MpaPolyphaseSynthesis(1, scale);

    // A sink already in the record (a caller's own output) is used as it is.
    const bool wave_device = !args->sink && !args->raw_to_stdout && args->output_kind != 2;
    if (args->sink) {
    } else if (args->raw_to_stdout) {
        auto* raw = static_cast<MpaRawPcmSink*>(MpaCreateRawPcmSink(args));
        if (raw) raw->descriptor = args->raw_descriptor;
        args->sink = raw;
    } else if (args->output_kind == 2) {
        args->sink = MpaCreateWaveFileSink(args);
    } else {
        args->sink = MpaCreateWaveOutSink(args);
    }
    if (!args->sink) {
        MpaReleaseDecoder(args, false);
        return 1;
    }
    if (wave_device && !static_cast<MpaWaveOutSink*>(args->sink)->HasBuffers()) {
        delete args->sink;
        args->sink = nullptr;
        MpaReleaseDecoder(args, false);
        return 1;
    }
    if (args->sink->failed) return Finish(args, false, 1);

    int layer = header->layer;
    if (layer == 3)
        args->layer3 = new MpaLayer3Decoder(stream, header, args->filter1, args->filter2, args->sink, channel_choice);
    MpaFrameCrc* crc = header->protection_bit == 0 ? header->crc : nullptr;

    for (;;) {
        Lock(args);
        if (args->stop_requested) {
            MpaReleaseDecoder(args, true);
            Unlock(args);
            return 0;
        }
        Unlock(args);

        if (header->layer != layer) {
            if (header->layer == 3) {
                args->layer3 =
                    new MpaLayer3Decoder(stream, header, args->filter1, args->filter2, args->sink, channel_choice);
            } else if (layer == 3) {
                delete args->layer3;
                args->layer3 = nullptr;
            }
            layer = header->layer;
        }
        if (layer == 3)
            args->layer3->DecodeFrame();
        else
            MpaDecodeLayer12Frame(stream, header, crc, channel_choice, args->filter1, args->filter2, args->sink);
        if (args->sink->failed) return Finish(args, false, 1);

        if (args->pace && wave_device) platform::kernel::Sleep(1);
        if (!header->Read(stream, &crc)) break;
    }
    return Finish(args, false, 0);
}
