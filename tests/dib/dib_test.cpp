// COXDIB: BMP reading and writing, core and long headers, palettes, hostile files.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "oxdib.h"
#include "tests/platform_core/test_prefix.h"

using platform::afx::CArchive;
using platform::afx::CFile;
using platform::afx::CFileException;
using platform::afx::CMemFile;
using Bytes = std::vector<std::uint8_t>;

// The largest single allocation made while g_watch is on. (The replaced operators pair
// malloc with free, which the compiler cannot see.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<bool> g_watch{false};
// Largest allocation request seen while g_watch is true. The hostile-file test resets it before
// each read and compares it with the file's length.
static std::atomic<std::size_t> g_largest{0};
// Records the request size only while watching. malloc(n ? n : 1) keeps a zero-byte request from
// returning null, and failure throws std::bad_alloc as the standard operator does.
void* operator new(std::size_t n) {
  if (g_watch && n > g_largest) g_largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Both delete forms release with free because the replaced new allocates with malloc. The sized
// form ignores its size.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Appends the low n bytes of v, least significant first. Put(b, 54, 4) appends 36 00 00 00.
void Put(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

// Describes a BMP file and builds its bytes. The defaults give a 3 × 2, 24-bit, uncompressed file
// with a 40-byte header. Make lays out the file header, the info header, any masks, the colour
// table, a gap, the bits and the profile, in that order.
struct Bmp {
  std::uint32_t headerSize = 40;
  std::int64_t width = 3, height = 2;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
  std::int64_t colors = -1;   // table entries written; -1: as many as the header says
  std::int64_t bits = -1;     // bytes of bits written; -1: the computed image size
  const char* type = "BM";
  std::vector<std::uint32_t> masks;  // in a header of 52 bytes or more, else after it
  std::uint32_t gap = 0;             // bytes between the colour table and the bits
  Bytes profile;                     // a version 5 header's embedded profile
  bool profileInGap = false;         // at the start of the gap, else after the bits

  // Rows are padded to whole 32-bit words. At 24 bits and width 3, 72 bits + 31 = 103, 103 / 32 =
  // 3 words, so 12 bytes; the default image is 12 × 2 = 24 bytes.
  std::uint64_t Stride() const { return (std::uint64_t(bitCount) * width + 31) / 32 * 4; }
  Bytes Make() const {
    bool core = headerSize == 12;
    // Entries written: colors if set, else clrUsed, else 2^bitCount at 8 bits or fewer. A 24-bit
    // file with clrUsed 0 gets no table.
    std::int64_t n = colors >= 0 ? colors : clrUsed ? clrUsed : bitCount <= 8 ? 1 << bitCount : 0;
    // A 12-byte core header uses 3-byte triples; every other header uses 4-byte quads.
    std::uint64_t entry = core ? 3 : 4;
    std::uint64_t image = bits >= 0 ? std::uint64_t(bits) : Stride() * std::uint64_t(height);
    // Masks follow the header only when it is 40 bytes; longer headers carry them inside.
    std::uint64_t masksAfter = headerSize == 40 ? masks.size() * 4 : 0;
    // For the defaults, 14 + 40 + 0 + 0 + 0 = 54.
    std::uint64_t bitsAt = 14 + headerSize + masksAfter + n * entry + gap;
    Bytes b;
    b.push_back(type[0]);
    b.push_back(type[1]);
    // The file-size field. A profile placed in the gap already lies before bitsAt, so only a
    // trailing profile adds to it; the defaults give 54 + 24 = 78.
    Put(b, bitsAt + image + (profileInGap ? 0 : profile.size()), 4);
    Put(b, 0, 4);
    Put(b, bitsAt, 4);
    Put(b, headerSize, 4);
    if (core) {
      // Core header fields are 16 bits each: width, height, one plane, bit count.
      Put(b, width, 2), Put(b, height, 2), Put(b, 1, 2), Put(b, bitCount, 2);
    } else {
      Put(b, width, 4), Put(b, height, 4), Put(b, 1, 2), Put(b, bitCount, 2);
      // Both resolution fields are 2835 pixels per metre; the core-to-info test expects 0 there
      // after conversion, so the reader does not invent them.
      Put(b, compression, 4), Put(b, sizeImage, 4), Put(b, 2835, 4), Put(b, 2835, 4);
      Put(b, clrUsed, 4), Put(b, 0, 4);
      // Pads the header with 0xEE up to its stated size. The cap of 200 keeps a claimed size such
      // as 0xFFFFFFFF from building a huge buffer, so such a file's header simply ends early.
      for (std::uint32_t i = 40; i < headerSize && i < 200; ++i) b.push_back(0xEE);
      // After a 40-byte header, masks are appended. Otherwise they overwrite the header's own mask
      // fields at offset 40 + 4i, and at() throws if the header is too short to hold one.
      for (std::size_t i = 0; i < masks.size(); ++i) {
        if (headerSize == 40)
          Put(b, masks[i], 4);
        else
          for (int k = 0; k < 4; ++k) b.at(14 + 40 + 4 * i + k) = std::uint8_t(masks[i] >> (8 * k));
      }
      // Fills the version 5 colour-space field at header offset 56 and the profile offset and size
      // at 112 and 116. This needs a header of at least 120 bytes.
      if (!profile.empty()) {
        Bytes fields;
        Put(fields, 0x4D424544, 4);  // embedded
        // Profile offsets count from the start of the info header, hence the −14. In the gap the
        // profile starts at bitsAt − gap; otherwise it starts right after the bits.
        std::uint64_t at = profileInGap ? bitsAt - gap - 14 : bitsAt + image - 14;
        std::copy(fields.begin(), fields.end(), b.begin() + 14 + 56);
        fields.clear();
        Put(fields, at, 4), Put(fields, profile.size(), 4);
        std::copy(fields.begin(), fields.end(), b.begin() + 14 + 112);
      }
    }
    // Each entry is stored blue, green, red as BMP orders them. Entry 5 is 5, 15, 250, which the
    // core test reads back as red 250, green 15, blue 5.
    for (std::int64_t i = 0; i < n; ++i) {
      b.push_back(std::uint8_t(i)), b.push_back(std::uint8_t(i * 3)), b.push_back(std::uint8_t(255 - i));
      if (!core) b.push_back(0);
    }
    // The gap is filled with 0x55, and an in-gap profile overwrites its start.
    std::size_t gapAt = b.size();
    b.resize(b.size() + gap, 0x55);
    if (profileInGap) std::copy(profile.begin(), profile.end(), b.begin() + long(gapAt));
    // A byte pattern of i × 7 + 1 makes neighbouring bytes differ, so shifted or dropped bits show
    // up in comparisons.
    for (std::uint64_t i = 0; i < image; ++i) b.push_back(std::uint8_t(i * 7 + 1));
    if (!profileInGap) b.insert(b.end(), profile.begin(), profile.end());
    return b;
  }
};

// Loads a DIB from the bytes through a memory file and a loading archive, returning Read's result.
bool ReadBytes(COXDIB& dib, const Bytes& bytes) {
  CMemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  return dib.Read(ar);
}

// Stores through a memory file and returns everything written. ok, when given, receives Write's
// result, which an empty object reports as false.
Bytes WriteBytes(COXDIB& dib, bool* ok = nullptr) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  bool wrote = dib.Write(ar);
  if (ok) *ok = wrote;
  return file.Data();
}

// Little-endian 32-bit read. at() throws rather than reading past the end.
std::uint32_t Dword(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | b.at(at + i);
  return v;
}

}  // namespace

