// The screen density of a window, from the newest call the running Windows has: per-monitor
// values on Windows 10 and later, the system's value before that.
#pragma once

#include <windows.h>

namespace nq::installer::win32 {

// Asks for per-monitor (v2) density awareness when the manifest did not already give it.
void EnablePerMonitorDpiAwareness();
// The density the window is drawn at (96 = 100 %).
int DpiOfWindow(HWND hwnd);
// The system's density, for windows not yet created.
int SystemDpi();
// AdjustWindowRectEx at the given density.
void AdjustWindowRectForDpi(RECT& rect, DWORD style, DWORD ex_style, int dpi);
// The message font of the system's metrics at the given density.
LOGFONTW MessageFontForDpi(int dpi);

}  // namespace nq::installer::win32
