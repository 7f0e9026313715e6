// COXDIB: BMP reading and writing, colour counts, palette.
#include "oxdib.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

using namespace dib;
using platform::afx::CArchive;
using platform::afx::CFile;
using platform::afx::CFileException;

namespace {

constexpr DWORD kInfoSize = sizeof(BITMAPINFOHEADER);
constexpr DWORD kCoreSize = sizeof(BITMAPCOREHEADER);
constexpr DWORD kLongestHeader = 124;  // BITMAPV5HEADER
// bfSize is a DWORD, so a file's total length, file header included, must fit 32 bits.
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
  // Each row is rounded up to whole 32-bit words: a 24-bit row of width 3 is 72 bits, and (72 +
  // 31) / 32 * 4 = 12 bytes.
  std::uint64_t stride = (rowBits + 31) / 32 * 4;
  std::uint64_t height = std::uint64_t(h.biHeight);
  // A zero bit count gives stride 0 and so a size of 0, which LayoutOf refuses.
  if (stride != 0 && height > std::numeric_limits<std::uint64_t>::max() / stride) return 0;
  return stride * height;
}

// Compressed bits: their size is the header's image size (computed when 0).
bool IsCompressed(DWORD compression) {
  return compression == BI_RLE8 || compression == BI_RLE4 || compression == BI_JPEG ||
         compression == BI_PNG;
}

// Bytes of colour masks after the header: only a 40-byte header's bit fields follow it.
std::uint32_t MaskBytes(const BYTE* header) {
  // A longer header holds its masks inside itself, so mask bytes are added only when the size
  // field is exactly 40.
  if (ReadDword(header) != kInfoSize) return 0;
  DWORD compression = ReadDword(header + offsetof(BITMAPINFOHEADER, biCompression));
  return compression == BI_BITFIELDS ? 12 : compression == BI_ALPHABITFIELDS ? 16 : 0;
}

void PutWord(BYTE*& p, WORD v) {
  std::memcpy(p, &v, 2);
  p += 2;
}
void PutDword(BYTE*& p, DWORD v) {
  std::memcpy(p, &v, 4);
  p += 4;
}

}  // namespace

bool COXDIB::LayoutOf(const BYTE* header, Parts& parts) const {
  DWORD size = ReadDword(header);
  if (size < kInfoSize || size > kLongestHeader) return false;
  BITMAPINFOHEADER h;
  std::memcpy(&h, header, kInfoSize);
  if (h.biCompression > BI_ALPHABITFIELDS) return false;
  // The masks of bit fields are in a longer header or follow a 40-byte one, never both.
  if ((h.biCompression == BI_BITFIELDS && size > kInfoSize && size < 52) ||
      (h.biCompression == BI_ALPHABITFIELDS && size > kInfoSize && size < 56))
    return false;
  parts.header = size;
  parts.masks = MaskBytes(header);
  // This is counted as RGBQUAD entries even for a file with a core header, because ReadHeader
  // widens its triples in the block.
  parts.table = std::uint64_t(GetNumColors(header)) * sizeof(RGBQUAD);
  parts.image = IsCompressed(h.biCompression) && h.biSizeImage != 0 ? h.biSizeImage
                                                                     : ComputedImageSize(h);
  parts.profile = 0;
  // Only a version 5 header has profile fields; a profile that is neither linked nor embedded
  // takes no bytes.
  if (size >= kV5Size) {
    DWORD type = ReadDword(header + kV5CSType);
    if (type == PROFILE_LINKED || type == PROFILE_EMBEDDED)
      parts.profile = ReadDword(header + kV5ProfileSize);
  }
  // A zero image size means empty or overflowing dimensions; adding 14 keeps bfSize within a
  // DWORD.
  return parts.image != 0 && kFileHeaderSize + parts.Total() <= kMaxFileSize;
}

const platform::afx::CRuntimeClass COXDIB::classCOXDIB{COXDIB::kClassName, COXDIB::kSchema,
                                                      &COXDIB::CreateObject,
                                                      &platform::afx::CObject::classCObject};
static const platform::afx::CClassInit g_listCOXDIB(&COXDIB::classCOXDIB);