TEST(Dib, TwentyFourBitThreeByTwoWritesBackAs78Bytes) {
  COXDIB dib;
  Bmp bmp;  // 3 × 2, 24 bits
  ASSERT_TRUE(ReadBytes(dib, bmp.Make()));
  EXPECT_EQ(dib.GetNumColors(), 0u);
  EXPECT_EQ(dib.GetPalette(), nullptr);
  Bytes out = WriteBytes(dib);
  // 14-byte file header + 40-byte info header + 24 bytes of bits.
  ASSERT_EQ(out.size(), 78u);
  EXPECT_EQ(out[0], 'B');
  EXPECT_EQ(out[1], 'M');
  EXPECT_EQ(Dword(out, 2), 78u);
  EXPECT_EQ(Dword(out, 10), 54u);
  EXPECT_EQ(Dword(out, 14), 40u);
  // Header offset 20 holds the image size. The input wrote 0; the output holds the computed 12 ×
  // 2.
  EXPECT_EQ(Dword(out, 34), 24u);  // image size stored into the header
  Bytes in = bmp.Make();
  // Only the file and info headers may differ; the bits from offset 54 on are unchanged.
  EXPECT_TRUE(std::equal(in.begin() + 54, in.end(), out.begin() + 54));
}

TEST(Dib, CoreHeaderBecomesInfoHeaderWithSixteenColours) {
  Bmp bmp;
  bmp.headerSize = 12;
  bmp.bitCount = 4;
  bmp.width = 5;
  bmp.height = 3;
  // 4 bits × width 5 = 20 bits, padded to 4 bytes a row, so 3 rows give 12 bytes of bits after 16
  // three-byte entries.
  Bytes in = bmp.Make();
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, in));
  auto h = dib.GetHeader();
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 5);
  EXPECT_EQ(h.biHeight, 3);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 4);
  EXPECT_EQ(h.biCompression, 0u);
  // The core header states no colour count; the reader fills in 2^4 = 16.
  EXPECT_EQ(h.biClrUsed, 16u);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(dib.GetPaletteSize(), 64u);
  const Bytes& packed = dib.GetPackedDIB();
  // The converted header, 16 quads and the unchanged bits.
  ASSERT_EQ(packed.size(), 40u + 64 + 4 * 3);
  for (int i = 0; i < 16; ++i) {  // triples widened to quads with a zero byte
    EXPECT_EQ(packed[40 + 4 * i], i);
    EXPECT_EQ(packed[40 + 4 * i + 1], std::uint8_t(i * 3));
    EXPECT_EQ(packed[40 + 4 * i + 2], std::uint8_t(255 - i));
    EXPECT_EQ(packed[40 + 4 * i + 3], 0);
  }
  ASSERT_NE(dib.GetPalette(), nullptr);
  ASSERT_EQ(dib.GetPalette()->GetEntryCount(), 16);
  auto e = dib.GetPalette()->Entries()[5];
  EXPECT_EQ(e.peRed, 250);
  EXPECT_EQ(e.peGreen, 15);
  EXPECT_EQ(e.peBlue, 5);
  EXPECT_EQ(e.peFlags, 0);
  // The bits follow the colour table unchanged.
  EXPECT_TRUE(std::equal(in.end() - 12, in.end(), packed.end() - 12));

  // A core header passed in directly counts 3-byte entries.
  std::uint8_t core[12] = {12, 0, 0, 0, 5, 0, 3, 0, 1, 0, 8, 0};
  // The array is size 12, width 5, height 3, planes 1, bit count 8, so 256 entries of 3 bytes =
  // 768.
  EXPECT_EQ(dib.GetNumColors(core), 256u);
  EXPECT_EQ(dib.GetPaletteSize(core), 768u);
}

