// COXDIB: one device-independent bitmap in memory, read from and written to BMP files through
// an archive, with a logical palette built from its colour table.
//
// The DIB is held packed: a 40-byte BITMAPINFOHEADER, the colour table (RGBQUAD), the bits.
// Reading takes info headers (40 bytes), core headers (12 bytes, converted to an info header)
// and the longer headers of newer tools (41 to 124 bytes, read as their first 40 bytes). It
// refuses other header sizes, zero or negative widths and heights (top-down bitmaps), colour
// counts above 256 or above 2 to the bit count, and sizes that do not fit a BMP file; it never
// allocates more than the file still holds. The bits follow the colour table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dib_records.h"
#include "platform/afx/file.h"

class COXDIB {
 public:
  using BOOL = int;
  using CArchive = platform::afx::CArchive;

  // Runtime class: "COXDIB", schema 1, created by CreateObject.
  static constexpr const char* kClassName = "COXDIB";
  static constexpr unsigned kSchema = 1;
  static COXDIB* CreateObject() { return new COXDIB; }

  // Bytes per transfer of ReadChunked and WriteChunked.
  static constexpr std::uint32_t kChunkSize = 16384;

  COXDIB() = default;
  COXDIB(const COXDIB&) = delete;
  COXDIB& operator=(const COXDIB&) = delete;
  virtual ~COXDIB() { Empty(); }

  // Frees the DIB and the palette.
  void Empty();
  bool IsEmpty() const { return m_dib.empty(); }

  // Colour count and colour table size (bytes) of a packed header, info or core (told apart by
  // its size field), or of the held DIB when header is null (0 without a DIB).
  std::uint32_t GetNumColors(const dib::BYTE* header = nullptr) const;
  std::uint32_t GetPaletteSize(const dib::BYTE* header = nullptr) const;

  // Loading: Read; storing: Write.
  virtual void Serialize(CArchive& ar);

  // Reads a BMP file; false (and empty) when it is not one we take or is cut short.
  BOOL Read(CArchive& ar);
  // The packed header and colour table of the BMP file at the archive's position, or an empty
  // block on failure.
  std::vector<dib::BYTE> ReadHeader(CArchive& ar);
  // Writes the DIB as a BMP file; false without a DIB. File errors throw CFileException.
  BOOL Write(CArchive& ar);
  // Builds the palette from the colour table of the packed DIB (none needed without colours).
  BOOL CreatePalette(const dib::BYTE* dibBlock);

  // Transfers of count bytes in pieces of at most kChunkSize; ReadChunked stops at the first
  // short piece and returns the bytes read.
  std::uint64_t ReadChunked(CArchive& ar, dib::BYTE* buffer, std::uint64_t count);
  void WriteChunked(CArchive& ar, const dib::BYTE* buffer, std::uint64_t count);

  // The held DIB (empty when none), its header, and the palette (null when none).
  const std::vector<dib::BYTE>& GetPackedDIB() const { return m_dib; }
  dib::BITMAPINFOHEADER GetHeader() const;
  const dib::CPalette* GetPalette() const { return m_palette.get(); }

 private:
  std::vector<dib::BYTE> m_dib;
  std::unique_ptr<dib::CPalette> m_palette;
};
