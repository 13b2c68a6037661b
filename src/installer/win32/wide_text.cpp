/*
 * Converts text between UTF-8 and UTF-16 with two passes of the Win32 conversion calls: the first
 * pass only measures the result length, and the second fills a buffer of exactly that length.
 */
#include "installer/win32/wide_text.h"

#include <windows.h>

namespace nq::installer::win32 {

std::wstring Widen(std::string_view utf8) {
  // An empty input returns at once, since a zero input length makes the conversion call fail.
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  // When measuring fails (n of 0), the result is an empty string rather than a negative size.
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr,
                        nullptr);
  return out;
}

}  // namespace nq::installer::win32
