// A host that plays a sound with PlaySoundMP and ends at once, the play still running: the
// process must end cleanly, without a race between the play and the end of the process.
//   play_then_exit FOLDER wav|mp2 now|playing
// writes a 20 s silent sound of that kind into FOLDER (a file of its own, left for the caller to
// remove), starts it, and returns from main at once ("now") or as soon as the sound reaches
// the wave device ("playing"). Exit status 0; 2 for a wrong command line, 1 when the control
// fails or the sound does not reach the device.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "control/quorvel_guids.h"
#include "platform/com/com.h"
#include "platform/com/comptr.h"
#include "platform/com/oleauto.h"
#include "platform/winmm/waveout.h"

extern "C" platform::com::HRESULT DllGetClassObject(const platform::com::CLSID& clsid,
                                                    const platform::com::IID& iid, void** ppv);

using namespace platform::com;

namespace {

void Put32(std::vector<char>& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
}

// 8 kHz mono 16-bit PCM.
std::vector<char> SilentWave() {
  const std::uint32_t data = 20 * 16000;
  std::vector<char> b;
  for (std::uint32_t v : {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16u, 0x00010001u, 8000u, 16000u,
                          0x00100002u, 0x61746164u, data})
    Put32(b, v);
  b.resize(b.size() + data, 0);
  return b;
}

// MPEG-1 Layer II, 48 kHz mono at 32 kbit/s: 800 frames of 96 bytes.
std::vector<char> SilentMpeg() {
  std::vector<char> b;
  for (int i = 0; i < 800; ++i) {
    const char frame[96] = {char(0xFF), char(0xFD), char(0x14), char(0xC0)};
    b.insert(b.end(), frame, frame + sizeof frame);
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[2], "wav") != 0 && std::strcmp(argv[2], "mp2") != 0) ||
      (std::strcmp(argv[3], "now") != 0 && std::strcmp(argv[3], "playing") != 0)) {
    std::fputs("usage: play_then_exit FOLDER wav|mp2 now|playing\n", stderr);
    return 2;
  }
  const bool wave = std::strcmp(argv[2], "wav") == 0;
  const std::string path = std::string(argv[1]) + "/sound-" + std::to_string(::getpid()) + (wave ? ".wav" : ".mp2");
  {
    const std::vector<char> bytes = wave ? SilentWave() : SilentMpeg();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }

  ComPtr<IClassFactory> factory;
  ComPtr<IDispatch> control;
  if (DllGetClassObject(quorvel::CLSID_Quorvel, IID_IClassFactory, factory.put_void()) != S_OK ||
      factory->CreateInstance(nullptr, IID_IDispatch, control.put_void()) != S_OK) {
    std::fputs("play_then_exit: no control\n", stderr);
    return 1;
  }
  VARIANT name = MakeVariantString(path);
  DISPPARAMS params{&name, nullptr, 1, 0};
  Variant result;
  const HRESULT hr =
      control->Invoke(quorvel::dispidPlaySoundMP, GUID_NULL, 0, DISPATCH_METHOD, &params, result.get(), nullptr, nullptr);
  VariantClear(&name);
  if (hr != S_OK) {
    std::fputs("play_then_exit: PlaySoundMP failed\n", stderr);
    return 1;
  }
  if (std::strcmp(argv[3], "playing") == 0) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (platform::winmm::OpenWaveOutDevices() == 0) {
      if (std::chrono::steady_clock::now() > limit) {
        std::fputs("play_then_exit: the sound never reached the wave device\n", stderr);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return 0;
}
