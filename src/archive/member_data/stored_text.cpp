/*
 * Turns stored names and text into UTF-8: text that is already valid UTF-8 is kept, and other text
 * is read as code page 437.
 */
#include "archive/member_data/stored_text.h"

#include "os/os.h"

namespace nq::archive {

// Lead bytes choose how many continuation bytes follow. 0xC0 and 0xC1 are rejected as two-byte
// leads, and anything above 0xF4 is rejected as a four-byte lead.
bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t follow = 0;
    if (c < 0x80) follow = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) follow = 1;
    else if ((c & 0xF0) == 0xE0) follow = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) follow = 3;
    else return false;
    // The lead byte and all of its followers must fit. For example, with size 3, i = 1 and follow
    // = 2, the sequence needs 3 bytes but only 2 remain, so the text is rejected.
    if (text.size() - i <= follow) return false;
    for (std::size_t k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

std::string UnixTextToUtf8(std::string_view raw) {
  return IsValidUtf8(raw) ? std::string(raw) : os::ToUtf8(raw, 437);
}

std::string DosNameToUtf8(std::string_view raw) {
  std::string name = os::ToUtf8(raw, 437);
  // Folder separators are swapped only after conversion to UTF-8.
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

}  // namespace nq::archive
