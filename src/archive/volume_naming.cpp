#include "archive/volume_naming.h"

namespace nq::archive {
namespace {

struct KindNaming {
  char letter;
  std::string_view defaultExtension;
};

bool NamingFor(TArcType kind, KindNaming& naming) {
  switch (kind) {
    case atAce: naming = {'C', "Ace"}; return true;
    case atArj: naming = {'a', "Arj"}; return true;
    case atJar: case atJarExe: naming = {'j', "Jar"}; return true;
    case atRar: case atRarExe: naming = {'q', "Rar"}; return true;
    default: return false;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool HasVolumeNaming(TArcType kind) {
  KindNaming naming{};
  return NamingFor(kind, naming);
}

std::string_view ExtensionOf(std::string_view path) {
  const auto dot = path.find_last_of(".\\:/");
  if (dot == std::string_view::npos || path[dot] != '.') return {};
  return path.substr(dot + 1);
}

VolumeNaming NameVolumes(TArcType kind, std::string_view path) {
  KindNaming naming{};
  if (!NamingFor(kind, naming)) return {};
  std::string_view ext = ExtensionOf(path);
  if (ext.empty()) ext = naming.defaultExtension;

  VolumeNaming result{-1, naming.letter};
  // Every digit, walking back from the end, starts the number formed by the characters from
  // there to the end; characters after it that are not digits leave the number as it was.
  for (std::size_t i = ext.size(); i-- > 0;) {
    if (!IsDigit(ext[i])) continue;
    const std::string_view tail = ext.substr(i);
    bool allDigits = tail.size() <= 9;
    std::int32_t value = 0;
    for (char c : tail) {
      if (!IsDigit(c)) { allDigits = false; break; }
      value = value * 10 + (c - '0');
    }
    if (allDigits) result.number = value;
    if (i == ext.size() - 1) result.letter = ext[0];
  }
  if (result.number == -1) {
    result.number = kind == atArj ? 1 : 0;
  } else {
    result.number += 1;
  }
  return result;
}

}  // namespace nq::archive
