// COXDIB: BMP reading and writing, colour counts, palette.
#include "oxdib.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

using namespace dib;
using platform::afx::CArchive;
using platform::afx::CFileException;

namespace {

constexpr DWORD kInfoSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreSize = sizeof(BITMAPCOREHEADER);
constexpr DWORD kLongestHeader = 124;  // BITMAPV5HEADER
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

DWORD ReadDword(const BYTE* p) {
  DWORD v;
  std::memcpy(&v, p, 4);
  return v;
}

// Rows padded to 32 bits; 0 when the size does not fit 64 bits.
std::uint64_t ComputedImageSize(const BITMAPINFOHEADER& h) {
  if (h.biWidth <= 0 || h.biHeight <= 0) return 0;
  std::uint64_t rowBits = std::uint64_t(h.biBitCount) * std::uint64_t(h.biWidth);
  std::uint64_t stride = (rowBits + 31) / 32 * 4;
  std::uint64_t height = std::uint64_t(h.biHeight);
  if (stride != 0 && height > std::numeric_limits<std::uint64_t>::max() / stride) return 0;
  return stride * height;
}

bool IsRle(DWORD compression) { return compression == BI_RLE8 || compression == BI_RLE4; }

void PutWord(BYTE*& p, WORD v) {
  std::memcpy(p, &v, 2);
  p += 2;
}
void PutDword(BYTE*& p, DWORD v) {
  std::memcpy(p, &v, 4);
  p += 4;
}

}  // namespace

void COXDIB::Empty() {
  if (m_dib.empty() && !m_palette) return;
  std::vector<BYTE>().swap(m_dib);
  m_palette.reset();
}

std::uint32_t COXDIB::GetNumColors(const BYTE* header) const {
  if (!header) {
    if (m_dib.size() < kInfoSize) return 0;
    header = m_dib.data();
  }
  WORD bitCount;
  DWORD used = 0;
  if (ReadDword(header) == kCoreSize) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, header, kCoreSize);
    bitCount = core.bcBitCount;
  } else {
    BITMAPINFOHEADER info;
    std::memcpy(&info, header, kInfoSize);
    bitCount = info.biBitCount;
    used = info.biClrUsed;
  }
  if (used != 0) return used;
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

std::uint32_t COXDIB::GetPaletteSize(const BYTE* header) const {
  const BYTE* h = header ? header : (m_dib.size() >= kInfoSize ? m_dib.data() : nullptr);
  if (!h) return 0;
  std::uint32_t entry = ReadDword(h) == kCoreSize ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
  return GetNumColors(h) * entry;
}

BITMAPINFOHEADER COXDIB::GetHeader() const {
  BITMAPINFOHEADER h;
  if (m_dib.size() >= kInfoSize) std::memcpy(&h, m_dib.data(), kInfoSize);
  return h;
}

void COXDIB::Serialize(CArchive& ar) {
  if (ar.IsStoring())
    Write(ar);
  else
    Read(ar);
}

std::uint64_t COXDIB::ReadChunked(CArchive& ar, BYTE* buffer, std::uint64_t count) {
  std::uint64_t done = 0;
  while (done < count) {
    auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kChunkSize));
    std::uint32_t got = ar.Read(buffer + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

void COXDIB::WriteChunked(CArchive& ar, const BYTE* buffer, std::uint64_t count) {
  for (std::uint64_t done = 0; done < count;) {
    auto piece = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - done, kChunkSize));
    ar.Write(buffer + done, piece);
    done += piece;
  }
}

