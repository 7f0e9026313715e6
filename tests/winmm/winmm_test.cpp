// Wave output device, RIFF files, threads and synchronisation objects.
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/winmm/mmio.h"
#include "platform/winmm/waveout.h"

using namespace platform::winmm;
using namespace platform::kernel;

namespace {

// Shared between the callback, which runs on a device thread, and the test thread that polls it,
// so both vectors are read and written only under lock.
struct Completions {
    std::mutex lock;
    std::vector<WAVEHDR*> done;
    std::vector<std::thread::id> threads;
};

// Handles messages for devices opened with CALLBACK_FUNCTION. It ignores every message but
// WOM_DONE. For that one it records the finished header from p1 and the calling thread, in the
// Completions object whose address was passed as the instance value at open.
void Record(HWAVEOUT, unsigned message, uintptr_t instance, uintptr_t p1, uintptr_t) {
    if (message != WOM_DONE) return;
    auto* c = reinterpret_cast<Completions*>(instance);
    std::lock_guard<std::mutex> guard(c->lock);
    c->done.push_back(reinterpret_cast<WAVEHDR*>(p1));
    c->threads.push_back(std::this_thread::get_id());
}

// 16-bit PCM, so one frame is channels * 2 bytes. For example, 2 channels at 44100 Hz gives a
// block align of 4 and 176400 bytes per second.
WAVEFORMATEX Pcm16(uint16_t channels, uint32_t rate) {
    return WAVEFORMATEX{WAVE_FORMAT_PCM, channels, rate, rate * channels * 2u, static_cast<uint16_t>(channels * 2), 16, 0};
}

// Each parameterised test runs once per backend. TearDown switches back to Sdl so the later
// WaveOutSdl tests use it, and checks that the test closed every device it opened.
class WaveOut : public testing::TestWithParam<WaveOutBackend> {
protected:
    void SetUp() override { SetWaveOutBackend(GetParam()); }
    void TearDown() override {
        SetWaveOutBackend(WaveOutBackend::Sdl);
        EXPECT_EQ(OpenWaveOutDevices(), 0);
    }
};

TEST_P(WaveOut, BuffersPlayInOrderWithCallbacksOnTheDeviceThread) {
    Completions c;
    const WAVEFORMATEX f = Pcm16(2, 44100);
    HWAVEOUT dev = nullptr;
    ASSERT_EQ(WaveOutOpen(&dev, WAVE_MAPPER, &f, Record, reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // 441 frames of 4 bytes at 44100 Hz is 10 ms, so each header covers 1764 bytes of the shared
    // buffer.
    std::vector<char> data(3 * 4 * 441, 0);  // three 10 ms buffers
    WAVEHDR h[3] = {};
    for (int i = 0; i < 3; ++i) {
        h[i].lpData = data.data() + i * 4 * 441;
        h[i].dwBufferLength = 4 * 441;
        // A header must be prepared before it can be written.
        EXPECT_EQ(WaveOutWrite(dev, &h[i]), WAVERR_UNPREPARED);
        ASSERT_EQ(WaveOutPrepareHeader(dev, &h[i]), MMSYSERR_NOERROR);
        ASSERT_EQ(WaveOutWrite(dev, &h[i]), MMSYSERR_NOERROR);
    }
    // Waits up to about 3 s (300 polls of 10 ms) for all three completions.
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard<std::mutex> guard(c.lock);
            if (c.done.size() == 3) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> guard(c.lock);
        ASSERT_EQ(c.done.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.done[i], &h[i]);
            // The completion must come from the device's own thread, never from the caller's.
            EXPECT_NE(c.threads[i], std::this_thread::get_id());
            EXPECT_TRUE(h[i].dwFlags & WHDR_DONE);
        }
    }
    for (auto& hdr : h) EXPECT_EQ(WaveOutUnprepareHeader(dev, &hdr), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutClose(dev), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(Backends, WaveOut, testing::Values(WaveOutBackend::Instant, WaveOutBackend::Sdl));

TEST(WaveOutSdl, ResetReturnsQueuedBuffersBeforeItReturns) {
    Completions c;
    const WAVEFORMATEX f = Pcm16(1, 8000);
    HWAVEOUT dev = nullptr;
    ASSERT_EQ(WaveOutOpen(&dev, WAVE_MAPPER, &f, Record, reinterpret_cast<uintptr_t>(&c), CALLBACK_FUNCTION), MMSYSERR_NOERROR);
    // 64000 bytes of 8000 Hz mono 16-bit audio last four seconds. Both headers point at the same
    // bytes, so neither can finish during the test.
    std::vector<char> data(16000 * 4, 0);  // four seconds each
    WAVEHDR h[2] = {};
    for (auto& hdr : h) {
        hdr.lpData = data.data();
        hdr.dwBufferLength = static_cast<uint32_t>(data.size());
        WaveOutPrepareHeader(dev, &hdr);
        ASSERT_EQ(WaveOutWrite(dev, &hdr), MMSYSERR_NOERROR);
    }
    // While a buffer is still queued, both unprepare and close are refused.
    EXPECT_EQ(WaveOutUnprepareHeader(dev, &h[1]), WAVERR_STILLPLAYING);
    EXPECT_EQ(WaveOutClose(dev), WAVERR_STILLPLAYING);
    // Reset must deliver both WOM_DONE callbacks before it returns, which is why no polling
    // follows.
    EXPECT_EQ(WaveOutReset(dev), MMSYSERR_NOERROR);
    {
        std::lock_guard<std::mutex> guard(c.lock);
        EXPECT_EQ(c.done.size(), 2u);
    }
    EXPECT_EQ(WaveOutUnprepareHeader(dev, &h[1]), MMSYSERR_NOERROR);
    EXPECT_EQ(WaveOutClose(dev), MMSYSERR_NOERROR);
}

TEST(WaveOutSdl, FormatQueryOpensNothing) {
    WAVEFORMATEX f = Pcm16(2, 22050);
    // With WAVE_FORMAT_QUERY and a null handle, open only checks the format.
    EXPECT_EQ(WaveOutOpen(nullptr, WAVE_MAPPER, &f, nullptr, 0, WAVE_FORMAT_QUERY), MMSYSERR_NOERROR);
    EXPECT_EQ(OpenWaveOutDevices(), 0);
    f.wFormatTag = 3;
    EXPECT_EQ(WaveOutOpen(nullptr, WAVE_MAPPER, &f, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
    f = Pcm16(2, 22050);
    // A block align of 3 does not match 2 channels * 2 bytes, so the format is refused.
    f.nBlockAlign = 3;
    EXPECT_EQ(WaveOutOpen(nullptr, WAVE_MAPPER, &f, nullptr, 0, WAVE_FORMAT_QUERY), WAVERR_BADFORMAT);
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Mmio, WritesAndFindsChunks) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillo-mmio-XXXXXX").string();
    const std::string dir = ::mkdtemp(tmpl.data());
    const std::string path = dir + "/f.wav";
    {
        // Writes earlier contents so the test can show they survive until the new file is
        // complete.
        std::ofstream(path) << "old contents";
    }
    HMMIO w = MmioOpen(path.c_str(), MMIO_WRITE | MMIO_CREATE);
    ASSERT_NE(w, nullptr);
    MMCKINFO riff{}, junk{}, data{};
    riff.fccType = MakeFourCC('W', 'A', 'V', 'E');
    ASSERT_EQ(MmioCreateChunk(w, &riff, MMIO_CREATERIFF), MMSYSERR_NOERROR);
    junk.ckid = MakeFourCC('j', 'u', 'n', 'k');
    ASSERT_EQ(MmioCreateChunk(w, &junk, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(MmioWrite(w, "abc", 3), 3);  // odd: padded on the way out
    ASSERT_EQ(MmioAscend(w, &junk, 0), MMSYSERR_NOERROR);
    data.ckid = MakeFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioCreateChunk(w, &data, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(MmioWrite(w, "0123", 4), 4);
    ASSERT_EQ(MmioAscend(w, &data, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(MmioAscend(w, &riff, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(ReadAll(path), "old contents");  // replaced only when complete
    ASSERT_EQ(MmioClose(w), MMSYSERR_NOERROR);
    const std::string bytes = ReadAll(path);
    // 12 bytes of RIFF header and form type, plus 8 + 4 for junk (3 bytes padded to 4), plus 8 + 4
    // for data, makes 36 bytes.
    EXPECT_EQ(bytes.size(), 12u + 8 + 4 + 8 + 4);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // Only the low byte of the RIFF size is compared; the expected size is 36 - 8 = 28.
    EXPECT_EQ(static_cast<uint8_t>(bytes[4]), bytes.size() - 8);

    HMMIO r = MmioOpen(path.c_str(), MMIO_READ);
    ASSERT_NE(r, nullptr);
    MMCKINFO form{}, chunk{};
    form.fccType = MakeFourCC('W', 'A', 'V', 'E');
    // FINDRIFF finds the RIFF form with type WAVE. FINDCHUNK then searches only inside that form.
    ASSERT_EQ(MmioDescend(r, &form, nullptr, MMIO_FINDRIFF), MMSYSERR_NOERROR);
    chunk.ckid = MakeFourCC('d', 'a', 't', 'a');
    ASSERT_EQ(MmioDescend(r, &chunk, &form, MMIO_FINDCHUNK), MMSYSERR_NOERROR);
    EXPECT_EQ(chunk.cksize, 4u);
    char buf[4];
    EXPECT_EQ(MmioRead(r, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    MMCKINFO none{};
    none.ckid = MakeFourCC('f', 'm', 't', ' ');
    // Leaves the data chunk first, so the search for the 'fmt ' chunk, which this file does not
    // have, runs from the form's level.
    MmioAscend(r, &chunk, 0);
    EXPECT_EQ(MmioDescend(r, &none, &form, MMIO_FINDCHUNK), MMIOERR_CHUNKNOTFOUND);
    MmioClose(r);

    // A discarded write leaves the old file whole and no temporary behind.
    HMMIO d = MmioOpen(path.c_str(), MMIO_WRITE | MMIO_CREATE);
    MmioWrite(d, "partial", 7);
    MmioClose(d, MMIO_DISCARD);
    EXPECT_EQ(ReadAll(path), bytes);
    // Only f.wav may remain in the directory.
    EXPECT_EQ(std::system(("test $(ls " + dir + " | wc -l) -eq 1").c_str()), 0);
    std::system(("rm -rf " + dir).c_str());
}

// The owner may take the mutex twice and must release it twice; a third release fails. Another
// thread can neither take nor release it while it is held, and can take it once it is free.
TEST(Sync, MutexIsRecursiveAndOwned) {
    Mutex m;
    ASSERT_TRUE(m.Wait());
    ASSERT_TRUE(m.Wait(0));
    std::thread other([&] {
        EXPECT_FALSE(m.Wait(20));
        EXPECT_FALSE(m.Release());
    });
    other.join();
    EXPECT_TRUE(m.Release());
    EXPECT_TRUE(m.Release());
    EXPECT_FALSE(m.Release());
    std::thread again([&] {
        EXPECT_TRUE(m.Wait(1000));
        EXPECT_TRUE(m.Release());
    });
    again.join();
}

TEST(Sync, NamesAreSharedInsideTheProcess) {
    // a and b share one object by name, so b times out while a holds it; c has another name and is
    // free.
    Mutex a("quillo-test-m"), b("quillo-test-m"), c("other");
    ASSERT_TRUE(a.Wait());
    std::thread t([&] {
        EXPECT_FALSE(b.Wait(10));
        EXPECT_TRUE(c.Wait(10));
        c.Release();
    });
    t.join();
    a.Release();
    // s2 opens the existing semaphore, so its own 5 and 9 have no effect. After s1's release the
    // shared count is 0 + 1 = 1.
    Semaphore s1(0, 2, "quillo-test-s"), s2(5, 9, "quillo-test-s");
    EXPECT_TRUE(s1.Release());
    EXPECT_EQ(s2.Count(), 1);  // the second open shares the first's count and maximum
}

TEST(Sync, SemaphoreCountsUpToItsMaximum) {
    Semaphore s(0, 2);
    EXPECT_FALSE(s.Wait(10));
    // Fills the count to its maximum of 2. A further release would exceed it, so it fails and
    // still reports the previous count of 2.
    EXPECT_TRUE(s.Release(2));
    int previous = -1;
    EXPECT_FALSE(s.Release(1, &previous));
    EXPECT_EQ(previous, 2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(0));
    std::thread t([&] { s.Release(); });
    EXPECT_TRUE(s.Wait(5000));
    t.join();
}

TEST(Threads, WaitExitCodeAndDetachedEnd) {
    std::atomic<bool> go{false};
    // Spins until go is set, so the early Wait and Finished checks see the thread still running.
    auto t = std::make_unique<Thread>([&]() -> uint32_t {
        while (!go) Sleep(1);
        return 7;
    });
    t->SetPriority(ThreadPriority::AboveNormal);  // may be refused; must not fail otherwise
    EXPECT_FALSE(t->Wait(10));
    EXPECT_FALSE(t->Finished());
    go = true;
    EXPECT_TRUE(t->Wait(5000));
    EXPECT_EQ(t->ExitCode(), 7u);

    // A thread whose object goes away first runs on to its end.
    auto flag = std::make_shared<std::atomic<int>>(0);
    {
        // The flag is captured by shared_ptr, so it outlives the Thread object that is destroyed
        // at the end of this scope.
        Thread detached([flag]() -> uint32_t {
            Sleep(30);
            *flag = 1;
            return 0;
        });
    }
    // Polls for up to about 5 s for the detached thread to set the flag.
    for (int i = 0; i < 500 && *flag == 0; ++i) Sleep(10);
    EXPECT_EQ(*flag, 1);
}

}  // namespace
