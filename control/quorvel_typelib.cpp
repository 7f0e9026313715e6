// The type library QUORVELLib, described once: served, registered and read from here.
#include "control/quorvel.h"
#include "control/quorvel_guids.h"

using namespace platform::com;
using M = MemberDescription;

namespace {

constexpr VARTYPE kLongRef = VT_BYREF | VT_I4;

const TypeLibDescription& Build() {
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
                  M{1, "Action", M::Property, VT_I2},
                  M{2, "ExisteMIDI", M::Property, VT_BOOL},
                  M{3, "ExisteWAVE", M::Property, VT_BOOL},
                  M{4, "FichierMIDI", M::Property, VT_BSTR},
                  M{5, "FichierWAVE", M::Property, VT_BSTR},
                  M{6, "PlayMIDI", M::Property, VT_BOOL},
                  M{7, "PlayWAVE", M::Property, VT_BOOL},
                  M{8, "BoucleMIDI", M::Property, VT_BOOL},
                  M{9, "BoucleWAVE", M::Property, VT_BOOL},
                  M{10, "FichierINI", M::Property, VT_BSTR},
                  M{11, "ChampINI", M::Property, VT_BSTR},
                  M{12, "SectionINI", M::Property, VT_BSTR},
                  M{13, "ValeurINI", M::Property, VT_BSTR},
                  M{14, "FichierHLP", M::Property, VT_BSTR},
                  M{15, "RubriqueHLP", M::Property, VT_BSTR},
                  M{16, "NbJoystick", M::Property, VT_I2},
                  M{17, "RegClef", M::Property, VT_BSTR},
                  M{18, "RegNom", M::Property, VT_BSTR},
                  M{19, "RegValeur", M::Property, VT_BSTR},
                  M{20, "RegClefBase", M::Property, VT_I2},
                  M{21, "NomURL", M::Property, VT_BSTR},
                  M{22, "GetPosJoystick", M::Method, VT_BOOL,
                    {{"numero", VT_I2}, {"pX", kLongRef}, {"pY", kLongRef}, {"pB", kLongRef}}},
                  M{23, "SetDateFile", M::Method, VT_BOOL,
                    {{"NomFichier", VT_BSTR},
                     {"DateAnnee", VT_I2},
                     {"DateJour", VT_I2},
                     {"DateMois", VT_I2},
                     {"DateHeure", VT_I2},
                     {"DateMinute", VT_I2},
                     {"DateSeconde", VT_I2}}},
                  M{24, "OuvreAideHTML", M::Method, VT_BOOL, {{"NomFichier", VT_BSTR}}},
                  M{25, "PlaySoundMP", M::Method, VT_I4, {{"NomFichier", VT_BSTR}}},
                  M{26, "DibToJpeg", M::Method, VT_BOOL,
                    {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
                  M{27, "JpegToJpeg", M::Method, VT_BOOL,
                    {{"SourcePath", VT_BSTR}, {"DestPath", VT_BSTR}, {"Qualite", VT_I4}}},
                  M{28, "ZeqTestPort", M::Method, VT_BOOL,
                    {{"NomDomain", VT_BSTR}, {"Port", VT_I4}}},
                  M{29, "OuvreAideHTMLEx", M::Method, VT_BOOL,
                    {{"NomFichier", VT_BSTR}, {"NomPage", VT_BSTR}}},
                  M{DISPID_ABOUTBOX, "AboutBox", M::Method, VT_VOID},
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
                  M{1, "BoucleMIDI", M::Method, VT_VOID},
                  M{2, "BoucleWAVE", M::Method, VT_VOID},
                  M{3, "FinMIDI", M::Method, VT_VOID},
                  M{4, "FinWAVE", M::Method, VT_VOID},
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
  return lib;
}

}  // namespace

const TypeLibDescription& QuorvelTypeLib() { return Build(); }
const TypeDescription& QuorvelDispatchType() { return Build().types[0]; }
const TypeDescription& QuorvelEventsType() { return Build().types[1]; }
