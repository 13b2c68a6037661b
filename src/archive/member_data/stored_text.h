// Names and comments of the older archive kinds, turned into UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace nq::archive {

bool IsValidUtf8(std::string_view text);

// A name written by a Unix host: UTF-8 as it stands when it is valid UTF-8, else read as
// code page 437.
std::string UnixTextToUtf8(std::string_view raw);

// A DOS name: code page 437, '\' between folders becoming '/'.
std::string DosNameToUtf8(std::string_view raw);

}  // namespace nq::archive
