/*
 * Keeps an opaque image as a packed, row-major buffer of width times height 32-bit pixels, and
 * every write ORs in kOpaque. Loading decodes through SDL_image into a surface, converts it to
 * ARGB8888 and copies it row by row. Saving wraps the image's own buffer in an SDL surface without
 * copying. BitBlt clips the destination and source rectangles in 64 bits and then copies, ORs or
 * ANDs whole rows. crop and resize are built on BitBlt.
 */
#include "platform/gdi/image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace platform::gdi {
namespace {

// In the ARGB8888 layout that SDL is given, this top byte is alpha.
constexpr Pixel kOpaque = 0xFF000000u;

int ClampSize(int v) { return v < 0 ? 0 : v; }

// Copies an SDL surface of any format into an opaque image.
Image FromSurface(SDL_Surface* surface) {
  // Takes ownership of the surface and frees it on every path after this check.
  if (!surface) return {};
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(surface);
  if (!argb) return {};
  Image out(argb->w, argb->h);
  if (SDL_LockSurface(argb) == 0) {
    for (int y = 0; y < argb->h; ++y) {
      // Source rows are stepped by pitch because SDL rows may be padded; destination rows are
      // packed at width.
      const auto* row = reinterpret_cast<const Pixel*>(static_cast<const std::uint8_t*>(argb->pixels) +
                                                       std::size_t(y) * std::size_t(argb->pitch));
      Pixel* dst = out.data() + std::size_t(y) * std::size_t(argb->w);
      for (int x = 0; x < argb->w; ++x) dst[x] = row[x] | kOpaque;
    }
    SDL_UnlockSurface(argb);
  } else {
    // If the lock fails, the result is an empty image rather than a half-filled one.
    out = {};
  }
  SDL_FreeSurface(argb);
  return out;
}

// A surface that borrows the image's pixels (valid while the image lives unchanged).
SDL_Surface* BorrowSurface(const Image& image) {
  if (image.empty()) return nullptr;
  // The pitch is width*4 because the buffer is packed. The surface does not own the pixels, so
  // freeing it leaves the image intact.
  return SDL_CreateRGBSurfaceWithFormatFrom(const_cast<Pixel*>(image.data()), image.width(),
                                            image.height(), 32, image.width() * 4,
                                            SDL_PIXELFORMAT_ARGB8888);
}

}  // namespace

// Any dimension of zero or less gives an empty 0×0 image; for example, Image(5, -3) is empty.
Image::Image(int width, int height, Pixel fill) {
  width = ClampSize(width);
  height = ClampSize(height);
  if (width == 0 || height == 0) return;
  w_ = width;
  h_ = height;
  px_.assign(std::size_t(w_) * std::size_t(h_), fill | kOpaque);
}

Pixel Image::pixel(int x, int y) const {
  // Stored pixels always carry the alpha bits, so the 0 returned for out-of-range reads is
  // distinct from any of them.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
  return px_[std::size_t(y) * std::size_t(w_) + std::size_t(x)];
}

void Image::setPixel(int x, int y, Pixel p) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  px_[std::size_t(y) * std::size_t(w_) + std::size_t(x)] = p | kOpaque;
}

void Image::fill(const Rect& r, Pixel p) {
  // For example, in an image 10 wide, r.x=-3 and r.w=5 give x0=0 and x1=2, so only columns 0 and 1
  // are filled.
  long long x0 = std::max<long long>(r.x, 0), y0 = std::max<long long>(r.y, 0);
  long long x1 = std::min<long long>(static_cast<long long>(r.x) + r.w, w_);
  long long y1 = std::min<long long>(static_cast<long long>(r.y) + r.h, h_);
  if (x0 >= x1 || y0 >= y1) return;
  p |= kOpaque;
  for (long long y = y0; y < y1; ++y) {
    Pixel* row = px_.data() + std::size_t(y) * std::size_t(w_);
    std::fill(row + x0, row + x1, p);
  }
}

Image Image::crop(const Rect& r) const {
  // Parts of r outside the source keep the Rgb(0, 0, 0) fill. A size of zero or less gives an
  // empty image.
  Image out(r.w, r.h, Rgb(0, 0, 0));
  if (out.empty()) return out;
  BitBlt(out, 0, 0, r.w, r.h, *this, r.x, r.y, RasterOp::SrcCopy);
  return out;
}

