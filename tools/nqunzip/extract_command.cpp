// nqunzip's extraction (default), test (-t) and pipe (-p) runs.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/engine_messages.h"
#include "json_text.h"
#include "os/os.h"
#include "terminal.h"
#include "unzip_commands.h"
#include "unzip_session.h"

namespace nq::tools {

namespace engine = nq::engine;

int RunExtract(const UnzipOptions& o) {
  UnzipSession session(o);
  if (!session.OpenArchive()) return session.ExitCode();
  engine::TUnZip& unzip = session.UnZip();
  const bool testing = o.mode == UnzipMode::Test;
  const bool piping = o.mode == UnzipMode::Pipe;
  const bool chatty = !o.quiet && !o.json && !piping;

  if (testing || piping) {
    // Nothing is written to disk; the output folder only names the entries.
    unzip.SetOutputKind(engine::okCallback);
    if (piping) {
      SetBinaryStdout();
      unzip.SetOnOutputData([](engine::TUnZip&, const std::uint8_t* data, std::uint32_t n) {
        return std::fwrite(data, 1, n, stdout) == n;
      });
    }
  } else {
    unzip.SetExtractDir(o.destination.empty() ? nq::os::CurrentFolder() : SystemPathOf(o.destination));
    unzip.CreateStoredDirs = true;  // "creating: dir/" makes the folder, empty or not
    unzip.KeepSetuid = o.keepSetuid;
    if (o.neverOverwrite) {
      unzip.ConfirmOverwrites = true;
      unzip.OnFileExists = [](engine::TUnZip&, const std::string&, std::string&,
                              engine::TOverwriteMode& mode) { mode = engine::omSkip; };
    }
  }

  auto printJson = [&](const std::string& name, bool ok) {
    std::printf("{\"name\":%s,\"ok\":%s", JsonQuote(name).c_str(), ok ? "true" : "false");
    if (!ok) std::printf(",\"error\":%s", JsonQuote(session.FirstError(name)).c_str());
    std::printf("}\n");
  };

  // Refused names end without OnEnd; the JSON listing still gives them a line.
  auto reportError = unzip.OnError;
  unzip.OnError = [&, reportError](engine::TUnZip& u, const std::string& file, const std::string& ext,
                                   const std::string& volume, int code) {
    reportError(u, file, ext, volume, code);
    if (o.json && code == engine::kMsgInvalidFileName)
      printJson(UnzipSession::DisplayName(u.StoredName()), false);
  };

  unzip.OnEnd = [&](engine::TUnZip& u, const std::string& file, bool ok) {
    if (ok && !o.json && !chatty) return;  // a quiet run has nothing to say about a good entry
    const std::string name = UnzipSession::DisplayName(u.StoredName());
    const bool folder = !file.empty() && file.back() == '\\';
    if (!ok) {
      // An entry passed over for want of a password was never decoded: say so, not "CRC".
      const bool noPassword = u.Encrypted() && u.PasswordFailed();
      session.EntryFailed(name, engine::MessageText(noPassword ? engine::kMsgPasswordFailed
                                                                : engine::kMsgCrcFailed));
    }
    if (o.json) {
      printJson(name, ok);
    } else if (chatty && ok) {
      session.Progress().Clear();
      const std::string shown = Printable(name);
      if (testing) std::printf("    testing: %s  OK\n", shown.c_str());
      else std::printf(folder ? "   creating: %s\n" : " extracting: %s\n", shown.c_str());
    }
  };

  unzip.Extract();
  session.Progress().Clear();
  // What standard output held back may fail only now (a full pipe or device).
  if (piping && (std::fflush(stdout) != 0 || std::ferror(stdout)))
    session.EntryFailed("standard output", std::string("write failed: ") + std::strerror(errno));
  if (testing && chatty) {
    if (session.FailedEntries().empty() && !session.ArchiveFailed())
      std::printf("No errors detected in %s.\n", o.archive.c_str());
    else
      std::printf("%zu entr%s failed in %s.\n", session.FailedEntries().size(),
                  session.FailedEntries().size() == 1 ? "y" : "ies", o.archive.c_str());
  }
  std::fflush(stdout);
  return session.ExitCode();
}

}  // namespace nq::tools
