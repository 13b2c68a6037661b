// nqunzip -l (short listing), -v (verbose listing) and -z (the archive comment), in unzip's
// layout; --json gives one object per entry instead.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "entry_format.h"
#include "interrupt.h"
#include "json_text.h"
#include "terminal.h"
#include "unzip_commands.h"
#include "unzip_session.h"

namespace nq::tools {

namespace {

// Comment bytes go out as stored; a newline is added only when the comment does not end with one,
// so the listing starts on its own line.
void PrintArchiveHeader(const UnzipSession& session, bool withComment) {
  std::printf("Archive:  %s\n", Printable(session.ArchiveName()).c_str());
  if (!withComment) return;
  const std::string comment = ArchiveComment(session.ArchiveName());
  if (comment.empty()) return;
  std::fwrite(comment.data(), 1, comment.size(), stdout);
  if (comment.back() != '\n') std::printf("\n");
}

// tm_year counts from 1900 and tm_mon from 0, hence the offsets; the date comes from the entry's
// DOS date-time, where the text rows use EntryLocalTime.
void PrintJson(const nq::engine::TEntryInfo& e) {
  const std::tm t = DosTime(e.DosDateTime);
  char date[80];
  std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  std::printf("{\"name\":%s,\"size\":%" PRId64 ",\"packed\":%" PRId64
              ",\"method\":%u,\"method_name\":%s,\"date\":%s,\"crc\":\"%08x\",\"encrypted\":%s}\n",
              JsonQuote(UnzipSession::DisplayName(e.Name)).c_str(), e.UnpackedSize, e.PackedSize, e.Method,
              JsonQuote(EntryMethodName(e)).c_str(), JsonQuote(date).c_str(), e.Crc32,
              IsEncrypted(e) ? "true" : "false");
}

}  // namespace

// Entries stream through ListSelected, each printed as a row or a JSON object as it arrives while
// the sizes are summed for the footer; listed is filled in by ListSelected and gives the footer's
// count.
int RunList(const UnzipOptions& options) {
  InstallInterruptHandler();
  UnzipSession session(options);
  if (!session.OpenArchive()) return session.ExitCode();
  // -z prints the header and comment whatever -q says, then stops before any listing.
  if (options.mode == UnzipMode::Comment) {
    PrintArchiveHeader(session, true);
    return session.ExitCode();
  }
  if (options.quiet == 0 && !options.json) PrintArchiveHeader(session, true);
  const bool verbose = options.mode == UnzipMode::Verbose;
  // Each entry is printed as the directory gives it: a large archive's entries are not held.
  bool headed = false;
  // Headings appear once: before the first entry, or after an empty listing so the totals still
  // sit under them; JSON and -qq have none.
  const auto printHead = [&] {
    if (headed || options.json || options.quiet >= 2) return;
    headed = true;
    if (verbose)
      std::printf(" Length   Method    Size  Cmpr    Date    Time   CRC-32   Name\n"
                  "--------  ------  ------- ---- ---------- ----- --------  ----\n");
    else
      std::printf("  Length      Date    Time    Name\n"
                  "---------  ---------- -----   ----\n");
  };
  std::int64_t totalSize = 0;
  std::int64_t totalPacked = 0;
  bool anyEncrypted = false;
  std::size_t listed = 0;
  const bool ok = session.ListSelected(
      [&](const nq::engine::TEntryInfo& e) {
        // After Ctrl-C the entries still to come are passed over; the check after the listing then
        // returns kExitInterrupted.
        if (InterruptRequested()) return;
        anyEncrypted = anyEncrypted || IsEncrypted(e);
        if (options.json) {
          PrintJson(e);
          return;
        }
        printHead();
        const std::tm t = EntryLocalTime(e);
        const std::string name = Printable(UnzipSession::DisplayName(e.Name));
        // An encrypted entry is marked in the column before its name, which stays in place.
        const char mark = IsEncrypted(e) ? '*' : ' ';
        if (verbose)
          std::printf("%8" PRId64 "  %-6s %8" PRId64 " %3d%% %04d-%02d-%02d %02d:%02d %08x %c%s\n", e.UnpackedSize,
                      VerboseMethodName(e).c_str(), e.PackedSize, RatioPercent(e.UnpackedSize, e.PackedSize),
                      t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, e.Crc32, mark, name.c_str());
        else
          std::printf("%9" PRId64 "  %04d-%02d-%02d %02d:%02d %c %s\n", e.UnpackedSize, t.tm_year + 1900,
                      t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, mark, name.c_str());
        // Totals count only text rows: JSON entries return above and add nothing.
        totalSize += e.UnpackedSize;
        totalPacked += e.PackedSize;
      },
      listed);
  // Ctrl-C: the listing stops where it is (a stream's temporary copy goes with the session).
  if (InterruptRequested()) return kExitInterrupted;
  // JSON output has no footer, and a failed listing ends with the session's exit code without
  // totals.
  if (!ok || options.json) return session.ExitCode();
  printHead();
  // The totals stay under -q and go under -qq.
  if (options.quiet < 2) {
    // One entry reads "1 file"; zero or several read "0 files" or "3 files".
    const std::string count = std::to_string(listed) + (listed == 1 ? " file" : " files");
    const char* legend = anyEncrypted ? "  (* = encrypted)" : "";
    // The total ratio is taken over the summed sizes, not averaged over the rows.
    if (verbose)
      std::printf("--------          -------  ---                            -------\n"
                  "%8" PRId64 "         %8" PRId64 " %3d%%                            %s%s\n",
                  totalSize, totalPacked, RatioPercent(totalSize, totalPacked), count.c_str(), legend);
    else
      std::printf("---------                     -------\n"
                  "%9" PRId64 "                     %s%s\n", totalSize, count.c_str(), legend);
  }
  std::fflush(stdout);
  return session.ExitCode();
}

}  // namespace nq::tools
