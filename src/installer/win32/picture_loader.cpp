/*
 * Decodes PNG pictures stored as RCDATA resources of the running program into Bitmap32, using GDI+
 * functions looked up from System32, and caches them by name. Api resolves the eight functions
 * once; the constructor starts GDI+ only when all are present, and the destructor shuts it down.
 * Get decodes a picture on first request and keeps the result, including an empty bitmap for a
 * missing or undecodable one. The dpi overload keeps scaled copies under their own keys. Returned
 * references stay valid until destruction because std::map never moves its nodes.
 */
#include "installer/win32/picture_loader.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
#include <gdiplus.h>

#include <cstring>
#include <string>

#include "installer/form_layout.h"
#include "installer/win32/dll_function.h"
#include "installer/win32/wide_text.h"

namespace nq::installer::win32 {
namespace {

// GDI+ is not imported (it is no KnownDLL): its functions come from System32 at run time.
struct GdiPlus {
  decltype(&Gdiplus::GdiplusStartup) Startup;
  decltype(&Gdiplus::GdiplusShutdown) Shutdown;
  decltype(&Gdiplus::DllExports::GdipCreateBitmapFromStream) CreateBitmapFromStream;
  decltype(&Gdiplus::DllExports::GdipGetImageWidth) GetImageWidth;
  decltype(&Gdiplus::DllExports::GdipGetImageHeight) GetImageHeight;
  decltype(&Gdiplus::DllExports::GdipBitmapLockBits) BitmapLockBits;
  decltype(&Gdiplus::DllExports::GdipBitmapUnlockBits) BitmapUnlockBits;
  decltype(&Gdiplus::DllExports::GdipDisposeImage) DisposeImage;

  bool Complete() const {
    return Startup && Shutdown && CreateBitmapFromStream && GetImageWidth && GetImageHeight &&
           BitmapLockBits && BitmapUnlockBits && DisposeImage;
  }
};

const GdiPlus& Api() {
  // A function-local static, built on first call and shared by every loader afterwards. A missing
  // export leaves its pointer null, which Complete reports.
  static const GdiPlus api = [] {
    const wchar_t* dll = L"gdiplus.dll";
    GdiPlus a{};
    a.Startup = SystemFunction<decltype(a.Startup)>(dll, "GdiplusStartup");
    a.Shutdown = SystemFunction<decltype(a.Shutdown)>(dll, "GdiplusShutdown");
    a.CreateBitmapFromStream =
        SystemFunction<decltype(a.CreateBitmapFromStream)>(dll, "GdipCreateBitmapFromStream");
    a.GetImageWidth = SystemFunction<decltype(a.GetImageWidth)>(dll, "GdipGetImageWidth");
    a.GetImageHeight = SystemFunction<decltype(a.GetImageHeight)>(dll, "GdipGetImageHeight");
    a.BitmapLockBits = SystemFunction<decltype(a.BitmapLockBits)>(dll, "GdipBitmapLockBits");
    a.BitmapUnlockBits = SystemFunction<decltype(a.BitmapUnlockBits)>(dll, "GdipBitmapUnlockBits");
    a.DisposeImage = SystemFunction<decltype(a.DisposeImage)>(dll, "GdipDisposeImage");
    return a;
  }();
  return api;
}

}  // namespace

PictureLoader::PictureLoader() {
  if (!Api().Complete()) return;  // no pictures, as when a resource is missing
  Gdiplus::GdiplusStartupInput input;
  // A failed start leaves the token at 0, so every Decode returns an empty bitmap.
  if (Api().Startup(&gdiplus_token_, &input, nullptr) != Gdiplus::Ok) gdiplus_token_ = 0;
}

PictureLoader::~PictureLoader() {
  // Cached pictures are dropped before GDI+ is shut down.
  cache_.clear();
  if (gdiplus_token_) Api().Shutdown(gdiplus_token_);
}

const Bitmap32& PictureLoader::Get(std::string_view name) {
  auto it = cache_.find(name);
  // A failed decode is cached too, so a missing picture is looked up only once.
  if (it == cache_.end()) it = cache_.emplace(std::string(name), Decode(name)).first;
  return it->second;
}

const Bitmap32& PictureLoader::Get(std::string_view name, int dpi) {
  if (dpi == installer::kDesignDpi) return Get(name);
  // Scaled copies live under "name@dpi", for example "logo@144", beside the unscaled entry, which
  // is fetched or decoded first.
  const std::string key = std::string(name) + "@" + std::to_string(dpi);
  auto it = cache_.find(key);
  if (it != cache_.end()) return it->second;
  const Bitmap32& design = Get(name);
  Bitmap32 scaled = Resize(design, installer::ScaleForDpi(design.width, dpi),
                           installer::ScaleForDpi(design.height, dpi));
  // Inserting into the map leaves the reference to the design picture valid.
  return cache_.emplace(key, std::move(scaled)).first->second;
}

Bitmap32 PictureLoader::Decode(std::string_view name) const {
  if (!gdiplus_token_) return {};
  std::wstring wide = Widen(name);
  // A null module selects the running program's own resources.
  HRSRC info = FindResourceW(nullptr, wide.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(nullptr, info);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  DWORD size = SizeofResource(nullptr, info);
  if (!data || size == 0) return {};
  // The resource bytes are wrapped in an in-memory IStream for GDI+ to read.
  IStream* stream = SHCreateMemStream(static_cast<const BYTE*>(data), UINT(size));
  if (!stream) return {};
  Bitmap32 out;
  Gdiplus::GpBitmap* bitmap = nullptr;
  if (Api().CreateBitmapFromStream(stream, &bitmap) == Gdiplus::Ok) {
    UINT w = 0, h = 0;
    Api().GetImageWidth(bitmap, &w);
    Api().GetImageHeight(bitmap, &h);
    Gdiplus::GpRect rect(0, 0, INT(w), INT(h));
    Gdiplus::BitmapData locked{};
    if (w > 0 && h > 0 &&
        Api().BitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB,
                             &locked) == Gdiplus::Ok) {
      out = Bitmap32(int(w), int(h));
      // Rows are copied one at a time because the locked Stride need not equal w*4.
      for (UINT y = 0; y < h; ++y)
        std::memcpy(&out.pixels[std::size_t(y) * w],
                    static_cast<const BYTE*>(locked.Scan0) + std::ptrdiff_t(y) * locked.Stride,
                    std::size_t(w) * 4);
      Api().BitmapUnlockBits(bitmap, &locked);
    }
    // The bitmap is disposed whether or not locking worked, and the stream is released on every
    // path once made. A failed lock or a zero size returns an empty bitmap.
    Api().DisposeImage(bitmap);
  }
  stream->Release();
  return out;
}

}  // namespace nq::installer::win32
