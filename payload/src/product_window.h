// A small window that shows the product's icon and a few lines of text, shared by the sample
// product's programs.
#pragma once

#include <windows.h>

#include <string>

namespace moltravix {

// Shows a fixed-size window with the icon and the lines, and returns when it is closed.
int RunTextWindow(HINSTANCE instance, const std::wstring& title, const std::wstring& text);

// The product's language from the options file the installer wrote: 0 Russian, 1 English.
int ProductLanguage();

}  // namespace moltravix
