// MIDI and WAVE playback through the registered control, placed on a form by the control site
// as a host places it, on the real multimedia command interface (SDL's dummy audio driver),
// with its events seen by a connected sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/afx/olecontrol.h"
#include "platform/afx/controlsite.h"
#include "platform/afx/propertypage.h"
#include "platform/forms/dialog.h"
#include "platform/forms/forms.h"
#include "platform/forms/window.h"
#include "platform/winmm/audio_output.h"
#include "platform/winmm/mci.h"
#include "tests/control/control_fixture.h"
#include "tests/winmm/audio_fixtures.h"

namespace {

using namespace controltest;
namespace afx = platform::afx;
namespace forms = platform::forms;
namespace mm = platform::winmm;
using Events = std::vector<std::string>;
using fixtures::PumpUntil;

// Records the control's events by name.
class EventLog final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == quorvel::DIID__DQuorvelEvents) {
      *ppv = static_cast<IDispatch*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    static const char* const names[] = {"?", "BoucleMIDI", "BoucleWAVE", "FinMIDI", "FinWAVE"};
    seen.push_back(id >= 1 && id <= 4 ? names[id] : "?");
    if (onEvent) onEvent();
    return S_OK;
  }
  Events seen;
  std::function<void()> onEvent;
};

class Playback : public ControlTest {
 protected:
  static void SetUpTestSuite() {
    ControlTest::SetUpTestSuite();
    forms::Application::Init(forms::Application::Mode::Headless);
    dir = testsupport::MakeTempFolder("quillo-playback");
    // A second at 44.1 kHz stereo, as the output.
    longWav = fixtures::WriteFile(dir, "long.wav", fixtures::Wav(16, 2, 44100, 44100, 3000));
    shortWav = fixtures::WriteFile(dir, "short.wav", fixtures::Wav(16, 1, 22050, 1100, 5000));
    damagedWav = fixtures::WriteFile(dir, "damaged.wav", "RIFF\x10\0\0\0WAVEjunkjunk");
    midi = fixtures::WriteFile(dir, "tune.mid", fixtures::Midi(120, 240));  // a quarter second
    damagedMidi = fixtures::WriteFile(dir, "damaged.mid", "MThd\0\0\0\6\0\0");
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  void SetUp() override {
    site = std::make_unique<afx::ControlSite>(form, quorvel::CLSID_Quorvel,
                                              afx::ControlSite::Placement{55, 557, 28, 28, false});
    ASSERT_EQ(site->Load(), S_OK);
    ctrl = ComPtr<IDispatch>(site->Dispatch());
    ComPtr<afx::IConnectionPointContainer> points;
    ASSERT_EQ(ctrl->QueryInterface(afx::IID_IConnectionPointContainer, points.put_void()), S_OK);
    ASSERT_EQ(points->FindConnectionPoint(quorvel::DIID__DQuorvelEvents, point.put()), S_OK);
    ASSERT_EQ(point->Advise(&events, &cookie), S_OK);
  }
  void TearDown() override {
    if (point) point->Unadvise(cookie);
    point.reset();
    ctrl.reset();
    site.reset();
    forms::Application::DoEvents();
    EXPECT_EQ(mm::MciOpenDevices(), 0);
  }

  afx::COleControl& Control() { return *Object(ctrl.get()); }
  // Whether the control's face is drawn (its memory DC exists).
  bool DrawsItsFace() {
    Control().InvalidateControl();
    const platform::gdi::Image& image = Control().GetControlImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) != platform::gdi::Rgb(255, 255, 255)) return true;
    return false;
  }
  // The type of an open device (MCI_DEVTYPE_*), 0 when it is not open.
  static unsigned DeviceType(unsigned id) {
    mm::MCI_GETDEVCAPS_PARMS p{};
    p.dwItem = mm::MCI_GETDEVCAPS_DEVICE_TYPE;
    return mm::mciSendCommand(id, mm::MCI_GETDEVCAPS, mm::MCI_GETDEVCAPS_ITEM,
                              reinterpret_cast<mm::DWORD_PTR>(&p)) == 0
               ? p.dwReturn
               : 0;
  }
  void SetWave(const std::string& path) { Put(quorvel::dispidFichierWAVE, MakeVariantString(path)); }
  void SetMidi(const std::string& path) { Put(quorvel::dispidFichierMIDI, MakeVariantString(path)); }
  void SetFlag(DISPID id, bool on) { Put(id, MakeVariantBool(on)); }
  bool Flag(DISPID id) { return Number(id) != 0; }
  // Milliseconds played by the WAVE device that the control holds alone (the lowest id).
  unsigned WavePosition() {
    mm::MCI_STATUS_PARMS p{};
    p.dwItem = mm::MCI_STATUS_POSITION;
    EXPECT_EQ(mm::MciOpenDevices(), 1);
    EXPECT_EQ(DeviceType(1), mm::MCI_DEVTYPE_WAVEFORM_AUDIO);
    EXPECT_EQ(mm::mciSendCommand(1, mm::MCI_STATUS, mm::MCI_STATUS_ITEM,
                                 reinterpret_cast<mm::DWORD_PTR>(&p)),
              0u);
    return unsigned(p.dwReturn);
  }
  static void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Lets events run for a while.
  static void Pump(int ms) {
    PumpUntil([] { return false; }, ms / 1000.0);
  }

  static inline std::string dir, longWav, shortWav, damagedWav, midi, damagedMidi;
  forms::Form form{"hôte", 600, 600};
  std::unique_ptr<afx::ControlSite> site;
  ComPtr<afx::IConnectionPoint> point;
  DWORD cookie = 0;
  EventLog events;
};