std::vector<BYTE> COXDIB::ReadHeader(CArchive& ar) {
  BYTE fileHeader[kFileHeaderSize];
  if (ar.Read(fileHeader, kFileHeaderSize) != kFileHeaderSize) return {};
  WORD type;
  std::memcpy(&type, fileHeader, 2);
  if (type != kBitmapType) return {};

  BYTE raw[kInfoSize] = {};
  if (ar.Read(raw, 4) != 4) return {};
  DWORD headerSize = ReadDword(raw);
  BITMAPINFOHEADER h;
  bool core = headerSize == kCoreSize;
  if (core) {
    if (ar.Read(raw + 4, kCoreSize - 4) != kCoreSize - 4) return {};
    BITMAPCOREHEADER c;
    std::memcpy(&c, raw, kCoreSize);
    h.biWidth = c.bcWidth;
    h.biHeight = c.bcHeight;
    h.biPlanes = c.bcPlanes;
    h.biBitCount = c.bcBitCount;
  } else if (headerSize >= kInfoSize && headerSize <= kLongestHeader) {
    if (ar.Read(raw + 4, kInfoSize - 4) != kInfoSize - 4) return {};
    std::memcpy(&h, raw, kInfoSize);
    // The fields of the longer headers (masks, colour space) are not kept.
    BYTE skip[kLongestHeader - kInfoSize];
    DWORD extra = headerSize - kInfoSize;
    if (extra && ar.Read(skip, extra) != extra) return {};
  } else {
    return {};
  }
  h.biSize = kInfoSize;

  // Top-down (negative height) and empty bitmaps are refused.
  if (h.biWidth <= 0 || h.biHeight <= 0) return {};
  DWORD limit = h.biBitCount < 8 ? (DWORD(1) << h.biBitCount) : 256;
  if (h.biClrUsed > limit) return {};
  DWORD colors = h.biClrUsed;
  if (colors == 0 && h.biBitCount <= 8) {
    colors = DWORD(1) << h.biBitCount;
    h.biClrUsed = colors;
  }
  // An uncompressed DIB's size is always its rows' size, so the bits held match the header.
  std::uint64_t image = IsRle(h.biCompression) && h.biSizeImage != 0 ? h.biSizeImage
                                                                      : ComputedImageSize(h);
  std::uint64_t table = std::uint64_t(colors) * sizeof(RGBQUAD);
  if (image == 0 || kFileHeaderSize + kInfoSize + table + image > kMaxFileSize) return {};
  h.biSizeImage = static_cast<DWORD>(image);
  // The colour table and the bits must still be in the file.
  std::uint64_t onDisk = table / sizeof(RGBQUAD) * (core ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD));
  if (ar.BytesLeft() < onDisk + image) return {};

  std::vector<BYTE> block;
  try {
    block.resize(kInfoSize + table);
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::memcpy(block.data(), &h, kInfoSize);
  BYTE* colorTable = block.data() + kInfoSize;
  if (ReadChunked(ar, colorTable, onDisk) != onDisk) return {};
  if (core) {
    // Triples widened in place, from the last to the first.
    for (DWORD i = colors; i-- > 0;) {
      RGBTRIPLE t;
      std::memcpy(&t, colorTable + i * sizeof(RGBTRIPLE), sizeof t);
      RGBQUAD q{t.rgbtBlue, t.rgbtGreen, t.rgbtRed, 0};
      std::memcpy(colorTable + i * sizeof(RGBQUAD), &q, sizeof q);
    }
  }
  return block;
}

COXDIB::BOOL COXDIB::Read(CArchive& ar) {
  Empty();
  try {
    std::vector<BYTE> block = ReadHeader(ar);
    if (block.empty()) return false;
    BITMAPINFOHEADER h;
    std::memcpy(&h, block.data(), kInfoSize);
    std::size_t head = block.size();
    block.resize(head + h.biSizeImage);
    if (ReadChunked(ar, block.data() + head, h.biSizeImage) != h.biSizeImage) return false;
    m_dib = std::move(block);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {
    // A read error of the file fails like a short read.
    return false;
  }
  return CreatePalette(m_dib.data());
}

COXDIB::BOOL COXDIB::Write(CArchive& ar) {
  if (m_dib.size() < kInfoSize) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, m_dib.data(), kInfoSize);
  if (h.biSize != kInfoSize) return false;
  std::uint64_t image = IsRle(h.biCompression) ? h.biSizeImage : ComputedImageSize(h);
  std::uint64_t table = GetPaletteSize(m_dib.data());
  if (kInfoSize + table + image > m_dib.size()) return false;
  if (!IsRle(h.biCompression)) {
    h.biSizeImage = static_cast<DWORD>(image);
    std::memcpy(m_dib.data(), &h, kInfoSize);
  }

  BYTE fileHeader[kFileHeaderSize];
  BYTE* p = fileHeader;
  PutWord(p, kBitmapType);
  PutDword(p, static_cast<DWORD>(kFileHeaderSize + kInfoSize + table + image));
  PutWord(p, 0);
  PutWord(p, 0);
  PutDword(p, static_cast<DWORD>(kFileHeaderSize + kInfoSize + table));
  ar.Write(fileHeader, kFileHeaderSize);
  WriteChunked(ar, m_dib.data(), kInfoSize + table + image);
  return true;
}

COXDIB::BOOL COXDIB::CreatePalette(const BYTE* dibBlock) {
  if (!dibBlock) return false;
  std::uint32_t colors = GetNumColors(dibBlock);
  if (colors == 0) return true;
  LOGPALETTE log;
  const BYTE* table = dibBlock + ReadDword(dibBlock);
  try {
    log.palPalEntry.resize(colors);
    for (std::uint32_t i = 0; i < colors; ++i) {
      RGBQUAD q;
      std::memcpy(&q, table + i * sizeof(RGBQUAD), sizeof q);
      log.palPalEntry[i] = PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0};
    }
    m_palette = std::make_unique<CPalette>();
  } catch (const std::bad_alloc&) {
    Empty();
    return false;
  }
  return m_palette->CreatePalette(log);
}
