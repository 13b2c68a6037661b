// nqunzip -Z: zipinfo's listings (-1, -2, -s, -m, -l, -v, with the -h header and -t totals).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "entry_format.h"
#include "interrupt.h"
#include "terminal.h"
#include "unzip_commands.h"
#include "unzip_session.h"

namespace nq::tools {

namespace {

using nq::engine::TEntryInfo;

const char* HostName(int host) {
  static const char* const kNames[] = {"fat", "ami", "vms", "unx", "cms", "atr", "hpf", "mac", "zzz", "cpm",
                                       "t20", "ntf", "qds", "aco", "vft", "mvs", "be_", "nsk", "ths", "osx"};
  return host >= 0 && host < static_cast<int>(std::size(kNames)) ? kNames[host] : "???";
}

const char* HostLongName(int host) {
  static const char* const kNames[] = {"MS-DOS, OS/2 or NT FAT", "Amiga", "VMS", "Unix", "VM/CMS", "Atari ST",
                                       "OS/2 HPFS", "Macintosh HFS", "Z-System", "CP/M", "TOPS-20", "NTFS",
                                       "SMS/QDOS", "Acorn RISC OS", "Win32 VFAT", "MVS", "BeOS", "Tandem NSK",
                                       "Theos", "Mac OS X"};
  return host >= 0 && host < static_cast<int>(std::size(kNames)) ? kNames[host] : "unknown";
}

// Unix permission bits are trusted only from the hosts whose table names are Unix, BeOS, Theos and
// Mac OS X, and only when the upper 16 bits of the external attributes are non-zero. Every other
// entry falls back to the DOS attribute reading.
bool HasUnixMode(const TEntryInfo& e) {
  const int host = HostSystem(e);
  return (host == 3 || host == 19 || host == 16 || host == 18) && (e.ExternalAttributes >> 16) != 0;
}

// Builds an ls-style mode string of ten characters from Unix mode bits, or a seven-character DOS
// form otherwise. For example, mode 0100755 gives "-rwxr-xr-x", because the regular-file type
// leaves the first character as '-'.
std::string Permissions(const TEntryInfo& e) {
  if (HasUnixMode(e)) {
    const unsigned mode = e.ExternalAttributes >> 16;
    std::string s(10, '-');
    switch (mode & 0170000) {
      case 0040000: s[0] = 'd'; break;
      case 0120000: s[0] = 'l'; break;
      case 0010000: s[0] = 'p'; break;
      case 0140000: s[0] = 's'; break;
      case 0060000: s[0] = 'b'; break;
      case 0020000: s[0] = 'c'; break;
      default: break;
    }
    const char* rwx = "rwxrwxrwx";
    // The mask runs from 0400 down to 01, so bit i lands at position i+1 of the string, in owner,
    // group, other order.
    for (int i = 0; i < 9; ++i)
      if (mode & (0400u >> i)) s[static_cast<std::size_t>(i) + 1] = rwx[i];
    // Set-uid, set-gid and sticky take the execute slot of their class: lower case when that
    // execute bit is also set, upper case when it is not.
    if (mode & 04000) s[3] = (mode & 0100) ? 's' : 'S';
    if (mode & 02000) s[6] = (mode & 0010) ? 's' : 'S';
    if (mode & 01000) s[9] = (mode & 0001) ? 't' : 'T';
    return s;
  }
  // DOS attributes: folder, read-only, executable by its extension, archive, hidden, system.
  const std::uint32_t a = e.ExternalAttributes;
  std::string name = e.Name;
  // The name is lowered so that the extension test below ignores case, for example "SETUP.EXE"
  // still counts as executable.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](const char* ext) {
    const std::string x = ext;
    return name.size() >= x.size() && name.compare(name.size() - x.size(), x.size(), x) == 0;
  };
  const bool exe = ends(".exe") || ends(".com") || ends(".bat") || ends(".cmd") || ends(".btm");
  // Positions are directory, read, write, execute, archive, hidden, system. For example, a file
  // named "a.exe" with attributes 0x21 becomes "-r-xa--": read-only clears the write slot, the
  // extension sets x, and the archive bit keeps the 'a'.
  std::string s = "-rw-a--";
  if (a & 0x10 || IsFolder(e)) s[0] = 'd';
  if (a & 0x01) s[2] = '-';
  if (exe || (a & 0x10)) s[3] = 'x';
  if (!(a & 0x20)) s[4] = '-';
  if (a & 0x02) s[5] = 'h';
  if (a & 0x04) s[6] = 's';
  return s;
}

// Two flag characters. The first is 't' or 'b' from bit 0 of the internal attributes, upper-cased
// for an encrypted entry. The second combines the data-descriptor bit (8) with a non-empty extra
// field: 'X' for both, 'l' for the descriptor only, 'x' for the extra field only, '-' for neither.
std::string TextFlags(const TEntryInfo& e) {
  std::string s = "b-";
  s[0] = (e.InternalAttributes & 1) ? 't' : 'b';
  // This shifts the lower-case letter to upper case, so 't' becomes 'T' and 'b' becomes 'B'.
  if (IsEncrypted(e)) s[0] = static_cast<char>(s[0] - 'a' + 'A');
  const bool descriptor = (e.BitFlag & 8) != 0;
  const bool extra = e.ExtraLength != 0;
  s[1] = descriptor ? (extra ? 'X' : 'l') : (extra ? 'x' : '-');
  return s;
}

std::string ShortDate(const TEntryInfo& e) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::tm t = DosTime(e.DosDateTime);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%s-%02d %02d:%02d", (t.tm_year + 1900) % 100,
                t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???", t.tm_mday, t.tm_hour, t.tm_min);
  return buf;
}