TEST_F(Playback, TheWindowIsMadeHiddenOnTheFormAndProbesBothDevices) {
  const platform::win::HWND h = site->Window();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h, Control().m_hWnd);
  EXPECT_FALSE(forms::IsWindowVisible(h));
  EXPECT_EQ(forms::WindowForm(h), &form);
  forms::WindowRect r;
  ASSERT_TRUE(forms::GetWindowRect(h, &r));
  EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{55, 557, 28, 28}));
  EXPECT_TRUE(Flag(quorvel::dispidExisteWAVE));
  EXPECT_TRUE(Flag(quorvel::dispidExisteMIDI));
  EXPECT_TRUE(DrawsItsFace());
  EXPECT_EQ(mm::MciOpenDevices(), 0);  // the probes closed their devices
}

TEST_F(Playback, ASiteLoadsAStoredStateAndTheProbeReplacesTheDeviceFlags) {
  SetWave(longWav);
  SetFlag(quorvel::dispidExisteWAVE, false);
  SetFlag(quorvel::dispidPlayWAVE, true);  // no play behind it
  ComPtr<IStream> state;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, state.put()), S_OK);
  ASSERT_EQ(Persist(ctrl.get())->Save(state.get(), TRUE), S_OK);
  ASSERT_EQ(state->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);

  afx::ControlSite other(form, quorvel::CLSID_Quorvel, {0, 0, 28, 28, true});
  ASSERT_EQ(other.Load(state.get()), S_OK);
  ASSERT_NE(other.Window(), nullptr);
  EXPECT_TRUE(forms::IsWindowVisible(other.Window()));
  EXPECT_TRUE(other.IsShown());
  EXPECT_EQ(Text(other.Dispatch(), quorvel::dispidFichierWAVE), longWav);
  EXPECT_TRUE(Number(other.Dispatch(), quorvel::dispidExisteWAVE));
  // The stored play flag has no device: its stop closes nothing.
  EXPECT_TRUE(Number(other.Dispatch(), quorvel::dispidPlayWAVE));
  Variant seven(MakeVariantI2(7));
  ASSERT_EQ(DispPutProperty(other.Dispatch(), quorvel::dispidAction, *seven.get()), S_OK);
  EXPECT_FALSE(Number(other.Dispatch(), quorvel::dispidPlayWAVE));
  other.Unload();
  EXPECT_FALSE(other.IsLoaded());
  EXPECT_EQ(other.Window(), nullptr);
}

