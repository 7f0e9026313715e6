// The property frame: a modal window with one tab per property page, and the buttons OK,
// Annuler and Appliquer. Each page is created by its class through the component runtime,
// given the frame as its site and the objects to edit, and built inside the frame. Appliquer
// is enabled once a page reports a change; it and OK apply every changed page.
#pragma once

#include "platform/afx/propertypage.h"

namespace platform::afx {

// owner: the window to centre on (may be null); x, y: unused (the frame is centred); caption:
// the objects' name, shown in the title. S_OK once the frame has closed (by OK or Cancel
// alike); E_INVALIDARG without objects; the creation error when no page can be created.
HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount,
                               com::IUnknown** objects, ULONG pageCount, const CLSID* pages,
                               LCID lcid, DWORD reserved = 0, void* reserved2 = nullptr);

// Control id of the frame's Appliquer button.
inline constexpr int ID_APPLY_NOW = 0x3021;

}  // namespace platform::afx
