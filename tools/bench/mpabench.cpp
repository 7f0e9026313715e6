// mpabench FILE...: decodes each file with the player's decoders into a sink that
// discards, as fast as it can, and prints frames, seconds and times real time.
#include <chrono>
#include <cstdio>

#include "mpa_frame.h"
#include "mpa_player.h"
#include "mpa_sink.h"
#include "tools/bench/usage.h"

namespace {

// Counts committed frames into a caller's counter and sums every sample into a checksum; nothing
// is written anywhere.
class DiscardSink : public MpaSampleSink {
public:
    void PutSample(int, int16_t value) override { checksum += static_cast<uint16_t>(value); }
    void PutSamples(int, const int16_t* values) override {
        // PutSamples reads exactly 32 samples, so the decoder must hand it at least that many.
        for (int i = 0; i < 32; ++i) checksum += static_cast<uint16_t>(values[i]);
    }
    // `frames` must be set before decoding starts, or this dereferences null.
    void CommitFrame(int) override { ++*frames; }
    void RequestStop() override {}

    long* frames = nullptr;
    uint64_t checksum = 0;
};

}  // namespace

int main(int argc, char** argv) {
    constexpr char kUsage[] =
        "usage: mpabench FILE...\n"
        "Decodes each MPEG audio file as fast as it can into a sink that discards, and prints its\n"
        "frames, seconds of audio, seconds taken and times real time.\n";
    // Every argument must be a file name; any option other than a lone --help is refused with the
    // usage.
    const bool valid = argc >= 2 && !bench::AnyOption(argc, argv);
    if (const int status = bench::AnswerUsage(argc, argv, kUsage, valid); status >= 0) return status;
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        MpaPlayerArgs args;
        args.pace = false;
        g_szMpaInputName[0] = '\0';
        // A two-entry argument list makes the player's parser see this one file as if given alone.
        const char* list[2] = {"mpabench", argv[i]};
        // Timing starts before parsing, so the seconds include reading the header.
        const auto start = std::chrono::steady_clock::now();
        if (!MpaParseCommandLine(2, list, &args)) {
            std::fprintf(stderr, "%s: no MPEG audio frames\n", argv[i]);
            status = 1;
            continue;
        }
        const int samples_per_frame = args.header->SamplesPerFrame();
        const int rate = args.header->SampleRate();
        long frames = 0;
        auto* sink = new DiscardSink;
        sink->frames = &frames;
        args.sink = sink;
        MpaDecodeLoop(&args);  // frees the sink
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // With 1152 samples per frame at 44100 Hz, 100 frames give 115200 / 44100 ≈ 2.612 s of
        // audio.
        const double audio = static_cast<double>(frames) * samples_per_frame / rate;
        std::printf("%s: %ld frames, %.3f s audio, %.3f s, %.1fx real time\n", argv[i], frames, audio, seconds,
                    seconds > 0 ? audio / seconds : 0.0);
        // The loop frees only the sink; the stream and header parsed above stay ours to delete.
        delete args.stream;
        delete args.header;
    }
    return status;
}
