// COXDIB: one device-independent bitmap in memory, read from and written to BMP files through
// an archive, with a logical palette built from its colour table.
//
// The DIB is held packed as read: the header (40 to 124 bytes; a 12-byte core header becomes
// a 40-byte info header), the colour masks that follow a 40-byte header with bit fields, the
// colour table (RGBQUAD), the bits, and last a version 5 header's colour profile (its offset in
// the header then points there). The bits are read from the file header's offset (right after
// the colour table when it is 0), so a gap before them is skipped; writing puts them right
// after the table. Reading refuses other header sizes, zero or negative widths and heights
// (top-down bitmaps), unknown compressions, colour counts above 256 or above 2 to the bit
// count, offsets into the headers, profiles overlapping them or the bits, and sizes that do not
// fit a BMP file; it never allocates more than the file holds (and a core table's widening).
// A bitmap read and written back keeps its header, masks, colours, bits and profile; only the
// image size, the colour count and the offsets are set to what the written file holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dib_records.h"
#include "platform/afx/file.h"

class COXDIB : public platform::afx::CObject {
 public:
  using BOOL = int;
  using CArchive = platform::afx::CArchive;
  using CRuntimeClass = platform::afx::CRuntimeClass;

  // Runtime class: "COXDIB", schema 1, made by name when an archive reads one.
  static constexpr const char* kClassName = "COXDIB";
  static constexpr unsigned kSchema = 1;
  static const CRuntimeClass classCOXDIB;
  static platform::afx::CObject* CreateObject() { return new COXDIB; }
  const CRuntimeClass* GetRuntimeClass() const override { return &classCOXDIB; }

  // Bytes per transfer of ReadChunked and WriteChunked.
  static constexpr std::uint32_t kChunkSize = 16384;

  COXDIB() = default;
  COXDIB(const COXDIB&) = delete;
  COXDIB& operator=(const COXDIB&) = delete;
  ~COXDIB() override { Empty(); }

  // Frees the DIB and the palette.
  void Empty();
  bool IsEmpty() const { return m_dib.empty(); }

  // Colour count and colour table size (bytes) of a packed header, info or core (told apart by
  // its size field), or of the held DIB when header is null (0 without a DIB).
  std::uint32_t GetNumColors(const dib::BYTE* header = nullptr) const;
  std::uint32_t GetPaletteSize(const dib::BYTE* header = nullptr) const;

  // Loading: Read; storing: Write.
  void Serialize(CArchive& ar) override;

  // Reads a BMP file; false (and empty) when it is not one we take or is cut short.
  BOOL Read(CArchive& ar);
  // The packed header, masks and colour table of the BMP file at the archive's position, the
  // archive left at its bits; an empty block on failure.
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
  // Sizes of the parts of a packed DIB, and where the bits and profile are in the file read.
  struct Parts {
    std::uint64_t header = 0, masks = 0, table = 0, image = 0, profile = 0;
    std::uint64_t bitsAt = 0, profileAt = 0;
    std::uint64_t BitsAt() const { return header + masks + table; }
    std::uint64_t Total() const { return BitsAt() + image + profile; }
  };
  // The parts that a packed header (at least its own size long) describes; false for one we do
  // not take.
  bool LayoutOf(const dib::BYTE* header, Parts& parts) const;
  std::vector<dib::BYTE> ReadHeader(CArchive& ar, Parts& parts);

  std::vector<dib::BYTE> m_dib;
  std::unique_ptr<dib::CPalette> m_palette;
};
