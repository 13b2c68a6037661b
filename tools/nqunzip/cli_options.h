// The command line of nqunzip, read as Info-ZIP unzip reads its own:
//   nqunzip [-Z [ZIPINFO-OPTIONS]] [-OPTIONS] ARCHIVE[.zip] [FILESPEC...] [-x EXCLUDE...] [-d DIR]
// Short options combine ("-qqo", "-ojdDIR"); before the archive "--" ends them; after it only
// -d and -x are options, every other word is a file spec.
#pragma once

#include <string>
#include <vector>

namespace nq::tools {

enum class UnzipMode { Extract, List, Verbose, Test, Pipe, Comment, ZipInfo };

// What zipinfo mode (-Z) prints.
enum class ZipInfoFormat { Short, NamesOnly, NamesWithHeaders, Medium, Long, Verbose };

struct UnzipOptions {
  UnzipMode mode = UnzipMode::Extract;
  std::string archive;                 // as given (native)
  std::string destination;             // -d, native; empty = the current folder
  std::vector<std::string> passwords;  // -P, in order
  bool overwrite = false;              // -o: replace without asking
  bool neverOverwrite = false;         // -n (wins over -o, as unzip's does)
  bool junkPaths = false;              // -j
  int quiet = 0;                       // -q, -qq
  bool json = false;                   // --json
  bool nameLines = false;              // -c: -p with a line naming each entry
  bool freshen = false;                // -f
  bool update = false;                 // -u
  bool caseInsensitive = false;        // -C
  bool lowerCase = false;              // -L
  int textConversion = 0;              // -a (entries marked text), -aa (every entry)
  bool keepSetuid = false;             // -K
  bool restoreOwner = false;           // -X
  bool wildStopsAtSlash = false;       // -W: "*" and "?" stay inside a folder, "**" crosses
  int codePage = 0;                    // -O; 0 = the default OEM code page
  int threads = 0;                     // -T; 0 = one per processor core
  std::vector<std::string> fileSpecs;
  std::vector<std::string> excludes;
  // zipinfo mode
  ZipInfoFormat zipInfoFormat = ZipInfoFormat::Short;
  bool zipInfoHeader = false;   // -h
  bool zipInfoTotals = false;   // -t
  bool zipInfoHeaderSet = false;
  bool zipInfoTotalsSet = false;
  bool zipInfoEntries = true;   // false for -h or -t without a format letter
};

// Exit codes, those of unzip.
inline constexpr int kExitOk = 0;
inline constexpr int kExitWarning = 1;          // something went wrong, the rest is fine
inline constexpr int kExitFormatError = 2;      // a damaged archive or entry (CRC, data)
inline constexpr int kExitSevere = 3;           // a severe error in the archive
inline constexpr int kExitNotFound = 9;         // archive not found, or not an archive
inline constexpr int kExitBadOption = 10;       // a malformed command line
inline constexpr int kExitNoMatch = 11;         // a file spec that matches no entry
inline constexpr int kExitDiskFull = 50;
inline constexpr int kExitUnexpectedEnd = 51;
inline constexpr int kExitInterrupted = 80;     // Ctrl-C
inline constexpr int kExitUnsupported = 81;     // an entry's method or encryption
inline constexpr int kExitNoPassword = 82;      // no entry opened: no right password

// False (with a reason in error) for a malformed command line.
bool ParseUnzipOptions(const std::vector<std::string>& args, UnzipOptions& options,
                       std::string& error);

const char* UnzipUsage();
const char* ZipInfoUsage();

}  // namespace nq::tools
