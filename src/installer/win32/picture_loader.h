// Loads the program's PNG pictures (RCDATA resources) with GDI+ into 32-bit bitmaps.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "installer/win32/bitmap32.h"

namespace nq::installer::win32 {

class PictureLoader {
 public:
  PictureLoader();
  ~PictureLoader();
  PictureLoader(const PictureLoader&) = delete;
  PictureLoader& operator=(const PictureLoader&) = delete;

  // The picture stored under `name`; an empty bitmap when it is missing or cannot be decoded.
  // Pictures are decoded once and kept.
  const Bitmap32& Get(std::string_view name);
  // The same picture scaled smoothly for a screen density (dpi / 96 of its size); the picture
  // itself at 96.
  const Bitmap32& Get(std::string_view name, int dpi);

 private:
  Bitmap32 Decode(std::string_view name) const;
  ULONG_PTR gdiplus_token_ = 0;
  std::map<std::string, Bitmap32, std::less<>> cache_;
};

}  // namespace nq::installer::win32