TEST(Dib, FileNotStartingWithBmFailsAndLeavesTheObjectEmpty) {
  COXDIB dib;
  // A first successful read shows that a later failed read discards earlier content, not just
  // leaves it unset.
  ASSERT_TRUE(ReadBytes(dib, Bmp{}.Make()));
  Bmp bad;
  bad.type = "MB";
  EXPECT_FALSE(ReadBytes(dib, bad.Make()));
  EXPECT_TRUE(dib.IsEmpty());
  EXPECT_EQ(dib.GetPalette(), nullptr);
  EXPECT_EQ(dib.GetNumColors(), 0u);
  bool ok = true;
  // An empty object writes no bytes and reports failure.
  EXPECT_TRUE(WriteBytes(dib, &ok).empty());
  EXPECT_FALSE(ok);
}

TEST(Dib, RoundTripsEachBitCount) {
  struct {
    std::uint16_t bits;
    std::int64_t width, height;
    std::uint32_t used;
  } cases[] = {{1, 13, 4, 2}, {4, 7, 5, 16}, {4, 9, 2, 3}, {8, 33, 9, 256}, {8, 4, 4, 20}, {24, 11, 6, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.width << "x" << c.height);
    Bmp bmp;
    bmp.bitCount = c.bits, bmp.width = c.width, bmp.height = c.height, bmp.clrUsed = c.used;
    // sizeImage is set to what the writer stores, so the whole output can equal the input byte for
    // byte.
    bmp.sizeImage = std::uint32_t(bmp.Stride() * c.height);
    Bytes in = bmp.Make();
    COXDIB dib;
    ASSERT_TRUE(ReadBytes(dib, in));
    EXPECT_EQ(dib.GetNumColors(), c.used);
    if (c.used) {
      ASSERT_NE(dib.GetPalette(), nullptr);
      EXPECT_EQ(dib.GetPalette()->GetEntryCount(), int(c.used));
    }
    EXPECT_EQ(WriteBytes(dib), in);
  }
}