// zipinfo's name for a method in the verbose listing.
std::string VerboseMethod(const TEntryInfo& e) {
  // Only methods 0, 8, 12 and 14 have zipinfo's own wording; any other method uses the name the
  // shared entry formatting gives.
  switch (e.Method) {
    case 0: return "none (stored)";
    case 8: return "deflated";
    case 12: return "bzipped";
    case 14: return "LZMA-ed";
    default: return EntryMethodName(e);
  }
}

// Sixteen upper-case hex digits with zero padding; the buffer holds those digits plus the
// terminator.
std::string Hex16(std::uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016jX", static_cast<std::uintmax_t>(value));
  return buf;
}

// The end record block of the verbose header, from the end record at the file's end.
void PrintEndRecord(const std::string& path) {
  // When the archive cannot be opened, the verbose header simply lacks this block; nothing is
  // reported.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  // The record is 22 bytes and may be followed by a comment of up to 65535 bytes, so its signature
  // must lie within the last 65557 bytes.
  std::vector<unsigned char> tail(22 + 65535);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  // For an archive shorter than the search area, the window is the whole file.
  const long window = std::min<long>(size, static_cast<long>(tail.size()));
  std::fseek(f, size - window, SEEK_SET);
  // The buffer is cut to the bytes actually read, so the scan below never looks at unread bytes.
  tail.resize(std::fread(tail.data(), 1, static_cast<std::size_t>(window), f));
  std::fclose(f);
  long at = -1;
  // The scan starts at the last position where a whole 22-byte record fits and moves backwards,
  // stopping at the first signature found, so the record nearest the end is used.
  for (long i = static_cast<long>(tail.size()) - 22; i >= 0 && at < 0; --i)
    if (tail[i] == 'P' && tail[i + 1] == 'K' && tail[i + 2] == 5 && tail[i + 3] == 6) at = i;
  if (at < 0) return;
  // Reads n bytes at position p as a little-endian number, starting from the highest byte.
  auto le = [&](long p, int n) {
    std::uint64_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = v << 8 | tail[static_cast<std::size_t>(p + k)];
    return v;
  };
  // Fields of the record: at offset 10, the entry count (2 bytes); at 12, the directory size (4
  // bytes); at 16, the directory offset (4 bytes).
  const std::uint64_t entries = le(at + 10, 2), dirSize = le(at + 12, 4), dirOffset = le(at + 16, 4);
  // Turns the position inside the window into an offset from the start of the file.
  const auto actual = static_cast<std::uint64_t>(size - window + at);
  auto field = [](const char* label, std::uint64_t value) {
    std::printf("  %-37s%11ju (%sh)\n", label, static_cast<std::uintmax_t>(value), Hex16(value).c_str());
  };
  std::printf("End-of-central-directory record:\n-------------------------------\n\n");
  field("Zip archive file size:", static_cast<std::uint64_t>(size));
  field("Actual end-cent-dir record offset:", actual);
  // Where the directory should end; this differs from the actual record offset whenever the
  // directory does not end right before the record.
  field("Expected end-cent-dir record offset:", dirOffset + dirSize);
  std::printf("  (based on the length of the central directory and its expected offset)\n\n");
  // A disk number of 0 at offset 4 means a single-part archive. Otherwise this disk and the
  // directory's start disk (offset 6) are printed 1-based.
  if (le(at + 4, 2) == 0) {
    std::printf("  This zipfile constitutes the sole disk of a single-part archive; its\n"
                "  central directory contains %ju %s.\n",
                static_cast<std::uintmax_t>(entries), entries == 1 ? "entry" : "entries");
  } else {
    std::printf("  This zipfile constitutes disk %ju of a multi-part archive.  The central\n"
                "  directory starts on disk %ju and contains %ju entries.\n",
                static_cast<std::uintmax_t>(le(at + 4, 2) + 1), static_cast<std::uintmax_t>(le(at + 6, 2) + 1),
                static_cast<std::uintmax_t>(entries));
  }
  std::printf("  The central directory is %ju (%sh) bytes long,\n"
              "  and its (expected) offset in bytes from the beginning of the zipfile\n"
              "  is %ju (%sh).\n\n",
              static_cast<std::uintmax_t>(dirSize), Hex16(dirSize).c_str(), static_cast<std::uintmax_t>(dirOffset),
              Hex16(dirOffset).c_str());
}