TEST_F(Playback, StopThenPlayRestartsTheFileAndThePlayOfAPlayingSoundChangesNothing) {
  SetWave(longWav);
  Action(6);
  ASSERT_TRUE(Flag(quorvel::dispidPlayWAVE));
  ASSERT_TRUE(PumpUntil([&] { return WavePosition() >= 300; }));
  Action(6);  // already playing
  EXPECT_GE(WavePosition(), 300u);

  // The game's way: 7, let events run, 6.
  Action(7);
  EXPECT_FALSE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
  forms::Application::DoEvents();
  Action(6);
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_LT(WavePosition(), 200u);

  // A host's way: 7 and 6 with no events run between; the old play's aborted notification
  // and the new play share the id.
  ASSERT_TRUE(PumpUntil([&] { return WavePosition() >= 300; }));
  Action(7);
  Action(6);
  EXPECT_LT(WavePosition(), 200u);
  Pump(150);
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_EQ(events.seen, (Events{"FinWAVE", "FinWAVE"}));

  // The restarted play runs to its end, once.
  ASSERT_TRUE(PumpUntil([&] { return !Flag(quorvel::dispidPlayWAVE); }));
  EXPECT_EQ(events.seen, (Events{"FinWAVE", "FinWAVE", "FinWAVE"}));
  EXPECT_EQ(mm::MciOpenDevices(), 0);
  Pump(50);
  EXPECT_EQ(events.seen.size(), 3u);
}

TEST_F(Playback, AnEndAlreadyQueuedForAClosedDeviceDoesNotEndTheNextPlay) {
  // The short sound ends while no event runs: its successful notification waits in the queue
  // when 7 closes the device and 6 gets the same id.
  SetWave(shortWav);
  Action(6);
  Sleep(300);
  EXPECT_EQ(mm::AudioOutputSources(), 0);
  SetWave(longWav);
  Action(7);
  Action(6);
  EXPECT_LT(WavePosition(), 200u);  // the same id, 1, again
  Pump(150);
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
  Action(7);
}

TEST_F(Playback, AStopFollowedByAMidiPlayOnTheSameIdLeavesTheMidiPlaying) {
  SetWave(longWav);
  SetMidi(midi);
  Action(6);
  EXPECT_EQ(DeviceType(1), mm::MCI_DEVTYPE_WAVEFORM_AUDIO);
  Action(7);
  Action(4);
  ASSERT_TRUE(Flag(quorvel::dispidPlayMIDI));
  EXPECT_EQ(DeviceType(1), mm::MCI_DEVTYPE_SEQUENCER);
  Pump(100);
  EXPECT_TRUE(Flag(quorvel::dispidPlayMIDI));
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
  ASSERT_TRUE(PumpUntil([&] { return !Flag(quorvel::dispidPlayMIDI); }));
  EXPECT_EQ(events.seen, (Events{"FinWAVE", "FinMIDI"}));
}

