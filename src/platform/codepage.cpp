// Code-page conversion. First version: UTF-8 and UTF-16 exact; single-byte pages map their
// upper half as Latin-1 until the real tables land.
#include <string>

#include "platform/os.h"

namespace nq::os {
namespace {

int& OemOverride() {
  // 0 means no override, and OemCodePage then reports 437.
  static thread_local int cp = 0;
  return cp;
}

// The encoding takes 1 to 4 bytes by range; for example, U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one code point; invalid sequences yield U+FFFD and advance one byte.
char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead-byte pattern sets the continuation count: 110xxxxx gives 1, 1110xxxx gives 2 and
  // 11110xxx gives 3. A stray continuation byte or a byte of 0xF8 or above gives -1.
  int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
  // A multi-byte sequence cut short by the end of s is rejected; a single ASCII byte always
  // passes.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
    ++i;
    return extra == 0 ? b : 0xFFFD;
  }
  // The mask keeps the lead's payload bits: 0x1F for 2-byte, 0x0F for 3-byte and 0x07 for 4-byte
  // forms.
  char32_t c = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto t = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    // Only one byte is consumed, so the offending byte is decoded on its own next.
    if ((t & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (t & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return c;
}

}  // namespace

int OemCodePage() { return OemOverride() != 0 ? OemOverride() : 437; }
int AnsiCodePage() { return 1252; }
void SetOemCodePage(int cp) { OemOverride() = cp; }
bool IsKnownCodePage(int cp) { return cp == cpUtf8 || cp == 437 || cp == 1252; }

std::string ToUtf8(std::string_view bytes, int codePage) {
  if (codePage == cpUtf8) return std::string(bytes);
  std::string out;
  // Every page other than UTF-8 maps each byte to the code point of the same value, so 0xE9
  // becomes C3 A9.
  for (char ch : bytes) AppendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string FromUtf8(std::string_view utf8, int codePage) {
  if (codePage == cpUtf8) return std::string(utf8);
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = NextCodePoint(utf8, i);
    // Code points above 0xFF become '?', so "€" (U+20AC) is written as a single '?'.
    out += c < 0x100 ? static_cast<char>(c) : '?';
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = NextCodePoint(utf8, i);
    // A code point above the BMP becomes a surrogate pair: U+1F600 gives 0xF600, which yields D83D
    // DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // Only a high surrogate followed by a low one combines; a lone surrogate is encoded as it
    // stands.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace nq::os
