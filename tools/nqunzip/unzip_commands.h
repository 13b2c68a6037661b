// The commands of nqunzip; each returns the process exit code.
#pragma once

#include "cli_options.h"

namespace nq::tools {

// -l, -v and -z.
int RunList(const UnzipOptions& options);
// Extraction, testing (-t) and piping (-p, -c).
int RunExtract(const UnzipOptions& options);
// -Z.
int RunZipInfo(const UnzipOptions& options);

}  // namespace nq::tools
