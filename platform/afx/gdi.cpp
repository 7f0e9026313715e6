/*
 * Loads the module's bitmap resources into images, makes blank bitmaps, and draws through device
 * contexts. A CDC draws into the image of the bitmap selected into it, or into its target image
 * when none is selected.
 */
#include "platform/afx/gdi.h"

#include <string>

#include "platform/afx/module.h"
#include "platform/kernel/resources.h"

namespace platform::afx {

BOOL CBitmap::LoadBitmap(CModuleState& state, UINT id) {
  auto block = kernel::FindResource(state.ModulePath(), "BITMAP", std::to_string(id));
  if (block.empty()) return FALSE;
  image_ = gdi::LoadImageFromMemory(block.data(), block.size());
  // image_ is replaced before the check, so a resource that does not decode leaves the bitmap
  // empty rather than keeping its previous image.
  return image_.empty() ? FALSE : TRUE;
}

BOOL CBitmap::CreateBitmap(int width, int height) {
  if (width <= 0 || height <= 0) return FALSE;
  image_ = gdi::Image(width, height);
  return TRUE;
}

BOOL CBitmap::GetBitmap(BITMAP* info) const {
  if (!info || image_.empty()) return FALSE;
  info->bmWidth = image_.width();
  info->bmHeight = image_.height();
  return TRUE;
}

// Only the pointer is kept, and the DC does not own the bitmap. Selecting null sends drawing back
// to the target image.
CGdiObject* CDC::SelectObject(CBitmap* bitmap) {
  CBitmap* old = selected_;
  selected_ = bitmap;
  return old;
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
  gdi::Image* dst = Surface();
  gdi::Image* src = source ? source->Surface() : nullptr;
  if (!dst || !src) return FALSE;
  // Any other raster code, SRCCOPY or an unknown value, copies.
  gdi::RasterOp op = rop == SRCPAINT ? gdi::RasterOp::SrcPaint
                     : rop == SRCAND ? gdi::RasterOp::SrcAnd
                                     : gdi::RasterOp::SrcCopy;
  gdi::BitBlt(*dst, x, y, width, height, *src, sx, sy, op);
  return TRUE;
}

void CDC::FillSolidRect(const CRect& r, gdi::Pixel color) {
  // A DC with neither a selected bitmap nor a target draws nothing.
  if (gdi::Image* dst = Surface()) dst->fill({r.left, r.top, r.Width(), r.Height()}, color);
}

}  // namespace platform::afx
