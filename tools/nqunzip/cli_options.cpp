/*
 * Turns nqunzip's argument words into UnzipOptions in one left-to-right pass, then settles the
 * mode from the letters collected. Words before the archive are option clusters read letter by
 * letter; the first word that is not an option, or any word after "--", becomes the archive. After
 * the archive only -d and -x are options, and every other word is a file spec or, once -x has been
 * seen, an exclude. A leading -Z gives letters their zipinfo meanings, and letters zipinfo does
 * not claim fall back to unzip's. Letters that take a value share takeValue, which can move the
 * outer word index.
 */
#include "cli_options.h"

#include <cctype>
#include <charconv>

#include "os/os.h"

namespace nq::tools {

const char* UnzipUsage() {
  return "usage: nqunzip [-Z] [-opts[modifiers]] ARCHIVE[.zip] [FILESPEC...] [-x EXCLUDE...] [-d DIR]\n"
         "       nqunzip --identify FILE...\n"
         "       nqunzip -h | --help | --version\n"
         "  Extracts the entries named (all by default), except those after -x, into DIR.\n"
         "  -l  list entries (short)         -v  list entries verbosely (method, ratio, CRC)\n"
         "  -t  test entries (decode, check CRC, write nothing)\n"
         "  -p  entries to stdout            -c  entries to stdout, each after its name\n"
         "  -f  freshen: replace existing files by newer entries, create none\n"
         "  -u  update: as -f, and create the files that are missing\n"
         "  -z  the archive comment only     -Z  zipinfo mode (\"nqunzip -Z -h\" for its options)\n"
         "  -d DIR  extract into DIR         -x  the file specs after it are left out\n"
         "modifiers:\n"
         "  -o  overwrite without asking     -n  never overwrite (wins over -o)\n"
         "  -q  quiet (-qq: quieter)         -j  junk stored folders\n"
         "  -C  match names case-insensitively\n"
         "  -W  wildcards stop at \"/\" (\"**\" crosses it)\n"
         "  -L  lower-case names from upper-case-only systems\n"
         "  -a  convert line ends of entries marked text (-aa: of every entry)\n"
         "  -X  restore owner and group where permitted\n"
         "  -K  keep setuid, setgid and sticky bits\n"
         "  -P PASSWORD  try this password (may be repeated)\n"
         "  -O CODEPAGE  code page of names not marked UTF-8 (437, CP866, ...)\n"
         "  -T N  threads to use (default: one per processor core; 1 = no threads)\n"
         "  --json  one JSON object per entry for -l and -t\n"
         "  Without -o or -n an existing file is asked about on standard input.\n"
         "  A name without wildcards is that path; *, ? and [...] ([!...]) cross \"/\" unless -W.\n"
         "exit: 0 fine, 1 warnings, 2 damaged archive or entry, 3 severe, 9 archive not found or not\n"
         "      an archive, 10 bad option, 11 no match, 50 disk full, 51 unexpected end,\n"
         "      80 interrupted, 81 unsupported method or encryption, 82 no right password\n";
}

const char* ZipInfoUsage() {
  return "usage: nqunzip -Z [-12smlvht] [-O CODEPAGE] ARCHIVE[.zip] [FILESPEC...] [-x EXCLUDE...]\n"
         "  -1  names only, nothing else      -2  names only, header and totals with -h/-t\n"
         "  -s  short listing (default)       -m  medium: with the compression ratio\n"
         "  -l  long: with the packed size    -v  verbose, one block per entry\n"
         "  -h  the header line               -t  the totals line\n"
         "  -C  match names case-insensitively  -W  wildcards stop at \"/\"\n";
}

namespace {

// A code page as iconv names it ("CP866", "IBM866", "WINDOWS-1251", "UTF-8") or as a number.
std::string CodePageDigits(const std::string& name) {
  // Upper-cases ASCII letters byte by byte, then maps the known aliases to numbers, e.g.
  // "windows-1251" becomes "1251" and "cp866" becomes "866".
  std::string upper;
  for (char c : name) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (upper == "UTF-8" || upper == "UTF8") return "65001";
  if (upper == "KOI8-R") return "20866";
  if (upper == "ISO-8859-1" || upper == "LATIN1") return "28591";
  // "CP-" and "IBM-" are tried before their shorter forms so that no hyphen is left in the digits;
  // a name matching no prefix comes back upper-cased and fails as a number unless it was digits
  // already.
  for (const char* prefix : {"WINDOWS-", "CP-", "CP", "IBM-", "IBM"}) {
    const std::string p(prefix);
    if (upper.compare(0, p.size(), p) == 0) return upper.substr(p.size());
  }
  return upper;
}

bool ParseCodePage(const std::string& text, int& codePage) {
  const std::string digits = CodePageDigits(text);
  // The whole string must parse: "866x" stops early and is refused, and the number must also be a
  // code page the system knows.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), codePage);
  return !digits.empty() && ec == std::errc() && end == digits.data() + digits.size() &&
         nq::os::IsKnownCodePage(codePage);
}

}  // namespace

bool ParseUnzipOptions(const std::vector<std::string>& args, UnzipOptions& o, std::string& error) {
  // Mode letters are only collected here, so the mode is chosen by priority after all words are
  // read, whatever order the letters came in.
  bool list = false, verbose = false, test = false, pipe = false, names = false, comment = false;
  bool zipInfo = false, zipInfoFormatSet = false;
  bool optionsEnded = false;
  bool inExcludes = false;
  std::size_t i = 0;

  // A letter that takes a value: the rest of the word, or else the next word.
  auto takeValue = [&](const std::string& word, std::size_t& at, std::string& out) {
    // "-Pabc" gives "abc" from the rest of the word; "-P abc" takes the next word and moves i onto
    // it so the outer loop skips it. Either way at moves to the word's end, which ends the letter
    // loop for that word; with no word left it returns false.
    if (at + 1 < word.size()) {
      out = word.substr(at + 1);
      at = word.size();
      return true;
    }
    at = word.size();
    if (i + 1 >= args.size()) return false;
    out = args[++i];
    return true;
  };
  auto setDestination = [&](const std::string& word, std::size_t& at) {
    // An empty value, such as -d "", is refused like a missing one.
    if (!takeValue(word, at, o.destination) || o.destination.empty()) {
      error = "error:  must specify directory to which to extract with -d option";
      return false;
    }
    return true;
  };

  // Only a first word starting with -Z selects zipinfo; later in the line 'Z' is an unknown
  // option, since only the zipinfo switch accepts it.
  if (!args.empty() && args[0].rfind("-Z", 0) == 0) zipInfo = true;

  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!o.archive.empty()) {
      // After the archive: -d and -x are options, everything else names entries.
      if (a.size() >= 2 && a[0] == '-' && a[1] == 'd' && !zipInfo) {
        std::size_t at = 1;
        if (!setDestination(a, at)) return false;
      } else if (a == "-x" && !inExcludes) {
        inExcludes = true;
      } else if (inExcludes) {
        o.excludes.push_back(a);
      } else {
        o.fileSpecs.push_back(a);
      }
      continue;
    }
    // A lone "-" or any word not starting with '-' becomes the archive; later such words are
    // caught by the branch above as file specs.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      o.archive = a;
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    // --json is the only long option, and only before the archive; after it, "--json" is a file
    // spec.
    if (a.rfind("--", 0) == 0) {
      if (a == "--json") {
        o.json = true;
        continue;
      }
      error = "unknown option " + a;
      return false;
    }
    for (std::size_t at = 1; at < a.size(); ++at) {
      const char c = a[at];
      std::string value;
      // Zipinfo's format letters come first; letters that break out of this switch get their unzip
      // meaning, so "-Z -C" still turns on case-insensitive matching.
      if (zipInfo) {
        switch (c) {
          case 'Z': continue;
          case '1': o.zipInfoFormat = ZipInfoFormat::NamesOnly; zipInfoFormatSet = true; continue;
          case '2': o.zipInfoFormat = ZipInfoFormat::NamesWithHeaders; zipInfoFormatSet = true; continue;
          case 's': o.zipInfoFormat = ZipInfoFormat::Short; zipInfoFormatSet = true; continue;
          case 'm': o.zipInfoFormat = ZipInfoFormat::Medium; zipInfoFormatSet = true; continue;
          case 'l': o.zipInfoFormat = ZipInfoFormat::Long; zipInfoFormatSet = true; continue;
          case 'v': o.zipInfoFormat = ZipInfoFormat::Verbose; zipInfoFormatSet = true; continue;
          // Header and totals record both the value and that it was asked for, so the defaults
          // worked out below leave an explicit choice alone.
          case 'h': o.zipInfoHeader = o.zipInfoHeaderSet = true; continue;
          case 't': o.zipInfoTotals = o.zipInfoTotalsSet = true; continue;
          case 'z': continue;  // the comment is printed with the header anyway
          // Accepted without effect, so under zipinfo -T takes no thread count.
          case 'M': case 'T': case 'U': continue;
          default: break;  // shared with unzip's letters below
        }
      }
      switch (c) {
        case 'l': list = true; break;
        case 'v': verbose = true; break;
        case 't': test = true; break;
        case 'p': pipe = true; break;
        case 'c': names = true; break;
        case 'z': comment = true; break;
        case 'f': o.freshen = true; break;
        case 'u': o.update = true; break;
        case 'o': o.overwrite = true; break;
        case 'n': o.neverOverwrite = true; break;
        case 'j': o.junkPaths = true; break;
        case 'q': ++o.quiet; break;
        case 'C': o.caseInsensitive = true; break;
        case 'L': o.lowerCase = true; break;
        case 'a': ++o.textConversion; break;
        case 'K': o.keepSetuid = true; break;
        case 'X': o.restoreOwner = true; break;
        case 'W': o.wildStopsAtSlash = true; break;
        case 'U': case 'V': case 'M': break;  // accepted, nothing to change here
        // Before the archive, x only arms exclusion: the archive still comes next, and the words
        // after it become excludes, e.g. "-x a.zip b" excludes b.
        case 'x': inExcludes = true; break;
        case 'd':
          if (!setDestination(a, at)) return false;
          break;
        case 'P':
          if (!takeValue(a, at, value)) {
            error = "error:  must give decryption password with -P option";
            return false;
          }
          o.passwords.push_back(value);
          break;
        case 'O':
          // With no value at all the message shows an empty code page name.
          if (!takeValue(a, at, value) || !ParseCodePage(value, o.codePage)) {
            error = "unknown code page " + value;
            return false;
          }
          break;
        case 'T': {
          if (!takeValue(a, at, value)) {
            error = "-T needs a thread count";
            return false;
          }
          // The value must be all digits within 1 to 256, so "4x" and "0" are refused.
          auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.threads);
          if (ec != std::errc() || end != value.data() + value.size() || o.threads < 1 || o.threads > 256) {
            error = "-T takes a thread count from 1 to 256, not " + value;
            return false;
          }
          break;
        }
        default:
          error = std::string("unknown option -") + c;
          return false;
      }
    }
  }
  if (o.archive.empty()) {
    error = "no archive given";
    return false;
  }
  // Priority when several modes are asked for: zipinfo, then -z, -t, -p or -c, -v, -l; with none
  // of them the default mode stays.
  if (zipInfo) {
    o.mode = UnzipMode::ZipInfo;
    // -h or -t alone print only themselves; a format letter brings the entries back.
    if (!zipInfoFormatSet && (o.zipInfoHeaderSet || o.zipInfoTotalsSet)) o.zipInfoFormat = ZipInfoFormat::Short;
    if (!o.zipInfoHeaderSet && !o.zipInfoTotalsSet) {
      const bool namesOnly = o.zipInfoFormat == ZipInfoFormat::NamesOnly ||
                             o.zipInfoFormat == ZipInfoFormat::NamesWithHeaders;
      // Without -h or -t, header and totals follow the format: on for listings and off for -1 and
      // -2, so "-Z -m" prints both and "-Z -v" only the header.
      o.zipInfoHeader = o.zipInfoTotals = !namesOnly;
      // The verbose listing ends with its last entry: no totals unless asked.
      if (o.zipInfoFormat == ZipInfoFormat::Verbose) o.zipInfoTotals = false;
    }
    // -1 never prints a header or totals, even when -h or -t was given.
    if (o.zipInfoFormat == ZipInfoFormat::NamesOnly) o.zipInfoHeader = o.zipInfoTotals = false;
    o.zipInfoEntries = zipInfoFormatSet || (!o.zipInfoHeaderSet && !o.zipInfoTotalsSet);
  } else if (comment) {
    o.mode = UnzipMode::Comment;
  } else if (test) {
    o.mode = UnzipMode::Test;
  } else if (pipe || names) {
    o.mode = UnzipMode::Pipe;
    // -c alone prints each name before its data; with -p as well the data is printed bare.
    o.nameLines = names && !pipe;
  } else if (verbose) {
    o.mode = UnzipMode::Verbose;
  } else if (list) {
    o.mode = UnzipMode::List;
  }
  // -n wins over -o whatever order they came in.
  if (o.neverOverwrite) o.overwrite = false;
  if (o.json && o.mode != UnzipMode::List && o.mode != UnzipMode::Test) {
    error = "--json goes with -l or -t";
    return false;
  }
  return true;
}

}  // namespace nq::tools