// The MS-DOS attribute bits by name, as zipinfo lists them.
std::string DosAttributeNames(std::uint32_t a) {
  // Bit i of the low attribute byte takes the i-th name, so 0x21 gives "rdo arc " with a trailing
  // space, and 0 gives "none".
  static const char* const kNames[] = {"rdo", "hid", "sys", "lab", "dir", "arc"};
  std::string s;
  for (int i = 0; i < 6; ++i)
    if (a & (1u << i)) s += std::string(kNames[i]) + " ";
  return s.empty() ? "none" : s;
}

// Prints one entry of the verbose listing. The title is underlined with as many dashes as it has
// characters.
void PrintVerboseEntry(const TEntryInfo& e, std::size_t number) {
  const std::string title = "Central directory entry #" + std::to_string(number) + ":";
  std::printf("%s\n%s\n\n  %s\n\n", title.c_str(), std::string(title.size(), '-').c_str(),
              Printable(UnzipSession::DisplayName(e.Name)).c_str());
  auto row = [](const std::string& label, const std::string& value) {
    std::printf("  %-47s %s\n", label.c_str(), value.c_str());
  };
  // The low byte holds the version times ten, so 20 prints "2.0" and 63 prints "6.3"; the high
  // byte, the host, is dropped.
  auto version = [](std::uint16_t v) { return std::to_string((v & 0xFF) / 10) + "." + std::to_string((v & 0xFF) % 10); };
  row("offset of local header from start of archive:", std::to_string(e.LocalHeaderOffset));
  // The same offset again in hex, on its own line under the value column.
  std::printf("%50s(%sh) bytes\n", "", Hex16(static_cast<std::uint64_t>(e.LocalHeaderOffset)).c_str());
  const int host = HostSystem(e);
  row("file system or operating system of origin:", HostLongName(host));
  row("version of encoding software:", version(e.VersionMadeBy));
  row("minimum file system compatibility required:", HostLongName(e.VersionNeeded >> 8));
  row("minimum software version required to extract:", version(e.VersionNeeded));
  row("compression method:", VerboseMethod(e));
  if (e.Method == 8) {
    static const char* const kKinds[] = {"normal", "maximum", "fast", "superfast"};
    // Bits 1 and 2 of the flag give an index from 0 to 3, and every index has a name in the
    // four-element table.
    row("compression sub-type (deflation):", kKinds[(e.BitFlag >> 1) & 3]);
  }
  row("file security status:", IsEncrypted(e) ? "encrypted" : "not encrypted");
  row("extended local header:", (e.BitFlag & 8) ? "yes" : "no");
  const std::tm t = DosTime(e.DosDateTime);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char date[48];
  std::snprintf(date, sizeof date, "%04d %s %d %02d:%02d:%02d", t.tm_year + 1900,
                t.tm_mon >= 0 && t.tm_mon < 12 ? kMonths[t.tm_mon] : "???", t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  row("file last modified on (DOS date/time):", date);
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", e.Crc32);
  row("32-bit CRC value (hex):", crc);
  row("compressed size:", std::to_string(e.PackedSize) + " bytes");
  row("uncompressed size:", std::to_string(e.UnpackedSize) + " bytes");
  row("length of filename:", std::to_string(e.Name.size()) + " characters");
  row("length of extra field:", std::to_string(e.ExtraLength) + " bytes");
  row("length of file comment:", std::to_string(e.CommentLength) + " characters");
  // Disk numbers are stored 0-based and shown 1-based.
  row("disk number on which file begins:", "disk " + std::to_string(e.DiskNumberStart + 1));
  row("apparent file type:", (e.InternalAttributes & 1) ? "text" : "binary");
  if (HasUnixMode(e)) {
    char label[64];
    std::snprintf(label, sizeof label, "Unix file attributes (%06o octal):", e.ExternalAttributes >> 16);
    std::string mode = Permissions(e);
    // When the mode has no file-type bits, a '?' replaces the '-' that Permissions would show for
    // a regular file.
    if (((e.ExternalAttributes >> 16) & 0170000) == 0) mode[0] = '?';  // no file type recorded
    row(label, mode);
  } else {
    char other[16];
    // Without Unix bits, the upper 24 bits are shown as six hex digits; the low byte is covered by
    // the DOS line below.
    std::snprintf(other, sizeof other, "%06x hex", e.ExternalAttributes >> 8);
    row("non-MSDOS external file attributes:", other);
  }
  char dos[48];
  std::snprintf(dos, sizeof dos, "MS-DOS file attributes (%02X hex):", e.ExternalAttributes & 0xFF);
  row(dos, DosAttributeNames(e.ExternalAttributes & 0xFF));
  if (e.Comment.empty()) {
    std::printf("\n  There is no file comment.\n\n");
  } else {
    std::printf("\n------------------------- file comment begins ----------------------------\n%s\n"
                "-------------------------- file comment ends -----------------------------\n\n",
                Printable(e.Comment).c_str());
  }
}

}  // namespace