TEST(Dib, RoundTripThroughFilesOnDisk) {
  TempPrefix prefix;
  Bmp bmp;
  // 300 bytes a row is already a multiple of 4, so the 120 rows take 36000 bytes.
  bmp.bitCount = 8, bmp.width = 300, bmp.height = 120, bmp.clrUsed = 256;
  bmp.sizeImage = std::uint32_t(bmp.Stride() * bmp.height);
  Bytes in = bmp.Make();
  std::ofstream(prefix.dir() + "/in.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));

  COXDIB dib;
  {
    // Serialize reads here because the archive is in load mode.
    CFile file(prefix.dir() + "/in.bmp", CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    dib.Serialize(ar);
  }
  ASSERT_FALSE(dib.IsEmpty());
  {
    // The test reads this drive path back from the prefix's drive_c directory.
    CFile file("c:\\out.bmp", CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    dib.Serialize(ar);
    // The archive is closed before its file so its buffered bytes reach the file first.
    ar.Close();
    file.Close();
  }
  std::ifstream back(prefix.dir() + "/drive_c/out.bmp", std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(out, in);
}

namespace {

// Little-endian 16-bit read through at().
std::uint16_t Word(const Bytes& b, std::size_t at) { return std::uint16_t(b.at(at) | b.at(at + 1) << 8); }

// The pixels of a BMP file as a viewer decodes them: each channel (alpha, red, green, blue) by
// its mask, or the colour table's entry, 16 bits a channel.
std::vector<std::uint64_t> Pixels(const Bytes& f) {
  // Fixed offsets of the 40-byte info header layout: bits offset at 10, header size at 14, width
  // and height at 18 and 22, bit count at 28, compression at 30, colour count at 46.
  std::uint32_t headerSize = Dword(f, 14), bitsAt = Dword(f, 10);
  std::int64_t width = std::int32_t(Dword(f, 18)), height = std::int32_t(Dword(f, 22));
  std::uint16_t bits = Word(f, 28);
  std::uint32_t compression = Dword(f, 30), used = Dword(f, 46);
  // Defaults for 24 and 32 bits are 8-bit channels with no alpha; 16 bits defaults to 5-5-5 on the
  // next line.
  std::uint32_t m[4] = {0, 0xFF0000, 0xFF00, 0xFF};  // alpha, red, green, blue
  if (bits == 16) m[1] = 0x7C00, m[2] = 0x3E0, m[3] = 0x1F;
  std::size_t tableAt = 14 + headerSize;
  // Compressions 3 and 6 take their masks from the file; 6 also carries an alpha mask.
  if (compression == 3 || compression == 6) {
    // Offset 54 serves both layouts: masks right after a 40-byte header, or the longer headers'
    // mask fields at header offset 40.
    std::size_t at = 54;  // right after a 40-byte header, or inside a longer one
    for (int i = 0; i < 3; ++i) m[i + 1] = Dword(f, at + 4 * i);
    if (compression == 6 || headerSize >= 56) m[0] = Dword(f, at + 12);
    // After a 40-byte header, the colour table starts past the 12 or 16 bytes of masks.
    if (headerSize == 40) tableAt += compression == 6 ? 16 : 12;
  }
  // Moves a channel's bits down to bit 0. For mask 0x7E0 and v = 0x7E0, the trailing zeros are 5,
  // so the result is 0x3F.
  auto channel = [](std::uint32_t v, std::uint32_t mask) -> std::uint64_t {
    if (!mask) return 0;
    return (v & mask) >> std::countr_zero(mask);
  };
  std::uint64_t stride = (std::uint64_t(bits) * width + 31) / 32 * 4;
  std::vector<std::uint64_t> out;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      // Rows are taken in stored order; both files are compared the same way, so no flip is
      // needed.
      std::size_t row = bitsAt + y * stride;
      std::uint32_t v = 0;
      // Sub-byte pixels are packed high bits first. At 4 bits, x = 1 starts at bit 4, the shift is
      // 8 − 4 − 4 = 0, and the low nibble is taken.
      if (bits < 8) {
        std::size_t bit = std::size_t(x) * bits;
        v = (f.at(row + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
      } else {
        // Pixels of 8 bits or more are little-endian bytes.
        for (int k = 0; k < bits / 8; ++k) v |= std::uint32_t(f.at(row + x * (bits / 8) + k)) << (8 * k);
      }
      // The table holds clrUsed entries, or 2^bits when clrUsed is 0. In-table indices yield the
      // entry's low 24 bits; an index beyond the table gets 0xFF000000 so it cannot equal a
      // colour.
      if (bits <= 8) {
        // An index past the table is kept as itself.
        out.push_back(v < (used ? used : 1u << bits) ? Dword(f, tableAt + 4 * v) & 0xFFFFFF
                                                     : 0xFF000000u | v);
      } else {
        // Four 16-bit fields, alpha highest, so a single value compares all channels.
        out.push_back(channel(v, m[0]) << 48 | channel(v, m[1]) << 32 | channel(v, m[2]) << 16 |
                      channel(v, m[3]));
      }
    }
  }
  return out;
}

// Bytes 0xA0, 0xA1, … wrapping past 0xFF, distinct from the bits' pattern.
Bytes Profile(std::size_t n) {
  Bytes p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = std::uint8_t(0xA0 + i);
  return p;
}

}  // namespace

TEST(Dib, BitmapsKeepTheirPixelsHeadersMasksAndProfiles) {
  auto with = [](auto change) {
    Bmp b;
    change(b);
    return b;
  };
  // Red, green, blue and alpha masks in that order, matching the mask fields' order.
  const std::vector<std::uint32_t> argb{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  struct {
    const char* what;
    Bmp bmp;
  } cases[] = {
      {"version 4 header, 32 bits with alpha",
       with([&](Bmp& b) { b.headerSize = 108, b.bitCount = 32, b.compression = 3, b.masks = argb; })},
      {"version 5 header, 32-bit bit fields, width 5",
       with([&](Bmp& b) { b.headerSize = 124, b.bitCount = 32, b.width = 5, b.compression = 3, b.masks = argb; })},
      {"version 5 header, 16 bits 5-6-5",
       with([](Bmp& b) { b.headerSize = 124, b.bitCount = 16, b.compression = 3, b.masks = {0xF800, 0x7E0, 0x1F, 0}; })},
      {"40-byte header followed by 5-6-5 masks",
       with([](Bmp& b) { b.bitCount = 16, b.width = 7, b.compression = 3, b.masks = {0xF800, 0x7E0, 0x1F}; })},
      {"40-byte header followed by alpha bit fields",
       with([&](Bmp& b) { b.bitCount = 32, b.compression = 6, b.masks = argb; })},
      {"a gap before 24-bit bits", with([](Bmp& b) { b.gap = 37; })},
      {"a gap before 8-bit bits", with([](Bmp& b) { b.bitCount = 8, b.clrUsed = 12, b.width = 9, b.gap = 3; })},
      {"version 4 header, 8 bits and a gap",
       with([](Bmp& b) { b.headerSize = 108, b.bitCount = 8, b.clrUsed = 5, b.gap = 100; })},
      {"version 5 header, profile after the bits",
       with([&](Bmp& b) { b.headerSize = 124, b.bitCount = 32, b.compression = 3, b.masks = argb, b.profile = Profile(48); })},
      {"version 5 header, profile in the gap",
       with([](Bmp& b) { b.headerSize = 124, b.bitCount = 24, b.gap = 40, b.profile = Profile(30), b.profileInGap = true; })},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes in = c.bmp.Make();
    COXDIB dib;
    ASSERT_TRUE(ReadBytes(dib, in));
    Bytes out = WriteBytes(dib);
    // Pixels are compared as decoded values, so layout changes such as a dropped gap do not
    // matter.
    EXPECT_EQ(Pixels(out), Pixels(in));
    // The header is kept whole, masks and profile data included; no gap is written.
    std::uint32_t headerSize = c.bmp.headerSize;
    EXPECT_EQ(Dword(out, 14), headerSize);
    // The bits start right after the header, any masks following a 40-byte header and the palette,
    // so the written file drops the gap.
    EXPECT_EQ(Dword(out, 10), 14 + headerSize + (headerSize == 40 ? c.bmp.masks.size() * 4 : 0) +
                                  dib.GetPaletteSize());
    // Comparison starts at header offset 24, past the size fields the writer recomputes. A version
    // 5 header stops at 112 because the profile offset moves with the dropped gap.
    std::size_t kept = headerSize >= 124 ? 112 : headerSize;  // the profile's offset changes
    EXPECT_TRUE(std::equal(in.begin() + 14 + 24, in.begin() + 14 + kept, out.begin() + 14 + 24));
    if (!c.bmp.profile.empty()) {
      // The profile offset counts from the start of the info header.
      std::size_t at = 14 + Dword(out, 14 + 112);
      ASSERT_EQ(Dword(out, 14 + 116), c.bmp.profile.size());
      ASSERT_LE(at + c.bmp.profile.size(), out.size());
      EXPECT_TRUE(std::equal(c.bmp.profile.begin(), c.bmp.profile.end(), out.begin() + long(at)));
    }
    // The stated file size matches the bytes written.
    EXPECT_EQ(out.size(), Dword(out, 2));
    // Written once, the file reads and writes back byte for byte.
    COXDIB again;
    ASSERT_TRUE(ReadBytes(again, out));
    EXPECT_EQ(WriteBytes(again), out);
  }
}

TEST(Dib, UncompressedImageSizeIsAlwaysTheRowsSize) {
  // A header that understates its image size still gets every row.
  Bmp bmp;
  bmp.sizeImage = 5;
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, bmp.Make()));
  // An understated size of 5 is replaced by the row size, 12 × 2 = 24.
  EXPECT_EQ(dib.GetHeader().biSizeImage, 24u);
  EXPECT_EQ(dib.GetPackedDIB().size(), 40u + 24);
  EXPECT_EQ(WriteBytes(dib).size(), 78u);
}

TEST(Dib, RunLengthBitsKeepTheHeadersSize) {
  Bmp bmp;
  // Compression 1 is 8-bit run-length, whose size cannot come from the rows. The header's 10 bytes
  // are kept although 64 × 64 pixels are claimed.
  bmp.bitCount = 8, bmp.width = 64, bmp.height = 64, bmp.compression = 1, bmp.sizeImage = 10;
  bmp.clrUsed = 2;
  bmp.bits = 10;
  Bytes in = bmp.Make();
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, in));
  // 40-byte header + 2 quads (8 bytes) + the 10 stated bytes.
  EXPECT_EQ(dib.GetPackedDIB().size(), 40u + 8 + 10);
  EXPECT_EQ(WriteBytes(dib), in);
}

namespace {
// Returns a copy with a little-endian dword replaced at offset at.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.at(at + k) = std::uint8_t(v >> (8 * k));
  return b;
}
// Returns a copy with the last n bytes removed.
Bytes Cut(Bytes b, std::size_t n) {
  b.resize(b.size() - n);
  return b;
}
}  // namespace

