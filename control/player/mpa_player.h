// The sound-file player: start, stop, options and the decode thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/kernel/sync.h"
#include "platform/winmm/waveout.h"

class MpaBitstream;
class MpaFrameHeader;
class MpaLayer3Decoder;
class MpaPolyphaseSynthesis;
class MpaSampleSink;
class CWaveFilePlayer;

class MpaPlayerArgsBase {
public:
    virtual ~MpaPlayerArgsBase() = default;
};

// The player record. The library-wide one (g_mpaPlayerArgs) is what a command line's parse
// fills (mpaplay); each MPEG play of MpaPlayerStart runs on a record of its own with the
// default options, freed by whichever of the caller and the decode thread lets go of it last.
struct MpaPlayerArgs : MpaPlayerArgsBase {
    // Guards stop_requested and done.
    platform::kernel::Mutex* mutex = nullptr;
    bool stop_requested = false;
    bool done = false;
    MpaBitstream* stream = nullptr;
    MpaFrameHeader* header = nullptr;
    int channel_choice = 0;  // 0 both, 1 left, 2 right, 3 mixed into one
    bool has_output_scale = false;
    float output_scale = 32768.0f;
    platform::winmm::HWAVEOUT* wave_out = nullptr;
    int output_kind = 0;  // 0 (or 1) the wave device, 2 a WAV file
    char output_file_name[256] = {};
    bool raw_to_stdout = false;

    // The play's decoder objects, created and released by the decode loop.
    MpaPolyphaseSynthesis* filter1 = nullptr;
    MpaPolyphaseSynthesis* filter2 = nullptr;
    MpaSampleSink* sink = nullptr;
    MpaLayer3Decoder* layer3 = nullptr;
    // Descriptor of the raw output.
    int raw_descriptor = 1;
    // Sleep 1 ms after each frame (wave-device output only).
    bool pace = true;
    // When set, the input opened for the play stops reading once it is true.
    const std::atomic<bool>* stop_reading = nullptr;
};

extern MpaPlayerArgs g_mpaPlayerArgs;
extern char g_szMpaInputName[512];
extern platform::winmm::HWAVEOUT g_hMpaWaveOut;
extern CWaveFilePlayer* g_pWaveFilePlayer;

// Plays a file: ".wav" (any case) through the WAV player, anything else as an MPEG audio
// stream on a decode thread, with the default options. The path is always the file's name,
// also when it looks like an option ("-r", "-"). An empty path stops both; a missing file
// changes nothing.
// Returns at once whatever the file: only its existence is checked here, the file is
// opened, searched and read by the play's own thread. Always 0.
int32_t MpaPlayerStart(const char* path);
// Ends the running play and frees its input.
void MpaPlayerStop();
// 1 when an input stream is open and its first frame header read, else 0. The input "-" is
// the standard input.
int MpaParseCommandLine(int argc, const char* const* argv, MpaPlayerArgs* args);
// The parser's first half: the options into `args` and the input's name into
// g_szMpaInputName, without opening anything; after "--" every argument is an input name.
// 1 when the options hold and an input is named.
int MpaParseOptions(int argc, const char* const* argv, MpaPlayerArgs* args);
// The parser's second half: opens the named file (null: the standard input) as the record's
// stream and reads its first frame header. 0 after saying why not (nothing said once
// the record's stop_reading is set).
int MpaOpenInput(MpaPlayerArgs* args, const char* name);
uint32_t MpaPlayThreadEntry(MpaPlayerArgs* args);
// 0 after a stop request or at the end of the stream, 1 when no output is available.
// A sink already set in the record is used instead of the one the options choose.
int MpaDecodeLoop(MpaPlayerArgs* args);
void MpaReleaseDecoder(MpaPlayerArgs* args, bool stopping);

// True while a decode thread runs.
bool MpaPlayerRunning();
// Waits up to timeout_ms for the running play to end by itself; true when none runs.
bool MpaPlayerWaitIdle(uint32_t timeout_ms);
