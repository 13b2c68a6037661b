// The commands of nqunzip; each returns the process exit code.
#pragma once

#include "cli_options.h"

namespace nq::tools {

int RunList(const UnzipOptions& options);
// Extraction, testing (-t) and piping (-p).
int RunExtract(const UnzipOptions& options);

}  // namespace nq::tools
