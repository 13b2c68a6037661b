/*
 * Finds and applies screen density with the newest user32 call present. It falls back to older
 * calls and finally to kDesignDpi. Each function looks its call up afresh through DllFunction, and
 * the functions that take a dpi use the plain system-wide call whenever that dpi equals SystemDpi.
 */
#include "installer/win32/win32_dpi.h"

#include "installer/form_layout.h"
#include "installer/win32/dll_function.h"

namespace nq::installer::win32 {
namespace {

// Looked up at run time, so the program still starts where user32 lacks these calls.
template <typename Fn>
Fn User32(const char* name) {
  return DllFunction<Fn>(L"user32.dll", name);
}

}  // namespace

void EnablePerMonitorDpiAwareness() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set = User32<SetContext>("SetProcessDpiAwarenessContext")) {
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; fails harmlessly when already set.
    set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));
    return;
  }
  using SetAware = BOOL(WINAPI*)();
  // This fallback gives system-wide awareness only, not per-monitor.
  if (auto set = User32<SetAware>("SetProcessDPIAware")) set();
}

int SystemDpi() {
  using GetSystem = UINT(WINAPI*)();
  if (auto get = User32<GetSystem>("GetDpiForSystem")) return int(get());
  HDC screen = GetDC(nullptr);
  // Without a screen DC the design density is used, and a zero from GetDeviceCaps falls back to it
  // as well.
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : installer::kDesignDpi;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : installer::kDesignDpi;
}

int DpiOfWindow(HWND hwnd) {
  using GetForWindow = UINT(WINAPI*)(HWND);
  if (auto get = User32<GetForWindow>("GetDpiForWindow")) {
    const UINT dpi = get(hwnd);
    // A zero from GetDpiForWindow, as for an invalid handle, falls through to the system density.
    if (dpi > 0) return int(dpi);
  }
  return SystemDpi();
}

void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD ex_style, int dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  // At the system density the plain call gives the same rectangle. So the per-density call is
  // tried only for other densities, and its result is kept only if it succeeds.
  if (dpi != SystemDpi())
    if (auto adjust = User32<AdjustForDpi>("AdjustWindowRectExForDpi"))
      if (adjust(&rect, style, FALSE, ex_style, UINT(dpi))) return;
  AdjustWindowRectEx(&rect, style, FALSE, ex_style);
}

LOGFONTW MessageFontForDpi(int dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  const int system = SystemDpi();
  using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  if (dpi != system)
    if (auto get = User32<ParametersForDpi>("SystemParametersInfoForDpi"))
      if (get(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, UINT(dpi)))
        return metrics.lfMessageFont;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  // The system's metrics are at the system's density.
  LOGFONTW font = metrics.lfMessageFont;
  // The height scales linearly: -12 at a system density of 96 becomes MulDiv(-12, 144, 96) = -18
  // at 144.
  if (dpi != system) font.lfHeight = MulDiv(font.lfHeight, dpi, system);
  return font;
}

}  // namespace nq::installer::win32
