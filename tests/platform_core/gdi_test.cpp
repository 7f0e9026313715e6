/*
 * Checks the raster image layer: BitBlt under each raster operation and at every clipping edge,
 * the Image accessors that read or write out-of-range coordinates, and saving and loading PNG and
 * BMP files. Each test builds small solid or coordinate-coded images, blits, fills, crops or saves
 * them, and compares pixels exactly. The file tests write into a TempPrefix folder, which is
 * deleted when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/gdi/image.h"
#include "test_prefix.h"

using namespace platform::gdi;

namespace {

// One raster operation applied to a solid destination colour and a solid source colour, with the
// colour every destination pixel must hold afterwards.
struct OpCase {
  RasterOp op;
  Pixel dst, src, want;
};

TEST(BitBlt, RasterOpsOnEdgeValues) {
  const Pixel black = Rgb(0, 0, 0), white = Rgb(255, 255, 255);
  const Pixel a = Rgb(0xA5, 0x0F, 0x3C), b = Rgb(0x5A, 0xF0, 0x33);
  // SrcPaint and SrcAnd act as bitwise OR and AND, so the mixed cases follow bit by bit: 0xA5|0x5A
  // = 0xFF and 0x3C|0x33 = 0x3F, while 0xA5&0x5A = 0x00 and 0x3C&0x33 = 0x30.
  const OpCase cases[] = {
      {RasterOp::SrcCopy, white, black, black},
      {RasterOp::SrcCopy, black, a, a},
      {RasterOp::SrcPaint, black, black, black},
      {RasterOp::SrcPaint, black, white, white},
      {RasterOp::SrcPaint, a, black, a},        // black mask keeps the backdrop
      {RasterOp::SrcPaint, a, white, white},    // white mask whitens the cell
      {RasterOp::SrcPaint, a, b, Rgb(0xFF, 0xFF, 0x3F)},
      {RasterOp::SrcAnd, white, a, a},          // a sprite replaces white
      {RasterOp::SrcAnd, a, white, a},          // white sprite keeps the backdrop
      {RasterOp::SrcAnd, a, black, black},
      {RasterOp::SrcAnd, a, b, Rgb(0x00, 0x00, 0x30)},
  };
  for (const OpCase& c : cases) {
    // A 3 by 2 image makes the check cover more than one row and column, not just a single pixel.
    Image dst(3, 2, c.dst), src(3, 2, c.src);
    BitBlt(dst, 0, 0, 3, 2, src, 0, 0, c.op);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(dst.pixel(x, y), c.want) << std::hex << "op " << int(c.op) << " dst " << c.dst
                                           << " src " << c.src;
  }
}

TEST(BitBlt, MaskThenSpriteLeavesBackdropOutsideShape) {
  // The masked-piece convention: SRCPAINT of the mask, then SRCAND of the piece.
  const Pixel backdrop = Rgb(10, 120, 200), piece = Rgb(200, 30, 40);
  // At x = 1 the mask is white, so OR whitens the backdrop and the AND then leaves the piece.
  // Elsewhere the mask is black and the sprite white, so OR and then AND both keep the backdrop.
  Image board(4, 1, backdrop);
  Image mask(4, 1, Rgb(0, 0, 0)), sprite(4, 1, Rgb(255, 255, 255));
  mask.setPixel(1, 0, Rgb(255, 255, 255));
  sprite.setPixel(1, 0, piece);
  BitBlt(board, 0, 0, 4, 1, mask, 0, 0, RasterOp::SrcPaint);
  BitBlt(board, 0, 0, 4, 1, sprite, 0, 0, RasterOp::SrcAnd);
  EXPECT_EQ(board.pixel(0, 0), backdrop);
  EXPECT_EQ(board.pixel(1, 0), piece);
  EXPECT_EQ(board.pixel(2, 0), backdrop);
}

// A source whose pixel value tells its coordinates.
Image Numbered(int w, int h) {
  // Each pixel is Rgb(x, y, 7), so only sizes under 256 keep every value distinct; the largest
  // used here is 40 by 40.
  Image img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, Rgb(x, y, 7));
  return img;
}

// Destination origin, copy size and source origin, passed to BitBlt in that order.
struct ClipCase {
  int dx, dy, w, h, sx, sy;
};

TEST(BitBlt, ClipsAtEveryEdge) {
  // The cases cover negative destination or source origins, rectangles past the far edges, zero
  // and negative sizes, and sizes near INT_MAX, where dx + w or sx - dx would overflow an int.
  const ClipCase cases[] = {
      {-3, 0, 6, 4, 0, 0},  {0, -3, 6, 4, 0, 0},   {6, 5, 10, 10, 0, 0},  {0, 0, 6, 4, -2, -1},
      {0, 0, 20, 20, 5, 3}, {-5, -5, 20, 20, -3, -2}, {9, 9, 5, 5, 0, 0},  {0, 0, 5, 5, 50, 50},
      {0, 0, -4, 3, 0, 0},  {2, 2, 0, 0, 0, 0},    {-100000, 0, 2000000000, 3, 0, 0},
      {0, 0, 2147483647, 2147483647, -2147483647, 0},
  };
  const Image src = Numbered(8, 6);
  const Pixel fill = Rgb(1, 2, 3);
  for (const ClipCase& c : cases) {
    Image dst(10, 8, fill);
    BitBlt(dst, c.dx, c.dy, c.w, c.h, src, c.sx, c.sy, RasterOp::SrcCopy);
    // Every destination pixel is either untouched or the source pixel that maps onto it.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 10; ++x) {
        // Computed in long long so the extreme cases cannot overflow. For {-3, 0, 6, 4, 0, 0},
        // destination x = 0 maps to source x = 3, and every x from 3 up is left as fill because it
        // is not below dx + w = 3.
        long long sx = (long long)x - c.dx + c.sx, sy = (long long)y - c.dy + c.sy;
        bool inside = x >= c.dx && y >= c.dy && (long long)x < (long long)c.dx + c.w &&
                      (long long)y < (long long)c.dy + c.h && sx >= 0 && sy >= 0 && sx < 8 && sy < 6;
        Pixel want = inside ? src.pixel(int(sx), int(sy)) : fill;
        ASSERT_EQ(dst.pixel(x, y), want) << "case " << c.dx << "," << c.dy << " " << c.w << "x"
                                         << c.h << " from " << c.sx << "," << c.sy << " at " << x
                                         << "," << y;
      }
  }
}

TEST(BitBlt, SameImageNonOverlappingAndEmptyImages) {
  Image img = Numbered(8, 2);
  // The left and right halves do not overlap, so the order of the copy cannot matter: pixel (5, 1)
  // takes source (1, 1), which is Rgb(1, 1, 7).
  BitBlt(img, 4, 0, 4, 2, img, 0, 0, RasterOp::SrcCopy);
  EXPECT_EQ(img.pixel(5, 1), Rgb(1, 1, 7));
  // An empty image as the destination or as the source must leave img unchanged, so (0, 0) still
  // reads Rgb(0, 0, 7).
  Image empty;
  BitBlt(empty, 0, 0, 5, 5, img, 0, 0, RasterOp::SrcCopy);
  BitBlt(img, 0, 0, 5, 5, empty, 0, 0, RasterOp::SrcAnd);
  EXPECT_EQ(img.pixel(0, 0), Rgb(0, 0, 7));
}

TEST(Image, AccessorsClipAndResizeKeepsTopLeft) {
  Image img(4, 3, Rgb(9, 9, 9));
  EXPECT_EQ(img.pixel(-1, 0), 0u);
  EXPECT_EQ(img.pixel(4, 0), 0u);
  img.setPixel(10, 10, Rgb(1, 1, 1));  // ignored
  // The fill rectangle covers x and y in [-2, 2), so after clipping (1, 1) is filled and (2, 2) is
  // not.
  img.fill(Rect{-2, -2, 4, 4}, Rgb(200, 0, 0));
  EXPECT_EQ(img.pixel(1, 1), Rgb(200, 0, 0));
  EXPECT_EQ(img.pixel(2, 2), Rgb(9, 9, 9));
  // Crop pixel (0, 0) maps to image (3, 2), which is inside; pixel (1, 1) maps to (4, 3), which is
  // outside and reads as black.
  Image part = img.crop(Rect{3, 2, 3, 3});  // mostly outside: black
  EXPECT_EQ(part.width(), 3);
  EXPECT_EQ(part.pixel(0, 0), Rgb(9, 9, 9));
  EXPECT_EQ(part.pixel(1, 1), Rgb(0, 0, 0));
  // Resizing keeps the old pixels at the top left and fills the new column 5 with the given
  // colour.
  img.resize(6, 2, Rgb(0, 0, 255));
  EXPECT_EQ(img.width(), 6);
  EXPECT_EQ(img.pixel(0, 0), Rgb(200, 0, 0));
  EXPECT_EQ(img.pixel(5, 0), Rgb(0, 0, 255));
  EXPECT_TRUE(Image(-3, 5).empty());
}

TEST(ImageFiles, PngAndBmpRoundTrip) {
  TempPrefix tmp;
  // The white pixel in the far corner makes a lost last pixel or last row show up as a mismatch.
  Image img = Numbered(13, 7);  // odd width: BMP rows are padded
  img.setPixel(12, 6, Rgb(255, 255, 255));
  for (bool png : {true, false}) {
    std::string path = tmp.dir() + (png ? "/a.png" : "/a.bmp");
    ASSERT_TRUE(png ? SavePng(img, path) : SaveBmp(img, path));
    EXPECT_EQ(LoadImage(path), img) << path;
    std::ifstream in(path, std::ios::binary);
    // The same bytes are then decoded from memory, so the file loader and the memory loader must
    // agree.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LoadImageFromMemory(bytes.data(), bytes.size()), img) << path;
  }
}

TEST(ImageFiles, BadInputGivesEmptyImage) {
  TempPrefix tmp;
  EXPECT_TRUE(LoadImage(tmp.dir() + "/missing.png").empty());
  const char junk[] = "BM this is not a bitmap at all";
  EXPECT_TRUE(LoadImageFromMemory(junk, sizeof junk).empty());
  EXPECT_TRUE(LoadImageFromMemory(nullptr, 10).empty());
  // A PNG cut short.
  std::string path = tmp.dir() + "/cut.png";
  ASSERT_TRUE(SavePng(Numbered(40, 40), path));
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A third of a valid PNG must give an empty image, not a partly decoded one.
  EXPECT_TRUE(LoadImageFromMemory(bytes.data(), bytes.size() / 3).empty());
  EXPECT_FALSE(SavePng(Image(), tmp.dir() + "/empty.png"));
  EXPECT_FALSE(SaveBmp(Numbered(2, 2), tmp.dir() + "/no/such/folder.bmp"));
}

}  // namespace
