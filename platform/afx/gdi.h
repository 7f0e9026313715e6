// Bitmaps and device contexts of the control framework, over the platform's 32-bit images.
#pragma once

#include "platform/afx/afx.h"
#include "platform/gdi/image.h"

namespace platform::afx {

class CModuleState;

struct BITMAP {
  LONG bmWidth = 0;
  LONG bmHeight = 0;
};

class CGdiObject {
 public:
  virtual ~CGdiObject() = default;
};

class CBitmap : public CGdiObject {
 public:
  // Bitmap resource id of the module (resource type "BITMAP"); FALSE when missing or damaged.
  BOOL LoadBitmap(CModuleState& state, UINT id);
  BOOL CreateBitmap(int width, int height);
  void DeleteObject() { image_ = gdi::Image(); }
  BOOL GetBitmap(BITMAP* info) const;
  gdi::Image& image() { return image_; }
  const gdi::Image& image() const { return image_; }

 private:
  gdi::Image image_;
};

inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;

// A drawing surface: a target image (a window's or the control's image), or a memory DC
// drawing into the bitmap selected into it.
class CDC {
 public:
  CDC() = default;
  explicit CDC(gdi::Image* target) : target_(target) {}
  virtual ~CDC() = default;

  // A memory DC: draws into whatever bitmap is selected.
  BOOL CreateCompatibleDC(CDC*) {
    target_ = nullptr;
    return TRUE;
  }
  // Selects a bitmap; returns the one selected before (null for none).
  CGdiObject* SelectObject(CBitmap* bitmap);
  BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop);
  void FillSolidRect(const CRect& r, gdi::Pixel color);
  gdi::Image* Surface() { return selected_ ? &selected_->image() : target_; }

 private:
  gdi::Image* target_ = nullptr;
  CBitmap* selected_ = nullptr;
};

}  // namespace platform::afx
