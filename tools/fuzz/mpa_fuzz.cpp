// libFuzzer target: the frame reader and the Layer I, II and III decoders on any bytes.
// The first byte chooses the channel choice; the rest is the stream.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "mpa_frame.h"
#include "mpa_player.h"
#include "mpa_sink.h"

namespace {

class DiscardSink : public MpaSampleSink {
public:
    void PutSample(int, int16_t value) override { sum += value; }
    void CommitFrame(int) override {}
    void RequestStop() override {}
    int64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int fd = ::memfd_create("mpa-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    size_t off = 1;
    while (off < size) {
        const ssize_t n = ::write(fd, data + off, size - off);
        if (n <= 0) break;
        off += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    MpaPlayerArgs args;
    args.pace = false;
    args.channel_choice = data[0] & 3;
    args.stream = new MpaBitstream(path.c_str());
    args.header = new MpaFrameHeader;
    if (args.header->Read(args.stream, nullptr)) {
        args.sink = new DiscardSink;
        MpaDecodeLoop(&args);
    }
    delete args.stream;
    delete args.header;
    ::close(fd);
    return 0;
}
