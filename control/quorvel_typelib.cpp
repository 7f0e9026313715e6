// The type library QUORVELLib, described once: served, registered and read from here. Its
// members' ids are those of quorvel_guids.h, which the bindings and the events use too.
#include "control/quorvel.h"
#include "control/quorvel_guids.h"

using namespace platform::com;
using namespace quorvel;
using M = MemberDescription;

namespace {

// GetPosJoystick's out-parameters: VT_BYREF combined with VT_I4 describes a pointer to a 32-bit
// integer, which matches the std::int32_t* parameters of CQuorvelCtrl::GetPosJoystick.
constexpr VARTYPE kLongRef = VT_BYREF | VT_I4;

// The description is a function-local static, so it is built on the first call, with C++ making
// that first construction thread-safe. Every later call returns the same object, which keeps the
// references handed out by the three accessors below valid for the rest of the program.
const TypeLibDescription& Build() {
  // The type list has a fixed order: _DQuorvel at index 0, _DQuorvelEvents at index 1 and the
  // coclass at index 2. QuorvelDispatchType and QuorvelEventsType pick their entries by that
  // position, so putting a type in front of them would change what they return. The coclass names
  // both interfaces as default, and it marks the events one as the source that containers connect
  // to. 0x409 is the English (United States) locale id.
  static const TypeLibDescription lib{
      quorvel::LIBID_QUORVELLib,
      "QUORVELLib",
      "Quorvel ActiveX Control module",
      "quorvel.hlp",
      0x409,
      quorvel::kTypeLibMajor,
      quorvel::kTypeLibMinor,
      LIBFLAG_FCONTROL,
      {
          TypeDescription{
              quorvel::DIID__DQuorvel,
              TKIND_DISPATCH,
              TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE,
              "_DQuorvel",
              "Dispatch interface for Quorvel Control",
              {
                  M{dispidAction, "Action", M::Property, VT_I2},
                  M{dispidExisteMIDI, "ExisteMIDI", M::Property, VT_BOOL},
                  M{dispidExisteWAVE, "ExisteWAVE", M::Property, VT_BOOL},
                  M{dispidFichierMIDI, "FichierMIDI", M::Property, VT_BSTR},
                  M{dispidFichierWAVE, "FichierWAVE", M::Property, VT_BSTR},
                  M{dispidPlayMIDI, "PlayMIDI", M::Property, VT_BOOL},
                  M{dispidPlayWAVE, "PlayWAVE", M::Property, VT_BOOL},
                  M{dispidBoucleMIDI, "BoucleMIDI", M::Property, VT_BOOL},
                  M{dispidBoucleWAVE, "BoucleWAVE", M::Property, VT_BOOL},
                  M{dispidFichierINI, "FichierINI", M::Property, VT_BSTR},
                  M{dispidChampINI, "ChampINI", M::Property, VT_BSTR},
                  M{dispidSectionINI, "SectionINI", M::Property, VT_BSTR},
                  M{dispidValeurINI, "ValeurINI", M::Property, VT_BSTR},
                  M{dispidFichierHLP, "FichierHLP", M::Property, VT_BSTR},
                  M{dispidRubriqueHLP, "RubriqueHLP", M::Property, VT_BSTR},
                  M{dispidNbJoystick, "NbJoystick", M::Property, VT_I2},
                  M{dispidRegClef, "RegClef", M::Property, VT_BSTR},
                  M{dispidRegNom, "RegNom", M::Property, VT_BSTR},
                  M{dispidRegValeur, "RegValeur", M::Property, VT_BSTR},
                  M{dispidRegClefBase, "RegClefBase", M::Property, VT_I2},
                  M{dispidNomURL, "NomURL", M::Property, VT_BSTR},
                  M{dispidGetPosJoystick, "GetPosJoystick", M::Method, VT_BOOL,
                    {{"numero", VT_I2}, {"pX", kLongRef}, {"pY", kLongRef}, {"pB", kLongRef}}},
                  M{dispidSetDateFile, "SetDateFile", M::Method, VT_BOOL,
                    {{"NomFichier", VT_BSTR},
                     {"DateAnnee", VT_I2},
                     {"DateJour", VT_I2},
                     {"DateMois", VT_I2},
                     {"DateHeure", VT_I2},
                     {"DateMinute", VT_I2},
                     {"DateSeconde", VT_I2}}},
                  M{dispidOuvreAideHTML, "OuvreAideHTML", M::Method, VT_BOOL, {{"NomFichier", VT_BSTR}}},
                  M{dispidPlaySoundMP, "PlaySoundMP", M::Method, VT_I4, {{"NomFichier", VT_BSTR}}},
                  M{dispidDibToJpeg, "DibToJpeg", M::Method, VT_BOOL,
                    {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
                  M{dispidJpegToJpeg, "JpegToJpeg", M::Method, VT_BOOL,
                    {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
                  M{dispidZeqTestPort, "ZeqTestPort", M::Method, VT_BOOL,
                    {{"NomDomain", VT_BSTR}, {"Port", VT_I4}}},
                  M{dispidOuvreAideHTMLEx, "OuvreAideHTMLEx", M::Method, VT_BOOL,
                    {{"NomFichier", VT_BSTR}, {"NomPage", VT_BSTR}}},
                  M{dispidAboutBox, "AboutBox", M::Method, VT_VOID},
              },
              {{IID_IDispatch, 0}},
          },
          TypeDescription{
              quorvel::DIID__DQuorvelEvents,
              TKIND_DISPATCH,
              TYPEFLAG_FDISPATCHABLE,
              "_DQuorvelEvents",
              "Event interface for Quorvel Control",
              {
                  M{eventidBoucleMIDI, "BoucleMIDI", M::Method, VT_VOID},
                  M{eventidBoucleWAVE, "BoucleWAVE", M::Method, VT_VOID},
                  M{eventidFinMIDI, "FinMIDI", M::Method, VT_VOID},
                  M{eventidFinWAVE, "FinWAVE", M::Method, VT_VOID},
              },
              {{IID_IDispatch, 0}},
          },
          TypeDescription{
              quorvel::CLSID_Quorvel,
              TKIND_COCLASS,
              TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL,
              "Quorvel",
              "Quorvel Control",
              {},
              {{quorvel::DIID__DQuorvel, IMPLTYPEFLAG_FDEFAULT},
               {quorvel::DIID__DQuorvelEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}},
          },
      },
  };
  // Returns the static by reference, so callers share this one object.
  return lib;
}

}  // namespace

// Gives the whole library description, including the coclass that no other accessor exposes.
const TypeLibDescription& QuorvelTypeLib() { return Build(); }
// GetDispatchMap uses this entry to tie its bindings to the interface's members, through the same
// dispid constants that are listed in it.
const TypeDescription& QuorvelDispatchType() { return Build().types[0]; }
// GetEventMap uses this entry. The ids that the playback code passes to FireEvent (eventidFinMIDI,
// eventidBoucleWAVE and the others) are the four members listed there.
const TypeDescription& QuorvelEventsType() { return Build().types[1]; }
