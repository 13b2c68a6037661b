// UTF-8 <-> UTF-16 conversion at the boundary to the wide-character Windows API.
#pragma once

#include <string>
#include <string_view>

namespace nq::installer::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

}  // namespace nq::installer::win32
