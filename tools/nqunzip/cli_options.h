// The command line of nqunzip:
//   nqunzip [-l | -t | -p] [-d DIR] [-P PASSWORD]... [-o | -n] [-j] [-q] [-O CODEPAGE] [-T N]
//           [--json] ARCHIVE [FILESPEC...] [-x EXCLUDE...]
#pragma once

#include <string>
#include <vector>

namespace nq::tools {

enum class UnzipMode { Extract, List, Test, Pipe };

struct UnzipOptions {
  UnzipMode mode = UnzipMode::Extract;
  std::string archive;                 // as given (native)
  std::string destination;             // -d, native; empty = the current folder
  std::vector<std::string> passwords;  // -P, in order
  bool neverOverwrite = false;         // -n
  bool junkPaths = false;              // -j
  bool keepSetuid = false;             // -K: keep setuid, setgid and sticky bits
  bool quiet = false;                  // -q
  bool json = false;                   // --json
  int codePage = 0;                    // -O; 0 = the default OEM code page
  int threads = 0;                     // -T; 0 = one per processor core
  std::vector<std::string> fileSpecs;
  std::vector<std::string> excludes;
};

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitEntryFailed = 1;
inline constexpr int kExitArchiveFailed = 2;
inline constexpr int kExitUsage = 3;

// False (with a reason in error) for a malformed command line.
bool ParseUnzipOptions(const std::vector<std::string>& args, UnzipOptions& options,
                       std::string& error);

const char* UnzipUsage();

}  // namespace nq::tools
