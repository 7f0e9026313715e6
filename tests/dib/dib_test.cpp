// COXDIB: BMP reading and writing, core and long headers, palettes, hostile files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
static std::atomic<std::size_t> g_largest{0};
void* operator new(std::size_t n) {
  if (g_watch && n > g_largest) g_largest = n;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

void Put(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}

struct Bmp {
  std::uint32_t headerSize = 40;
  std::int64_t width = 3, height = 2;
  std::uint16_t bitCount = 24;
  std::uint32_t compression = 0, sizeImage = 0, clrUsed = 0;
  std::int64_t colors = -1;   // table entries written; -1: as many as the header says
  std::int64_t bits = -1;     // bytes of bits written; -1: the computed image size
  const char* type = "BM";

  std::uint64_t Stride() const { return (std::uint64_t(bitCount) * width + 31) / 32 * 4; }
  Bytes Make() const {
    bool core = headerSize == 12;
    std::int64_t n = colors >= 0 ? colors : clrUsed ? clrUsed : bitCount <= 8 ? 1 << bitCount : 0;
    std::uint64_t entry = core ? 3 : 4;
    std::uint64_t image = bits >= 0 ? std::uint64_t(bits) : Stride() * std::uint64_t(height);
    Bytes b;
    b.push_back(type[0]);
    b.push_back(type[1]);
    Put(b, 14 + headerSize + n * entry + image, 4);
    Put(b, 0, 4);
    Put(b, 14 + headerSize + n * entry, 4);
    Put(b, headerSize, 4);
    if (core) {
      Put(b, width, 2), Put(b, height, 2), Put(b, 1, 2), Put(b, bitCount, 2);
    } else {
      Put(b, width, 4), Put(b, height, 4), Put(b, 1, 2), Put(b, bitCount, 2);
      Put(b, compression, 4), Put(b, sizeImage, 4), Put(b, 2835, 4), Put(b, 2835, 4);
      Put(b, clrUsed, 4), Put(b, 0, 4);
      for (std::uint32_t i = 40; i < headerSize && i < 200; ++i) b.push_back(0xEE);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      b.push_back(std::uint8_t(i)), b.push_back(std::uint8_t(i * 3)), b.push_back(std::uint8_t(255 - i));
      if (!core) b.push_back(0);
    }
    for (std::uint64_t i = 0; i < image; ++i) b.push_back(std::uint8_t(i * 7 + 1));
    return b;
  }
};

bool ReadBytes(COXDIB& dib, const Bytes& bytes) {
  CMemFile file(bytes);
  CArchive ar(&file, CArchive::load);
  return dib.Read(ar);
}

Bytes WriteBytes(COXDIB& dib, bool* ok = nullptr) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  bool wrote = dib.Write(ar);
  if (ok) *ok = wrote;
  return file.Data();
}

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
  ASSERT_EQ(out.size(), 78u);
  EXPECT_EQ(out[0], 'B');
  EXPECT_EQ(out[1], 'M');
  EXPECT_EQ(Dword(out, 2), 78u);
  EXPECT_EQ(Dword(out, 10), 54u);
  EXPECT_EQ(Dword(out, 14), 40u);
  EXPECT_EQ(Dword(out, 34), 24u);  // image size stored into the header
  Bytes in = bmp.Make();
  EXPECT_TRUE(std::equal(in.begin() + 54, in.end(), out.begin() + 54));
}

TEST(Dib, CoreHeaderBecomesInfoHeaderWithSixteenColours) {
  Bmp bmp;
  bmp.headerSize = 12;
  bmp.bitCount = 4;
  bmp.width = 5;
  bmp.height = 3;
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
  EXPECT_EQ(h.biClrUsed, 16u);
  EXPECT_EQ(h.biXPelsPerMeter, 0);
  EXPECT_EQ(dib.GetPaletteSize(), 64u);
  const Bytes& packed = dib.GetPackedDIB();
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
  EXPECT_EQ(dib.GetNumColors(core), 256u);
  EXPECT_EQ(dib.GetPaletteSize(core), 768u);
}