TEST(Dib, HostileFilesFailWithBoundedMemory) {
  auto with = [](auto change) {
    Bmp b;
    change(b);
    return b;
  };
  struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"huge width and height",
       with([](Bmp& b) { b.width = 30000, b.height = 30000, b.bits = 64; }).Make()},
      {"huge run-length size",
       with([](Bmp& b) { b.compression = 1, b.bitCount = 8, b.sizeImage = 0x7FFFFFFFu, b.bits = 64; }).Make()},
      {"sizes beyond 4 GiB",
       with([](Bmp& b) { b.width = 0x7FFFFFFF, b.height = 3, b.bits = 64; }).Make()},
      {"sizes overflowing 64 bits",
       with([](Bmp& b) { b.width = 0x7FFFFFFF, b.height = 0x7FFFFFFF, b.bitCount = 65535, b.bits = 64; }).Make()},
      {"zero width", with([](Bmp& b) { b.width = 0, b.bits = 8; }).Make()},
      {"zero height", with([](Bmp& b) { b.height = 0, b.bits = 8; }).Make()},
      {"zero bit count", with([](Bmp& b) { b.bitCount = 0, b.bits = 8; }).Make()},
      {"negative height", with([](Bmp& b) { b.height = -2, b.bits = 24; }).Make()},
      {"negative width", with([](Bmp& b) { b.width = -3, b.bits = 24; }).Make()},
      {"three colours at 1 bit", with([](Bmp& b) { b.bitCount = 1, b.clrUsed = 3; }).Make()},
      {"17 colours at 4 bits", with([](Bmp& b) { b.bitCount = 4, b.clrUsed = 17; }).Make()},
      {"257 colours at 24 bits", with([](Bmp& b) { b.clrUsed = 257; }).Make()},
      {"a billion colours", with([](Bmp& b) { b.clrUsed = 1000000000, b.colors = 4; }).Make()},
      {"header size 0", with([](Bmp& b) { b.headerSize = 0; }).Make()},
      {"header size 11", with([](Bmp& b) { b.headerSize = 11; }).Make()},
      {"header size 13", with([](Bmp& b) { b.headerSize = 13; }).Make()},
      {"header size 39", with([](Bmp& b) { b.headerSize = 39; }).Make()},
      {"header size 125", with([](Bmp& b) { b.headerSize = 125; }).Make()},
      {"header size 0xFFFFFFFF", with([](Bmp& b) { b.headerSize = 0xFFFFFFFFu; }).Make()},
      {"bits cut short", with([](Bmp& b) { b.bits = 23; }).Make()},
      {"colour table cut short", with([](Bmp& b) { b.bitCount = 8, b.colors = 255, b.bits = 0; }).Make()},
      {"core colour table cut short",
       with([](Bmp& b) { b.headerSize = 12, b.bitCount = 4, b.colors = 10, b.bits = 0; }).Make()},
      {"bits offset inside the header", Patched(Bmp{}.Make(), 10, 20)},
      {"bits past the end after a gap", with([](Bmp& b) { b.gap = 10, b.bits = 20; }).Make()},
      {"bit fields split over a 44-byte header",
       with([](Bmp& b) { b.headerSize = 44, b.bitCount = 32, b.compression = 3; }).Make()},
      {"unknown compression", with([](Bmp& b) { b.compression = 11; }).Make()},
      {"profile past the end",
       Cut(with([](Bmp& b) { b.headerSize = 124, b.profile = Profile(40); }).Make(), 1)},
      {"profile overlapping the bits",  // it starts at the bits' last 4 bytes
       Patched(with([](Bmp& b) { b.headerSize = 124, b.profile = Profile(8); }).Make(), 14 + 112,
               124 + 24 - 4)},
      {"nothing but the type", Bytes{'B', 'M'}},
      {"empty file", Bytes{}},
  };
  // Headers cut at every length fail too.
  Bytes whole = Bmp{}.Make();
  // Every prefix of the 54 header bytes, from none to 53, must fail.
  for (std::size_t n = 0; n < 54; ++n) {
    COXDIB dib;
    EXPECT_FALSE(ReadBytes(dib, Bytes(whole.begin(), whole.begin() + long(n)))) << n << " bytes";
  }
  for (auto& c : cases) {
    COXDIB dib;
    // Watching only around the read keeps the test's own allocations out of the measure.
    g_largest = 0;
    g_watch = true;
    bool ok = ReadBytes(dib, c.bytes);
    g_watch = false;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(dib.IsEmpty()) << c.what;
    // No single allocation may exceed the file's length plus 64 bytes, whatever sizes the header
    // claims.
    EXPECT_LE(g_largest.load(), c.bytes.size() + 64) << c.what;
  }
}