void COXDIB::Empty() {
  if (m_dib.empty() && !m_palette) return;
  // Swapping with an empty vector releases the capacity, which clear would keep.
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
  // A size field of 12 marks a core header, which states no colour count.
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
  // A stated count wins; otherwise 1, 4 and 8 bits give 2, 16 and 256, and other depths have no
  // table.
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
  // Core tables take 3 bytes an entry, so an 8-bit core header gives 256 * 3 = 768.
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
    // A short piece means the archive ran out, and the count so far tells the caller how much
    // came.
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
  Parts parts;
  return ReadHeader(ar, parts);
}

std::vector<BYTE> COXDIB::ReadHeader(CArchive& ar, Parts& parts) {
  CFile* file = ar.GetFile();
  std::uint64_t start = file->GetPosition();
  BYTE fileHeader[kFileHeaderSize];
  if (ar.Read(fileHeader, kFileHeaderSize) != kFileHeaderSize) return {};
  WORD type;
  std::memcpy(&type, fileHeader, 2);
  if (type != kBitmapType) return {};
  // bfOffBits sits after bfType, bfSize and the two reserved words: 2 + 4 + 2 + 2 = 10.
  DWORD offBits = ReadDword(fileHeader + 10);

  BYTE raw[kLongestHeader] = {};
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
    // biSize 40 makes the packed block an info header, so later readers never see the 12-byte
    // form.
    h.biSize = kInfoSize;
  } else if (headerSize >= kInfoSize && headerSize <= kLongestHeader) {
    // Longer headers are kept whole: masks, colour space, profile.
    if (ar.Read(raw + 4, headerSize - 4) != headerSize - 4) return {};
    std::memcpy(&h, raw, kInfoSize);
  } else {
    return {};
  }

  // Top-down (negative height) and empty bitmaps are refused.
  if (h.biWidth <= 0 || h.biHeight <= 0) return {};
  // Below 8 bits the limit is 2 to the bit count (4 bits: 16); otherwise it is 256, deeper bitmaps
  // included.
  DWORD limit = h.biBitCount < 8 ? (DWORD(1) << h.biBitCount) : 256;
  if (h.biClrUsed > limit) return {};
  // The implied count is written in, so the held header states it: a 4-bit header with 0 becomes
  // 16.
  if (h.biClrUsed == 0 && h.biBitCount >= 1 && h.biBitCount <= 8)
    h.biClrUsed = DWORD(1) << h.biBitCount;
  std::memcpy(raw, &h, kInfoSize);
  if (!LayoutOf(raw, parts)) return {};
  // Stored as the bits' real size, so the bits held match the header.
  h.biSizeImage = static_cast<DWORD>(parts.image);
  std::memcpy(raw, &h, kInfoSize);

  // Where the parts are in the file: the masks and colour table follow the header, the bits
  // are at the file header's offset (right after the table when it is 0), and a version 5
  // header's profile where it says, outside the headers and the bits.
  std::uint64_t length = file->GetLength();
  std::uint64_t entry = core ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
  // These are the table bytes on disk: 256 core colours take 1024 bytes in the block but 768 in
  // the file.
  std::uint64_t onDisk = parts.table / sizeof(RGBQUAD) * entry;
  std::uint64_t tableEnd = file->GetPosition() + parts.masks + onDisk;
  parts.bitsAt = offBits == 0 ? tableEnd : start + offBits;
  // The bits may not start inside the header, masks or table, and must lie wholly inside the file.
  if (parts.bitsAt < tableEnd || parts.bitsAt > length || length - parts.bitsAt < parts.image)
    return {};
  if (parts.profile) {
    // The profile offset counts from the header's start, which follows the 14-byte file header.
    parts.profileAt = start + kFileHeaderSize + ReadDword(raw + kV5ProfileData);
    std::uint64_t profileEnd = parts.profileAt + parts.profile;
    // A profile is taken between the table and the bits, or anywhere after the bits, but never
    // past the end of the file.
    bool inGap = parts.profileAt >= tableEnd && profileEnd <= parts.bitsAt;
    bool after = parts.profileAt >= parts.bitsAt + parts.image;
    if ((!inGap && !after) || profileEnd > length) return {};
    // In the packed block the profile goes right after the bits, so its offset becomes BitsAt() +
    // image; this fits 32 bits because Total does.
    DWORD packedAt = static_cast<DWORD>(parts.BitsAt() + parts.image);
    std::memcpy(raw + kV5ProfileData, &packedAt, 4);
  }

  std::vector<BYTE> block;
  try {
    // Reserving the whole DIB now lets Read grow the block without reallocating; a failed
    // allocation returns an empty block.
    block.reserve(parts.Total());
    block.resize(parts.BitsAt());
  } catch (const std::bad_alloc&) {
    return {};
  }
  std::memcpy(block.data(), raw, parts.header);
  BYTE* colorTable = block.data() + parts.header + parts.masks;
  // The masks and the on-disk table are read in one transfer; a core table fills only the first
  // three quarters of its region.
  if (ReadChunked(ar, block.data() + parts.header, parts.masks + onDisk) != parts.masks + onDisk)
    return {};
  if (core) {
    // Triples widened in place, from the last to the first.
    for (std::uint64_t i = parts.table / sizeof(RGBQUAD); i-- > 0;) {
      RGBTRIPLE t;
      std::memcpy(&t, colorTable + i * sizeof(RGBTRIPLE), sizeof t);
      RGBQUAD q{t.rgbtBlue, t.rgbtGreen, t.rgbtRed, 0};
      std::memcpy(colorTable + i * sizeof(RGBQUAD), &q, sizeof q);
    }
  }
  file->Seek(static_cast<platform::afx::LONGLONG>(parts.bitsAt), CFile::begin);
  return block;
}

