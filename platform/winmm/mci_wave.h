// The "waveaudio" device's reading of WAV files, as a play reads them, without the audio output
// (for the fuzzer and the tests of the decoders).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/winmm/mci.h"
#include "platform/winmm/waveout.h"

namespace platform::winmm::mci {

// What the device's open finds in a WAV file.
struct WaveFileInfo {
  WAVEFORMATEX decoded{};   // the format of the decoded samples (PCM or float)
  std::uint64_t frames = 0;  // the length the device reports, in frames
};

// Opens the file as the device does, then decodes it whole as a play does, handing each piece
// of decoded samples (whole frames) to `samples`. Answers the open's error (MCIERR_*), or 0.
MCIERROR DecodeWaveFile(const std::string& path, WaveFileInfo* info,
                        const std::function<void(const char* data, std::size_t bytes)>& samples);

}  // namespace platform::winmm::mci
