// The identities of the utility control library, shared by its hosts (the game) and the
// library itself: type library, interfaces, classes, ProgIDs and DISPIDs. Fixed for good:
// changing one breaks every registration and every host built before.
#pragma once

#include "platform/com/guid.h"

namespace quorvel {

using platform::com::GUID;
using platform::com::MakeGuid;

// Type library QUORVELLib, version 1.0.
inline constexpr GUID LIBID_QUORVELLib = MakeGuid("{1918E6EE-CE4A-49C4-AE5C-8E62F5880374}");
inline constexpr unsigned short kTypeLibMajor = 1;
inline constexpr unsigned short kTypeLibMinor = 0;

// Dispatch interface _DQuorvel and event interface _DQuorvelEvents.
inline constexpr GUID DIID__DQuorvel = MakeGuid("{5C6DFAED-6CA1-4215-B282-C22F421009D6}");
inline constexpr GUID DIID__DQuorvelEvents = MakeGuid("{A1014519-97DF-4BC8-AD84-6ABB393A208D}");

// The control class Quorvel and its two property pages.
inline constexpr GUID CLSID_Quorvel = MakeGuid("{3BFF79C2-C945-42BF-9AA3-F5C0D6DCDB8F}");
inline constexpr GUID CLSID_QuorvelPropPage = MakeGuid("{2637D995-C371-4563-A3C1-D983E01E8F6A}");
inline constexpr GUID CLSID_QuorvelPpg2 = MakeGuid("{A87D297B-D561-40EF-894B-803597E6F4AC}");

inline constexpr const char* kProgIdQuorvelCtrl = "QUORVEL.QuorvelCtrl.1";
inline constexpr const char* kProgIdQuorvelPropPage = "QUORVEL.QuorvelPropPage.1";
inline constexpr const char* kProgIdQuorvelPpg2 = "quorvel.QuorvelPpg2";

// The library file, in the program folder.
inline constexpr const char* kLibraryFileName = "libquorvel.so";

// _DQuorvel members, in declaration order. The one table of the members' ids: the type
// library describes them, the dispatch map binds them and the events are fired by them.
enum Dispid : int {
  dispidAction = 1,
  dispidExisteMIDI = 2,
  dispidExisteWAVE = 3,
  dispidFichierMIDI = 4,
  dispidFichierWAVE = 5,
  dispidPlayMIDI = 6,
  dispidPlayWAVE = 7,
  dispidBoucleMIDI = 8,
  dispidBoucleWAVE = 9,
  dispidFichierINI = 10,
  dispidChampINI = 11,
  dispidSectionINI = 12,
  dispidValeurINI = 13,
  dispidFichierHLP = 14,
  dispidRubriqueHLP = 15,
  dispidNbJoystick = 16,
  dispidRegClef = 17,
  dispidRegNom = 18,
  dispidRegValeur = 19,
  dispidRegClefBase = 20,
  dispidNomURL = 21,
  dispidGetPosJoystick = 22,
  dispidSetDateFile = 23,
  dispidOuvreAideHTML = 24,
  dispidPlaySoundMP = 25,
  dispidDibToJpeg = 26,
  dispidJpegToJpeg = 27,
  dispidZeqTestPort = 28,
  dispidOuvreAideHTMLEx = 29,
  dispidAboutBox = -552,
};

// _DQuorvelEvents members.
enum EventDispid : int {
  eventidBoucleMIDI = 1,
  eventidBoucleWAVE = 2,
  eventidFinMIDI = 3,
  eventidFinWAVE = 4,
};

// Action codes written into Action.
enum ActionCode : short {
  kActionNone = 0,
  kActionWriteIni = 1,
  kActionReadIni = 2,
  kActionOpenHelp = 3,
  kActionPlayMidi = 4,
  kActionStopMidi = 5,
  kActionPlayWave = 6,
  kActionStopWave = 7,
  kActionWriteRegistry = 8,
  kActionReadRegistry = 9,
  kActionDeleteRegistryValue = 10,
  kActionDeleteRegistryKey = 11,
  kActionOpenUrl = 12,
};

}  // namespace quorvel