COXDIB::BOOL COXDIB::Read(CArchive& ar) {
  // Emptied first, so a failure before the block is kept leaves no DIB and no palette.
  Empty();
  try {
    Parts parts;
    std::vector<BYTE> block = ReadHeader(ar, parts);
    if (block.empty()) return false;
    CFile* file = ar.GetFile();
    std::size_t head = block.size();
    block.resize(parts.Total());
    if (ReadChunked(ar, block.data() + head, parts.image) != parts.image) return false;
    std::uint64_t end = parts.bitsAt + parts.image;
    if (parts.profile) {
      file->Seek(static_cast<platform::afx::LONGLONG>(parts.profileAt), CFile::begin);
      BYTE* profile = block.data() + head + parts.image;
      if (ReadChunked(ar, profile, parts.profile) != parts.profile) return false;
      // The profile may lie before or after the bits, so the file is left past whichever of them
      // ends later.
      end = std::max(end, parts.profileAt + parts.profile);
    }
    file->Seek(static_cast<platform::afx::LONGLONG>(end), CFile::begin);
    m_dib = std::move(block);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::exception&) {
    // A read error of the file fails like a short read.
    return false;
  }
  // The palette is built from the table just held; a bitmap without colours passes with no
  // palette.
  return CreatePalette(m_dib.data());
}

COXDIB::BOOL COXDIB::Write(CArchive& ar) {
  Parts parts;
  // The size field must lie within the block before LayoutOf reads the header, and the parts it
  // describes must too.
  if (m_dib.size() < kInfoSize || ReadDword(m_dib.data()) > m_dib.size() ||
      !LayoutOf(m_dib.data(), parts) || parts.Total() > m_dib.size())
    return false;
  if (!IsCompressed(GetHeader().biCompression)) {
    DWORD image = static_cast<DWORD>(parts.image);
    std::memcpy(m_dib.data() + offsetof(BITMAPINFOHEADER, biSizeImage), &image, 4);
  }

  BYTE fileHeader[kFileHeaderSize];
  BYTE* p = fileHeader;
  PutWord(p, kBitmapType);
  PutDword(p, static_cast<DWORD>(kFileHeaderSize + parts.Total()));
  PutWord(p, 0);
  PutWord(p, 0);
  // The bits are written right after the table, so any gap in the file that was read is dropped.
  PutDword(p, static_cast<DWORD>(kFileHeaderSize + parts.BitsAt()));
  ar.Write(fileHeader, kFileHeaderSize);
  WriteChunked(ar, m_dib.data(), parts.Total());
  return true;
}

COXDIB::BOOL COXDIB::CreatePalette(const BYTE* dibBlock) {
  if (!dibBlock) return false;
  std::uint32_t colors = GetNumColors(dibBlock);
  if (colors == 0) return true;
  LOGPALETTE log;
  // The table starts after the header and any masks and is read as RGBQUAD entries, so the block
  // must hold the widened form.
  const BYTE* table = dibBlock + ReadDword(dibBlock) + MaskBytes(dibBlock);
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
  // This fails for more than 256 entries, leaving an allocated palette that holds no entries.
  return m_palette->CreatePalette(log);
}
