// The last failure of an OS-layer call on this thread.
#pragma once

#include <string>

#include "os/os.h"

namespace nq::os {

void SetLastIoError(IoError error, std::string text);
// Records errno (with the path it concerns) as the last failure.
void SetLastIoErrorFromErrno(std::string_view path);

}  // namespace nq::os