// Runs one zipinfo command. It opens the archive, lists the selected entries, optionally prints
// the archive header, prints each entry in the chosen format, then prints totals. The session's
// exit code carries every failure noted on the way.
int RunZipInfo(const UnzipOptions& o) {
  InstallInterruptHandler();
  UnzipSession session(o);
  if (!session.OpenArchive()) return session.ExitCode();
  std::vector<TEntryInfo> entries;
  const bool listed = session.ListSelected(entries);
  // Only an archive that failed stops here. An archive with no entries still gets its header and
  // the "Empty zipfile" line.
  if (!listed && session.ArchiveFailed()) return session.ExitCode();

  if (o.zipInfoHeader) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(session.ArchiveName(), ec);
    // The header counts the whole archive, whatever the selection.
    std::vector<TEntryInfo> all;
    // The selection filter is swapped for one that accepts every name and is restored right after,
    // so the header's count covers the whole archive while the session keeps its selection.
    auto filter = session.UnZip().EntryFilter;
    session.UnZip().EntryFilter = [](const std::string&) { return true; };
    // A stream has been read once: its selection is all there is to count.
    if (session.Streamed()) all = entries;
    else session.UnZip().ListEntries(all);
    session.UnZip().EntryFilter = filter;
    std::printf("Archive:  %s\n", Printable(session.ArchiveName()).c_str());
    if (o.zipInfoFormat == ZipInfoFormat::Verbose) {
      // A streamed archive gives no comment before its entries, so it always reports "There is no
      // zipfile comment".
      const std::string comment = session.Streamed() ? std::string() : ArchiveComment(session.ArchiveName());
      if (comment.empty()) {
        std::printf("There is no zipfile comment.\n\n");
      } else {
        std::printf("The zipfile comment is %zu bytes long and contains the following text:\n"
                    "======================== zipfile comment begins ==========================\n",
                    comment.size());
        std::fwrite(comment.data(), 1, comment.size(), stdout);
        std::printf("\n========================= zipfile comment ends ===========================\n\n");
      }
      // The end record is read from the file by name, which a streamed archive does not offer.
      if (!session.Streamed()) PrintEndRecord(session.ArchiveName());
      std::printf("\n");
    } else {
      std::printf("Zip file size: %ju bytes, number of entries: %zu\n", static_cast<std::uintmax_t>(ec ? 0 : size),
                  all.size());
    }
  }
  if (!listed) {
    std::printf(o.zipInfoFormat == ZipInfoFormat::Verbose ? "  Empty zipfile.\n" : "Empty zipfile.\n");
    return session.ExitCode();
  }
  std::int64_t totalSize = 0, totalPacked = 0;
  std::size_t number = 0;
  // Totals are summed for each entry even when entries are not printed, so totals alone still
  // count everything.
  for (const auto& e : entries) {
    if (InterruptRequested()) break;
    ++number;
    totalSize += e.UnpackedSize;
    totalPacked += e.PackedSize;
    if (!o.zipInfoEntries) continue;
    const std::string name = Printable(UnzipSession::DisplayName(e.Name));
    switch (o.zipInfoFormat) {
      case ZipInfoFormat::NamesOnly:
      case ZipInfoFormat::NamesWithHeaders: std::printf("%s\n", name.c_str()); break;
      case ZipInfoFormat::Verbose: PrintVerboseEntry(e, number); break;
      default: {
        // The short, medium and long formats share one line layout. Medium adds the compression
        // percentage and long adds the packed size, both before the method, date and name.
        const int made = e.VersionMadeBy & 0xFF;
        std::printf("%-10s  %d.%d %s %8" PRId64 " %s", Permissions(e).c_str(), made / 10, made % 10,
                    HostName(HostSystem(e)), e.UnpackedSize, TextFlags(e).c_str());
        if (o.zipInfoFormat == ZipInfoFormat::Medium)
          std::printf("%3d%%", ZipInfoPercent(e.UnpackedSize, e.PackedSize));
        else if (o.zipInfoFormat == ZipInfoFormat::Long)
          std::printf(" %8" PRId64, e.PackedSize);
        std::printf(" %s %s %s\n", ZipInfoMethodName(e).c_str(), ShortDate(e).c_str(), name.c_str());
      }
    }
  }
  // Ctrl-C: the listing stops where it is (a stream's temporary copy goes with the session).
  if (InterruptRequested()) return kExitInterrupted;
  if (o.zipInfoTotals) {
    // The ratio comes in tenths of a percent and may be negative. The sign is printed apart from
    // the digits so that -5 shows as "-0.5%" rather than losing its sign once divided by 10; 625
    // shows as "62.5%".
    const int permille = RatioPermille(totalSize, totalPacked);
    std::printf("%zu file%s, %" PRId64 " bytes uncompressed, %" PRId64 " bytes compressed:  %s%d.%d%%\n",
                entries.size(), entries.size() == 1 ? "" : "s", totalSize, totalPacked, permille < 0 ? "-" : "",
                std::abs(permille) / 10, std::abs(permille) % 10);
  }
  // Standard output is flushed before returning, so the listing is complete before the exit code
  // is handed back.
  std::fflush(stdout);
  return session.ExitCode();
}

}  // namespace nq::tools