TEST_F(Playback, AFileThatCannotPlayFiresNothingAndLeavesThePlayFlagFalse) {
  const struct {
    bool midi;
    std::string file;
  } cases[] = {
      {false, dir + "absent.wav"}, {false, damagedWav}, {false, ""}, {false, midi},
      {true, dir + "absent.mid"},  {true, damagedMidi}, {true, ""},  {true, shortWav},
  };
  for (const auto& c : cases) {
    if (c.midi) {
      SetMidi(c.file);
      Action(4);
      EXPECT_FALSE(Flag(quorvel::dispidPlayMIDI)) << c.file;
    } else {
      SetWave(c.file);
      Action(6);
      EXPECT_FALSE(Flag(quorvel::dispidPlayWAVE)) << c.file;
    }
    EXPECT_EQ(Number(quorvel::dispidAction), 0);
    EXPECT_EQ(mm::MciOpenDevices(), 0) << c.file;
  }
  Action(7);  // nothing plays: nothing fires
  Action(5);
  Pump(50);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(Playback, ALoopRestartsAndFiresAtEachEndUntilStopped) {
  SetWave(shortWav);
  SetFlag(quorvel::dispidBoucleWAVE, true);
  Action(6);
  ASSERT_TRUE(PumpUntil([&] { return events.seen.size() >= 3; }));
  EXPECT_EQ(events.seen, (Events{"BoucleWAVE", "BoucleWAVE", "BoucleWAVE"}));
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  Action(7);
  EXPECT_FALSE(Flag(quorvel::dispidBoucleWAVE));
  EXPECT_EQ(events.seen.back(), "FinWAVE");
  const std::size_t n = events.seen.size();
  Pump(150);
  EXPECT_EQ(events.seen.size(), n);
  EXPECT_EQ(mm::MciOpenDevices(), 0);
}

TEST_F(Playback, AMidiAndAWavePlayTogetherAndEachEndTouchesOnlyItsKind) {
  SetMidi(midi);
  SetWave(shortWav);
  Action(4);
  Action(6);
  ASSERT_TRUE(Flag(quorvel::dispidPlayMIDI));
  ASSERT_TRUE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_EQ(mm::MciOpenDevices(), 2);
  ASSERT_TRUE(PumpUntil([&] { return !events.seen.empty(); }));
  EXPECT_EQ(events.seen, Events{"FinWAVE"});  // 50 ms against 250 ms
  EXPECT_TRUE(Flag(quorvel::dispidPlayMIDI));
  EXPECT_EQ(mm::MciOpenDevices(), 1);
  ASSERT_TRUE(PumpUntil([&] { return events.seen.size() == 2; }));
  EXPECT_EQ(events.seen, (Events{"FinWAVE", "FinMIDI"}));
  EXPECT_FALSE(Flag(quorvel::dispidPlayMIDI));
}

TEST_F(Playback, DestroyingTheWindowStopsEveryPlayWithoutAnEvent) {
  SetMidi(midi);
  SetWave(longWav);
  SetFlag(quorvel::dispidBoucleWAVE, true);
  Action(4);
  Action(6);
  // A play the host let go of: its flag written FALSE, then a new one started.
  SetFlag(quorvel::dispidPlayWAVE, false);
  Action(6);
  EXPECT_EQ(mm::MciOpenDevices(), 3);
  ComPtr<afx::IOleInPlaceObject> inPlace;
  ASSERT_EQ(ctrl->QueryInterface(afx::IID_IOleInPlaceObject, inPlace.put_void()), S_OK);
  ASSERT_EQ(inPlace->InPlaceDeactivate(), S_OK);
  EXPECT_EQ(mm::MciOpenDevices(), 0);
  EXPECT_EQ(mm::AudioOutputSources(), 0);
  EXPECT_FALSE(Flag(quorvel::dispidPlayWAVE));
  EXPECT_FALSE(Flag(quorvel::dispidPlayMIDI));
  EXPECT_FALSE(Flag(quorvel::dispidBoucleWAVE));
  EXPECT_FALSE(DrawsItsFace());
  Pump(100);
  EXPECT_TRUE(events.seen.empty());
  // Without a window the codes do nothing.
  Action(6);
  EXPECT_FALSE(Flag(quorvel::dispidPlayWAVE));
}

TEST_F(Playback, APlayTheHostLetGoOfIsClosedAtItsEndWithoutAnEvent) {
  SetWave(shortWav);
  Action(6);
  SetFlag(quorvel::dispidPlayWAVE, false);
  SetWave(longWav);
  Action(6);  // the first device stays open: the new one gets another id
  EXPECT_EQ(mm::MciOpenDevices(), 2);
  ASSERT_TRUE(PumpUntil([] { return mm::MciOpenDevices() == 1; }));
  EXPECT_TRUE(events.seen.empty());
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  Action(7);
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
}

TEST_F(Playback, AFlagSetByTheHostAddressesNoDeviceOfAnother) {
  // A device of the test's own, then the host claims a WAVE play that the control never
  // started: the stop fires FinWAVE but touches no device.
  mm::MCI_OPEN_PARMS open{};
  open.lpstrDeviceType = "waveaudio";
  open.lpstrElementName = longWav.c_str();
  ASSERT_EQ(mm::mciSendCommand(0, mm::MCI_OPEN, mm::MCI_OPEN_TYPE | mm::MCI_OPEN_ELEMENT,
                               reinterpret_cast<mm::DWORD_PTR>(&open)),
            0u);
  SetFlag(quorvel::dispidPlayWAVE, true);
  SetFlag(quorvel::dispidPlayMIDI, true);
  Action(7);
  Action(5);
  EXPECT_EQ(events.seen, (Events{"FinWAVE", "FinMIDI"}));
  EXPECT_EQ(mm::MciOpenDevices(), 1);
  // And a notification for that device reaches the control's window: nothing happens.
  mm::MCI_PLAY_PARMS play{};
  play.dwCallback = reinterpret_cast<mm::DWORD_PTR>(site->Window());
  ASSERT_EQ(mm::mciSendCommand(open.wDeviceID, mm::MCI_PLAY, mm::MCI_NOTIFY,
                               reinterpret_cast<mm::DWORD_PTR>(&play)),
            0u);
  Pump(50);
  mm::mciSendCommand(open.wDeviceID, mm::MCI_CLOSE, 0, 0);
  Pump(50);
  EXPECT_EQ(events.seen.size(), 2u);
}

TEST_F(Playback, AThousandQuickStopsAndPlaysLeaveNoDeviceOpenAndNoSoundStuck) {
  SetWave(longWav);
  Action(6);
  for (int i = 0; i < 1000; ++i) {
    Action(7);
    if (i % 3 == 0) forms::Application::DoEvents();
    Action(6);
    ASSERT_TRUE(Flag(quorvel::dispidPlayWAVE)) << i;
  }
  EXPECT_EQ(mm::MciOpenDevices(), 1);
  Pump(100);
  EXPECT_TRUE(Flag(quorvel::dispidPlayWAVE));
  Action(7);
  EXPECT_EQ(events.seen.size(), 1001u);
  Pump(100);
  EXPECT_EQ(events.seen.size(), 1001u);
  EXPECT_EQ(mm::MciOpenDevices(), 0);
  EXPECT_EQ(mm::AudioOutputSources(), 0);
}

TEST_F(Playback, AHostMayReleaseTheControlFromAnEventHandler) {
  // The host unloads the control inside FinWAVE, from the control's own window procedure:
  // the window goes, then the control, once the handler has returned (AddressSanitizer).
  SetWave(shortWav);
  Action(6);
  events.onEvent = [&] {
    point.reset();
    ctrl.reset();
    site.reset();
  };
  ASSERT_TRUE(PumpUntil([&] { return !events.seen.empty(); }));
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
  EXPECT_FALSE(site);
}

// Sound files that once held the host: each write of Action answers at once, a file that
// cannot play starts nothing, and every play started fires its end.
TEST_F(Playback, HostileSoundFilesNeverHoldTheHost) {
  auto timed = [&](int code) {
    const auto start = std::chrono::steady_clock::now();
    Action(code);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (const std::string& path : {std::string("/proc/self/pagemap"),
                                  fixtures::Sparse(dir + "/zeros.wav", "", 256 << 20)}) {
    SetWave(path);
    EXPECT_LT(timed(6), fixtures::kHostCallBound) << path;
    EXPECT_FALSE(Flag(quorvel::dispidPlayWAVE)) << path;
  }
  // More than 2^31 ticks in 74 ms: the play ends.
  SetMidi(fixtures::WriteFile(dir, "ticks.mid", fixtures::TickOverflowMidi()));
  EXPECT_LT(timed(4), fixtures::kHostCallBound);
  ASSERT_TRUE(Flag(quorvel::dispidPlayMIDI));
  EXPECT_TRUE(PumpUntil([&] { return !events.seen.empty(); }, 30)) << "no FinMIDI";
  EXPECT_EQ(events.seen, Events{"FinMIDI"});
  // Two million notes at once: the play and its stop answer at once.
  SetMidi(fixtures::WriteFile(dir, "burst.mid", fixtures::NoteBurstMidi(6u << 20)));
  EXPECT_LT(timed(4), fixtures::kHostCallBound);
  ASSERT_TRUE(Flag(quorvel::dispidPlayMIDI));
  Pump(300);
  EXPECT_LT(timed(5), fixtures::kHostCallBound);
  EXPECT_EQ(events.seen, (Events{"FinMIDI", "FinMIDI"}));
  EXPECT_EQ(mm::MciOpenDevices(), 0);
  std::remove((dir + "/zeros.wav").c_str());
}

TEST_F(Playback, AHostMayReleaseTheControlWhenAStopFiresTheEnd) {
  // Action 7 (or 5) during a play fires FinWAVE (FinMIDI) inside the host's write; the host
  // unloads the control in the handler. The write ends on the living control, then the
  // control goes (AddressSanitizer and valgrind see any use after).
  const struct {
    int play, stop;
    const char* end;
  } stops[] = {{6, 7, "FinWAVE"}, {4, 5, "FinMIDI"}};
  for (const auto& k : stops) {
    SCOPED_TRACE(k.end);
    if (!site) SetUp();
    events.seen.clear();
    SetWave(longWav);
    SetMidi(midi);
    Action(k.play);
    ASSERT_TRUE(Flag(k.play == 6 ? quorvel::dispidPlayWAVE : quorvel::dispidPlayMIDI));
    events.onEvent = [&] {
      events.onEvent = nullptr;
      point.reset();
      ctrl.reset();
      site.reset();
    };
    IDispatch* host = ctrl.get();
    Variant stop(MakeVariantI2(std::int16_t(k.stop)));
    EXPECT_EQ(DispPutProperty(host, quorvel::dispidAction, *stop.get()), S_OK);
    EXPECT_EQ(events.seen, Events{k.end});
    EXPECT_FALSE(site);
    forms::Application::DoEvents();
    EXPECT_EQ(mm::MciOpenDevices(), 0);
  }
}

TEST_F(Playback, AHostMayReleaseTheControlFromTheEndAPageFiresWhenApplied) {
  // The first page applies " 7= Stop WAVE" during a play: FinWAVE fires inside the page's
  // write; the host's handler closes the page and unloads the control. The page and the
  // control finish the write first (AddressSanitizer and valgrind).
  SetWave(longWav);
  Action(6);
  ASSERT_TRUE(Flag(quorvel::dispidPlayWAVE));
  ComPtr<afx::IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(quorvel::CLSID_QuorvelPropPage, nullptr, CLSCTX_INPROC_SERVER,
                             afx::IID_IPropertyPage, page.put_void()),
            S_OK);
  IUnknown* object = ctrl.get();
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  form.show();
  const afx::CRect r{10, 10, 400, 200};
  ASSERT_EQ(page->Activate(forms::FormWindow(form), &r, TRUE), S_OK);
  forms::ComboBox* combo = nullptr;
  for (const auto& c : form.controls())
    if (auto* item = dynamic_cast<forms::ComboBox*>(c.get()); item && item->id() == 207)
      combo = item;
  ASSERT_NE(combo, nullptr);
  form.setFocus(combo->edit());
  for (int i = 0; i < quorvel::kActionStopWave; ++i) forms::Application::InjectKeyDown(form, 40);
  ASSERT_EQ(combo->curSel(), quorvel::kActionStopWave);
  events.onEvent = [&] {
    events.onEvent = nullptr;
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page.reset();
    point.reset();
    ctrl.reset();
    site.reset();
  };
  afx::IPropertyPage* applying = page.get();
  EXPECT_EQ(applying->Apply(), S_OK);
  EXPECT_EQ(events.seen, Events{"FinWAVE"});
  EXPECT_FALSE(page);
  EXPECT_FALSE(site);
}

}  // namespace
