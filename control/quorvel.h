// The control library's module: its state, application object and type library.
#pragma once

#include "platform/afx/module.h"
#include "platform/com/typelib.h"

// The library's module state (factories, objects, locks, its file), built on first use, so
// before any factory adds itself.
platform::afx::CModuleState& QuorvelModuleState();

class CQuorvelApp : public platform::afx::COleControlModule {
 public:
  CQuorvelApp() : COleControlModule(QuorvelModuleState()) {}
  platform::win::BOOL InitInstance() override;
  int ExitInstance() override;
};

extern CQuorvelApp theApp;

// QUORVELLib 1.0: _DQuorvel, _DQuorvelEvents and the coclass Quorvel.
const platform::com::TypeLibDescription& QuorvelTypeLib();
const platform::com::TypeDescription& QuorvelDispatchType();
const platform::com::TypeDescription& QuorvelEventsType();

// True while the sound-file player still plays (the library must then stay loaded).
bool QuorvelPlayerBusy();