namespace {
// A file that records its transfers, and fails writes past a limit like a full disk.
class RecordingFile : public CMemFile {
 public:
  // Byte count of each Write call, in order.
  std::vector<std::uint32_t> writes;
  // Largest total length allowed. The default is the largest 64-bit value, so nothing fails.
  std::uint64_t limit = ~0ull;
  void Write(const void* buffer, std::uint32_t count) override {
    writes.push_back(count);
    // Throws before storing anything once the file would pass the limit, so the file keeps only
    // earlier writes.
    if (GetLength() + count > limit) throw CFileException(CFileException::diskFull, 28);
    CMemFile::Write(buffer, count);
  }
};
}  // namespace

TEST(Dib, TransfersGoInChunksAndWriteErrorsReachTheCaller) {
  Bmp bmp;
  // 200 × 3 bytes = 600 per row, × 100 rows = 60000.
  bmp.width = 200, bmp.height = 100;  // 60000 bytes of bits
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, bmp.Make()));
  RecordingFile file;
  {
    CArchive ar(&file, CArchive::store);
    ASSERT_TRUE(dib.Write(ar));
  }
  // The 14-byte file header, then the 60040-byte packed DIB (40 + 60000) in 16384-byte pieces with
  // a final 10888.
  std::vector<std::uint32_t> expected{14, 16384, 16384, 16384, 60040 - 3 * 16384};
  EXPECT_EQ(file.writes, expected);

  RecordingFile full;
  full.limit = 20000;
  CArchive ar(&full, CArchive::store);
  try {
    // The write error propagates as an exception instead of a false return.
    dib.Write(ar);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
  }
  // A failed write leaves the bitmap in place.
  EXPECT_FALSE(dib.IsEmpty());

  // ReadChunked stops at the first short piece.
  CMemFile shortFile(Bytes(20000, 1));
  CArchive in(&shortFile, CArchive::load);
  Bytes buffer(40000);
  // Asked for 40000 bytes from a 20000-byte file, it returns the count actually read.
  EXPECT_EQ(dib.ReadChunked(in, buffer.data(), buffer.size()), 20000u);
}

