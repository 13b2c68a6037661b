/*
 * Shows a fixed-size dark window with the executable's icon and word-wrapped text, and reads the
 * language setting from the per-user options file. RunTextWindow passes a WindowText on its own
 * stack as the creation parameter; TextWindowProc keeps that pointer in the window's user data and
 * paints from it. The message loop ends only after WM_DESTROY posts quit, so that data and its
 * font outlive every paint.
 */
#include "product_window.h"

#include <shlobj.h>

namespace moltravix {
namespace {

struct WindowText {
  std::wstring text;
  HFONT font;
};

LRESULT CALLBACK TextWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_NCCREATE stores the pointer, so messages before it paint without text.
  auto* data = reinterpret_cast<WindowText*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (msg) {
    case WM_NCCREATE:
      SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r{};
      GetClientRect(hwnd, &r);
      HBRUSH back = CreateSolidBrush(RGB(71, 70, 70));
      FillRect(dc, &r, back);
      DeleteObject(back);
      HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1),
                                                 IMAGE_ICON, 48, 48, 0));
      if (icon) {
        DrawIconEx(dc, 16, 16, icon, 48, 48, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
      }
      if (data) {
        HGDIOBJ old = SelectObject(dc, data->font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(235, 235, 235));
        // Text starts at x 80, right of the 48-pixel icon drawn at 16.
        RECT t{80, 18, r.right - 16, r.bottom - 16};
        DrawTextW(dc, data->text.c_str(), -1, &t, DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, old);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int RunTextWindow(HINSTANCE instance, const std::wstring& title, const std::wstring& text) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = &TextWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.lpszClassName = L"MoltravixTextWindow";
  RegisterClassExW(&wc);
  WindowText data{text, CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                    0, 0, CLEARTYPE_QUALITY, 0, L"Verdana")};
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  // 460 by 220 is the client area; AdjustWindowRect grows it to the outer size the caption and
  // border need.
  RECT r{0, 0, 460, 220};
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), style | WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr,
                              instance, &data);
  if (!hwnd) return 1;
  MSG msg;
  // GetMessageW returns 0 on WM_QUIT and -1 on failure; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(data.font);
  return 0;
}

int ProductLanguage() {
  wchar_t appdata[MAX_PATH] = {};
  // Without the AppData path the language is 1, English.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, appdata))) return 1;
  std::wstring file = std::wstring(appdata) + L"\\Nequatra\\NQ Moltravix\\MTOptions.mto";
  // A missing file or key also gives the default 1.
  return int(GetPrivateProfileIntW(L"Options", L"Lang", 1, file.c_str()));
}

}  // namespace moltravix
