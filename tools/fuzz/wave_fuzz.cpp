// libFuzzer target: the wave device's reading of WAV files on any bytes: the chunks, the format
// of every coding it takes and the decoders, as a play reads a file. A file the open takes
// decodes to exactly the frames its length says, in a format the output converts; float
// samples come out finite and within full scale.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci_wave.h"

namespace mm = platform::winmm;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("wave-fuzz", MFD_CLOEXEC);
  if (fd < 0) return 0;
  for (size_t off = 0; off < size;) {
    const ssize_t n = ::write(fd, data + off, size - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  mm::mci::WaveFileInfo info;
  std::uint64_t bytes = 0;
  const mm::MCIERROR e = mm::mci::DecodeWaveFile(path, &info, [&](const char* samples, std::size_t n) {
    const mm::WAVEFORMATEX& f = info.decoded;
    if (n == 0 || n % f.nBlockAlign != 0) std::abort();
    if (f.wFormatTag == mm::WAVE_FORMAT_IEEE_FLOAT)
      for (std::size_t at = 0; at + 4 <= n; at += 4) {
        float v;
        std::memcpy(&v, samples + at, 4);
        if (!std::isfinite(v) || std::fabs(v) > 1.0f) std::abort();
      }
    bytes += n;
  });
  ::close(fd);
  if (e != 0) {
    if (e != mm::MCIERR_INVALID_FILE && e != mm::MCIERR_WAVE_OUTPUTSUNSUITABLE) std::abort();
    return 0;
  }
  if (bytes / info.decoded.nBlockAlign != info.frames) std::abort();
  if (!mm::PcmConverter(info.decoded).ok()) std::abort();
  return 0;
}