TEST(Dib, StoredAsAnObjectByItsClassNameAndSchema) {
  Bmp first, second;
  second.bitCount = 8, second.clrUsed = 3, second.headerSize = 108;
  COXDIB a, b;
  ASSERT_TRUE(ReadBytes(a, first.Make()));
  ASSERT_TRUE(ReadBytes(b, second.Make()));
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar.WriteObject(&a);
    ar.WriteObject(&b);
    // A repeated object and a null pointer test back-references and the null tag.
    ar.WriteObject(&a);
    ar.WriteObject(nullptr);
  }
  const Bytes& bytes = file.Data();
  // A new class: 0xFFFF, schema 1, the name's length and bytes; then the bitmap.
  Bytes head{0xFF, 0xFF, 1, 0, 6, 0, 'C', 'O', 'X', 'D', 'I', 'B', 'B', 'M'};
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));

  CMemFile in(bytes);
  CArchive ar(&in, CArchive::load);
  std::unique_ptr<platform::afx::CObject> x(ar.ReadObject(&COXDIB::classCOXDIB));
  std::unique_ptr<platform::afx::CObject> y(ar.ReadObject(&COXDIB::classCOXDIB));
  auto* dx = dynamic_cast<COXDIB*>(x.get());
  auto* dy = dynamic_cast<COXDIB*>(y.get());
  ASSERT_TRUE(dx && dy);
  EXPECT_EQ(dx->GetPackedDIB(), a.GetPackedDIB());
  EXPECT_EQ(dy->GetPackedDIB(), b.GetPackedDIB());
  // The third read is a back-reference to the first object, owned by x, not a new one.
  EXPECT_EQ(ar.ReadObject(&COXDIB::classCOXDIB), x.get());  // the same object again
  EXPECT_EQ(ar.ReadObject(&COXDIB::classCOXDIB), nullptr);
  // Every stored byte was consumed, so no trailing data follows the bitmaps.
  EXPECT_EQ(ar.BytesLeft(), 0u);

  // Another schema, an unknown class name or another class expected: the archive's errors.
  struct {
    const char* what;
    std::size_t at;
    std::uint8_t value;
    const platform::afx::CRuntimeClass* expected;
    int cause;
  } bad[] = {
      {"schema 2", 2, 2, &COXDIB::classCOXDIB, platform::afx::CArchiveException::badSchema},
      {"schema 0", 2, 0, &COXDIB::classCOXDIB, platform::afx::CArchiveException::badSchema},
      {"class COXDIC", 11, 'C', &COXDIB::classCOXDIB, platform::afx::CArchiveException::badClass},
      {"not a CObject's class", 0, 0xFF, nullptr, platform::afx::CArchiveException::badClass},
  };
  // A class named Other, schema 1, that COXDIB is not.
  static const platform::afx::CRuntimeClass other{"Other", 1, nullptr, nullptr};
  for (auto& c : bad) {
    SCOPED_TRACE(c.what);
    Bytes changed = bytes;
    // Offset 2 is the schema word's low byte, and offset 11 is the name's last letter. Offset 0
    // already holds 0xFF, so that case changes only the expected class.
    changed[c.at] = c.value;
    CMemFile f(changed);
    CArchive load(&f, CArchive::load);
    try {
      // If ReadObject returns instead of throwing, its object is still deleted.
      delete load.ReadObject(c.expected ? c.expected : &other);
      ADD_FAILURE() << "no exception";
    } catch (const platform::afx::CArchiveException& e) {
      EXPECT_EQ(e.m_cause, c.cause);
    }
  }
}