TEST(Dib, FileNotStartingWithBmFailsAndLeavesTheObjectEmpty) {
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, Bmp{}.Make()));
  Bmp bad;
  bad.type = "MB";
  EXPECT_FALSE(ReadBytes(dib, bad.Make()));
  EXPECT_TRUE(dib.IsEmpty());
  EXPECT_EQ(dib.GetPalette(), nullptr);
  EXPECT_EQ(dib.GetNumColors(), 0u);
  bool ok = true;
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
  bmp.bitCount = 8, bmp.width = 300, bmp.height = 120, bmp.clrUsed = 256;
  bmp.sizeImage = std::uint32_t(bmp.Stride() * bmp.height);
  Bytes in = bmp.Make();
  std::ofstream(prefix.dir() + "/in.bmp", std::ios::binary)
      .write(reinterpret_cast<const char*>(in.data()), std::streamsize(in.size()));

  COXDIB dib;
  {
    CFile file(prefix.dir() + "/in.bmp", CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    dib.Serialize(ar);
  }
  ASSERT_FALSE(dib.IsEmpty());
  {
    CFile file("c:\\out.bmp", CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    dib.Serialize(ar);
    ar.Close();
    file.Close();
  }
  std::ifstream back(prefix.dir() + "/drive_c/out.bmp", std::ios::binary);
  Bytes out((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
  EXPECT_EQ(out, in);
}

TEST(Dib, LongHeadersReadAsTheirFirstFortyBytes) {
  for (std::uint32_t size : {41u, 52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(size);
    Bmp bmp;
    bmp.headerSize = size;
    bmp.bitCount = 8;
    bmp.clrUsed = 4;
    Bytes in = bmp.Make();
    COXDIB dib;
    ASSERT_TRUE(ReadBytes(dib, in));
    EXPECT_EQ(dib.GetHeader().biSize, 40u);
    EXPECT_EQ(dib.GetNumColors(), 4u);
    Bytes out = WriteBytes(dib);
    ASSERT_EQ(out.size(), in.size() - (size - 40));
    EXPECT_EQ(Dword(out, 10), 14u + 40 + 16);
    EXPECT_TRUE(std::equal(out.begin() + 54, out.end(), in.begin() + 14 + size));
  }
}

TEST(Dib, UncompressedImageSizeIsAlwaysTheRowsSize) {
  // A header that understates its image size still gets every row.
  Bmp bmp;
  bmp.sizeImage = 5;
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, bmp.Make()));
  EXPECT_EQ(dib.GetHeader().biSizeImage, 24u);
  EXPECT_EQ(dib.GetPackedDIB().size(), 40u + 24);
  EXPECT_EQ(WriteBytes(dib).size(), 78u);
}

TEST(Dib, RunLengthBitsKeepTheHeadersSize) {
  Bmp bmp;
  bmp.bitCount = 8, bmp.width = 64, bmp.height = 64, bmp.compression = 1, bmp.sizeImage = 10;
  bmp.clrUsed = 2;
  bmp.bits = 10;
  Bytes in = bmp.Make();
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, in));
  EXPECT_EQ(dib.GetPackedDIB().size(), 40u + 8 + 10);
  EXPECT_EQ(WriteBytes(dib), in);
}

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
      {"nothing but the type", Bytes{'B', 'M'}},
      {"empty file", Bytes{}},
  };
  // Headers cut at every length fail too.
  Bytes whole = Bmp{}.Make();
  for (std::size_t n = 0; n < 54; ++n) {
    COXDIB dib;
    EXPECT_FALSE(ReadBytes(dib, Bytes(whole.begin(), whole.begin() + long(n)))) << n << " bytes";
  }
  for (auto& c : cases) {
    COXDIB dib;
    g_largest = 0;
    g_watch = true;
    bool ok = ReadBytes(dib, c.bytes);
    g_watch = false;
    EXPECT_FALSE(ok) << c.what;
    EXPECT_TRUE(dib.IsEmpty()) << c.what;
    EXPECT_LE(g_largest.load(), c.bytes.size() + 64) << c.what;
  }
}

namespace {
// A file that records its transfers, and fails writes past a limit like a full disk.
class RecordingFile : public CMemFile {
 public:
  std::vector<std::uint32_t> writes;
  std::uint64_t limit = ~0ull;
  void Write(const void* buffer, std::uint32_t count) override {
    writes.push_back(count);
    if (GetLength() + count > limit) throw CFileException(CFileException::diskFull, 28);
    CMemFile::Write(buffer, count);
  }
};
}  // namespace

TEST(Dib, TransfersGoInChunksAndWriteErrorsReachTheCaller) {
  Bmp bmp;
  bmp.width = 200, bmp.height = 100;  // 60000 bytes of bits
  COXDIB dib;
  ASSERT_TRUE(ReadBytes(dib, bmp.Make()));
  RecordingFile file;
  {
    CArchive ar(&file, CArchive::store);
    ASSERT_TRUE(dib.Write(ar));
  }
  std::vector<std::uint32_t> expected{14, 16384, 16384, 16384, 60040 - 3 * 16384};
  EXPECT_EQ(file.writes, expected);

  RecordingFile full;
  full.limit = 20000;
  CArchive ar(&full, CArchive::store);
  try {
    dib.Write(ar);
    ADD_FAILURE() << "no exception";
  } catch (const CFileException& e) {
    EXPECT_EQ(e.m_cause, CFileException::diskFull);
  }
  EXPECT_FALSE(dib.IsEmpty());

  // ReadChunked stops at the first short piece.
  CMemFile shortFile(Bytes(20000, 1));
  CArchive in(&shortFile, CArchive::load);
  Bytes buffer(40000);
  EXPECT_EQ(dib.ReadChunked(in, buffer.data(), buffer.size()), 20000u);
}