void Image::resize(int width, int height, Pixel fill) {
  width = ClampSize(width);
  height = ClampSize(height);
  // Content stays anchored at the top-left: growing fills the new area, and shrinking drops the
  // right and bottom edges.
  if (width == w_ && height == h_) return;
  Image next(width, height, fill);
  BitBlt(next, 0, 0, width, height, *this, 0, 0, RasterOp::SrcCopy);
  *this = std::move(next);
}

Image LoadImage(const std::string& nativePath) {
  SDL_RWops* rw = SDL_RWFromFile(nativePath.c_str(), "rb");
  if (!rw) return {};
  // A freesrc of 1 makes SDL_image close rw. A failed decode gives a null surface and therefore an
  // empty image.
  return FromSurface(IMG_Load_RW(rw, 1));
}

Image LoadImageFromMemory(const void* data, std::size_t size) {
  // SDL_RWFromConstMem takes an int size, so larger buffers are refused.
  if (!data || size == 0 || size > std::size_t(std::numeric_limits<int>::max())) return {};
  SDL_RWops* rw = SDL_RWFromConstMem(data, int(size));
  if (!rw) return {};
  return FromSurface(IMG_Load_RW(rw, 1));
}

bool SavePng(const Image& image, const std::string& nativePath) {
  SDL_Surface* s = BorrowSurface(image);
  if (!s) return false;
  bool ok = IMG_SavePNG(s, nativePath.c_str()) == 0;
  SDL_FreeSurface(s);
  return ok;
}

bool SaveBmp(const Image& image, const std::string& nativePath) {
  if (image.empty()) return false;
  // 24-bit BMP: the images are opaque, and every reader takes this form.
  SDL_Surface* src = BorrowSurface(image);
  if (!src) return false;
  // The conversion drops the alpha byte, giving 3 bytes per pixel.
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(src, SDL_PIXELFORMAT_BGR24, 0);
  SDL_FreeSurface(src);
  if (!rgb) return false;
  bool ok = SDL_SaveBMP(rgb, nativePath.c_str()) == 0;
  SDL_FreeSurface(rgb);
  return ok;
}

void BitBlt(Image& dst, int dx, int dy, int w, int h, const Image& src, int sx, int sy,
            RasterOp op) {
  // Clip in 64 bits so that extreme arguments cannot overflow.
  long long x0 = dx, y0 = dy, s0 = sx, t0 = sy, cw = w, ch = h;
  if (cw <= 0 || ch <= 0 || dst.empty() || src.empty()) return;
  // For example, dx=-2, sx=0 and w=5 become x0=0, s0=2 and cw=3. A negative source offset below
  // shifts the destination in the same way.
  if (x0 < 0) { s0 -= x0; cw += x0; x0 = 0; }
  if (y0 < 0) { t0 -= y0; ch += y0; y0 = 0; }
  if (s0 < 0) { x0 -= s0; cw += s0; s0 = 0; }
  if (t0 < 0) { y0 -= t0; ch += t0; t0 = 0; }
  // Trims the width to what fits in both images from the clipped origins.
  cw = std::min({cw, dst.width() - x0, src.width() - s0});
  ch = std::min({ch, dst.height() - y0, src.height() - t0});
  if (cw <= 0 || ch <= 0) return;

  // Overlapping transfers within one image go through a copy of the source rectangle.
  if (&dst == &src) {
    // Copies the clipped source into a separate image, so rows of an overlapping region are never
    // read after being overwritten.
    Image tmp = src.crop(Rect{int(s0), int(t0), int(cw), int(ch)});
    BitBlt(dst, int(x0), int(y0), int(cw), int(ch), tmp, 0, 0, op);
    return;
  }

  const std::size_t dw = std::size_t(dst.width()), sw = std::size_t(src.width());
  const std::size_t n = std::size_t(cw);
  Pixel* d = dst.data() + std::size_t(y0) * dw + std::size_t(x0);
  const Pixel* s = src.data() + std::size_t(t0) * sw + std::size_t(s0);
  for (long long row = 0; row < ch; ++row, d += dw, s += sw) {
    switch (op) {
      case RasterOp::SrcCopy:
        std::memcpy(d, s, n * sizeof(Pixel));
        break;
      case RasterOp::SrcPaint:
        // OR and AND can clear alpha only in theory, so it is set again here, as on every other
        // write.
        for (std::size_t i = 0; i < n; ++i) d[i] = (d[i] | s[i]) | kOpaque;
        break;
      case RasterOp::SrcAnd:
        for (std::size_t i = 0; i < n; ++i) d[i] = (d[i] & s[i]) | kOpaque;
        break;
    }
  }
}

}  // namespace platform::gdi
