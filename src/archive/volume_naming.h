// The numbering of multi-volume ACE, ARJ, JAR and RAR sets, taken from the archive's extension.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/arc_type.h"

namespace nq::archive {

struct VolumeNaming {
  std::int32_t number = 0;
  char letter = 0;
};

// Whether kind numbers its volumes at all (atAce, atArj, atJar, atJarExe, atRar, atRarExe).
bool HasVolumeNaming(TArcType kind);

// The volume number and letter for an archive of kind at path ("x.r05" as atRar: 'r', 6).
// Only meaningful when HasVolumeNaming(kind).
VolumeNaming NameVolumes(TArcType kind, std::string_view path);

// The extension of a path without its dot ("" when there is none).
std::string_view ExtensionOf(std::string_view path);

}  // namespace nq::archive
