#include "cli_options.h"

#include <charconv>

#include "os/os.h"

namespace nq::tools {

const char* UnzipUsage() {
  return "usage: nqunzip [-l | -t | -p] [-d DIR] [-P PASSWORD]... [-o | -n] [-j] [-q] [-O CODEPAGE]\n"
         "               [-T N] [--json] ARCHIVE [FILESPEC...] [-x EXCLUDE...]\n"
         "       nqunzip --identify FILE...\n"
         "       nqunzip -h | --help | --version\n"
         "  -l  list entries          -t  test entries (decode, check CRC, write nothing)\n"
         "  -p  entries to stdout     -d  extract into DIR (default: the current folder)\n"
         "  -P  try this password     -o  overwrite existing files (default)\n"
         "  -n  never overwrite       -j  junk stored folders\n"
         "  -q  quiet                 -O  code page of names not marked UTF-8 (default 437)\n"
         "  -K  keep setuid, setgid and sticky bits of Unix entries\n"
         "  -T  threads to use (default: one per processor core; 1 = no threads)\n"
         "  --json  one JSON object per entry for -l and -t\n"
         "  -x  entries to leave out\n"
         "  without -P, a terminal is asked for the password (not echoed)\n"
         "exit: 0 all selected entries fine, 1 an entry failed, 2 archive unusable, 3 usage\n";
}

namespace {

// A code page as iconv names it ("CP866", "IBM866", "WINDOWS-1251", "UTF-8") or as a number.
std::string CodePageDigits(const std::string& name) {
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "UTF-8" || upper == "UTF8") return "65001";
  if (upper == "KOI8-R") return "20866";
  if (upper == "ISO-8859-1" || upper == "LATIN1") return "28591";
  for (const char* prefix : {"WINDOWS-", "CP-", "CP", "IBM-", "IBM"}) {
    const std::string p(prefix);
    if (upper.compare(0, p.size(), p) == 0) return upper.substr(p.size());
  }
  return upper;
}

}  // namespace

bool ParseUnzipOptions(const std::vector<std::string>& args, UnzipOptions& o, std::string& error) {
  bool modeSet = false;
  bool overwriteSet = false;
  bool inExcludes = false;
  auto setMode = [&](UnzipMode m) {
    if (modeSet && o.mode != m) {
      error = "-l, -t and -p exclude each other";
      return false;
    }
    modeSet = true;
    o.mode = m;
    return true;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    if (a == "-l") { if (!setMode(UnzipMode::List)) return false; }
    else if (a == "-t") { if (!setMode(UnzipMode::Test)) return false; }
    else if (a == "-p") { if (!setMode(UnzipMode::Pipe)) return false; }
    else if (a == "-d") { if (!value(o.destination)) return false; }
    else if (a == "-P") {
      std::string pw;
      if (!value(pw)) return false;
      o.passwords.push_back(pw);
    } else if (a == "-o" || a == "-n") {
      if (overwriteSet && o.neverOverwrite != (a == "-n")) {
        error = "-o and -n exclude each other";
        return false;
      }
      overwriteSet = true;
      o.neverOverwrite = a == "-n";
    } else if (a == "-j") { o.junkPaths = true; }
    else if (a == "-q") { o.quiet = true; }
    else if (a == "-K") { o.keepSetuid = true; }
    else if (a == "--json") { o.json = true; }
    else if (a == "-O") {
      std::string cp;
      if (!value(cp)) return false;
      const std::string digits = CodePageDigits(cp);
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), o.codePage);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
          !nq::os::IsKnownCodePage(o.codePage)) {
        error = "unknown code page " + cp;
        return false;
      }
    } else if (a == "-T") {
      std::string n;
      if (!value(n)) return false;
      auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), o.threads);
      if (ec != std::errc() || end != n.data() + n.size() || o.threads < 1 || o.threads > 256) {
        error = "-T takes a thread count from 1 to 256, not " + n;
        return false;
      }
    } else if (a == "-x") {
      if (o.archive.empty()) {
        error = "-x comes after the archive";
        return false;
      }
      inExcludes = true;
    } else if (a == "--") {
      continue;
    } else if (a.size() > 1 && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (o.archive.empty()) {
      o.archive = a;
    } else if (inExcludes) {
      o.excludes.push_back(a);
    } else {
      o.fileSpecs.push_back(a);
    }
  }
  if (o.archive.empty()) {
    error = "no archive given";
    return false;
  }
  if (o.json && o.mode != UnzipMode::List && o.mode != UnzipMode::Test) {
    error = "--json goes with -l or -t";
    return false;
  }
  return true;
}

}  // namespace nq::tools
