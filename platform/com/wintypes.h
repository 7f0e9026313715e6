// Fixed-size integer types under their Windows names, shared by the platform modules that
// offer Windows-shaped calls (component runtime, registry).
#pragma once

#include <cstdint>

namespace platform::win {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;

// Window message arguments and results.
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window's handle: opaque to every module but the forms runtime that makes windows.
struct WindowHandle;
using HWND = WindowHandle*;

// Some C headers define these as macros; theirs then serve.
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif

}  // namespace platform::win
