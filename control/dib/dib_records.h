// The records of BMP files and packed DIBs, and the logical palette that COXDIB builds.
// Fields are little-endian on disk; the info and core headers and the colour entries are
// copied to and from bytes as they stand in memory, which needs a little-endian host.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

static_assert(std::endian::native == std::endian::little, "DIB records are little-endian");

namespace dib {

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;

inline constexpr WORD kBitmapType = 0x4D42;  // "BM"
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_RLE8 = 1;
inline constexpr DWORD BI_RLE4 = 2;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr DWORD BI_JPEG = 4;
inline constexpr DWORD BI_PNG = 5;
inline constexpr DWORD BI_ALPHABITFIELDS = 6;

// Fields of the version 5 header past the info header's 40 bytes (offsets from its start).
inline constexpr DWORD kV5Size = 124;
inline constexpr DWORD kV5CSType = 56;
inline constexpr DWORD kV5ProfileData = 112;
inline constexpr DWORD kV5ProfileSize = 116;
inline constexpr DWORD PROFILE_LINKED = 0x4C494E4B;    // 'LINK'
inline constexpr DWORD PROFILE_EMBEDDED = 0x4D424544;  // 'MBED'

struct BITMAPFILEHEADER {  // 14 bytes on disk
  WORD bfType = 0;
  DWORD bfSize = 0;
  WORD bfReserved1 = 0;
  WORD bfReserved2 = 0;
  DWORD bfOffBits = 0;
};
inline constexpr DWORD kFileHeaderSize = 14;

struct BITMAPINFOHEADER {
  DWORD biSize = 0;
  LONG biWidth = 0;
  LONG biHeight = 0;
  WORD biPlanes = 0;
  WORD biBitCount = 0;
  DWORD biCompression = 0;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct BITMAPCOREHEADER {
  DWORD bcSize = 0;
  WORD bcWidth = 0;
  WORD bcHeight = 0;
  WORD bcPlanes = 0;
  WORD bcBitCount = 0;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct RGBQUAD {
  BYTE rgbBlue, rgbGreen, rgbRed, rgbReserved;
};
struct RGBTRIPLE {
  BYTE rgbtBlue, rgbtGreen, rgbtRed;
};
static_assert(sizeof(RGBQUAD) == 4 && sizeof(RGBTRIPLE) == 3);

struct PALETTEENTRY {
  BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
// A logical palette: version 0x300 and its entries.
struct LOGPALETTE {
  WORD palVersion = 0x300;
  std::vector<PALETTEENTRY> palPalEntry;
};

// A palette object: the entries of the logical palette it was created from.
class CPalette {
 public:
  // False for an empty palette or one of more than 256 entries.
  bool CreatePalette(const LOGPALETTE& log) {
    if (log.palPalEntry.empty() || log.palPalEntry.size() > 256) return false;
    entries_ = log.palPalEntry;
    return true;
  }
  int GetEntryCount() const { return static_cast<int>(entries_.size()); }
  const std::vector<PALETTEENTRY>& Entries() const { return entries_; }

 private:
  std::vector<PALETTEENTRY> entries_;
};

}  // namespace dib
