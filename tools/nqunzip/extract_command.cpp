// nqunzip's extraction (default, with -f and -u), test (-t) and pipe (-p, -c) runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "codecs/checksum/crc32.h"
#include "engine/engine_messages.h"
#include "entry_format.h"
#include "file_owner.h"
#include "interrupt.h"
#include "json_text.h"
#include "os/os.h"
#include "overwrite_prompt.h"
#include "terminal.h"
#include "unzip_commands.h"
#include "unzip_session.h"

namespace nq::tools {

namespace engine = nq::engine;
namespace fs = std::filesystem;

namespace {

std::string NativeOf(const std::string& systemPath) {
  std::string native;
  return nq::os::ToNativePath(systemPath, native) ? native : systemPath;
}

// unzip's verb for an entry's method.
const char* Verb(std::uint16_t method) {
  switch (method) {
    case 1: return "unshrinking";
    case 2: case 3: case 4: case 5: return "unreducing";
    case 6: return "exploding";
    case 8: case 9: return "inflating";
    default: return "extracting";
  }
}

// Line ends of text: CR LF becomes LF (CR LF on Windows). carry keeps a CR that ended a block.
std::string ConvertText(const std::uint8_t* data, std::size_t n, bool& carry) {
  std::string out;
  out.reserve(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(data[i]);
    if (carry) {
      carry = false;
      if (c != '\n') out += '\r';
    }
    if (c == '\r') {
      carry = true;
      continue;
    }
#ifdef _WIN32
    if (c == '\n') out += '\r';
#endif
    out += c;
  }
  return out;
}

// The upper-case-only systems whose names -L lowers: MS-DOS FAT, VM/CMS, MVS, CP/M, TOPS-20.
bool FromUpperCaseSystem(const engine::TEntryInfo& e) {
  const int host = HostSystem(e);
  return host == 0 || host == 4 || host == 15 || host == 9 || host == 10;
}

std::uint32_t FileCrc(const std::string& native) {
  std::ifstream f(native, std::ios::binary);
  std::uint32_t crc = 0xFFFFFFFFu;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    crc = nq::codecs::CrcUpdate32(reinterpret_cast<const std::uint8_t*>(buf), static_cast<std::uint32_t>(f.gcount()), crc);
    if (!f) break;
  }
  return crc ^ 0xFFFFFFFFu;
}

bool ConvertFileText(const std::string& native) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(native, ec);
  std::string data;
  {
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    data.assign(std::istreambuf_iterator<char>(in), {});
  }
  bool carry = false;
  std::string out = ConvertText(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), carry);
  if (carry) out += '\r';
  {
    std::ofstream o(native, std::ios::binary | std::ios::trunc);
    if (!o.write(out.data(), static_cast<std::streamsize>(out.size()))) return false;
  }
  if (!ec) fs::last_write_time(native, stamp, ec);
  return true;
}

// What a run needs to know of a selected entry, kept small (8 bytes): an archive may hold
// millions. Times and owners are kept beside, only for the runs that use them.
struct EntryFacts {
  std::uint32_t Crc32 = 0;
  std::uint16_t Method = 0;  // the real one (AES entries: the method inside)
  bool HasModTime : 1 = false;
  bool Text : 1 = false;  // flagged as text
  bool Folder : 1 = false;
  bool UpperCaseSystem : 1 = false;
};

EntryFacts FactsOf(const engine::TEntryInfo& e) {
  EntryFacts f;
  f.HasModTime = e.HasModTime;
  f.Crc32 = e.Crc32;
  f.Method = e.AesKeyBits != 0 ? e.AesMethod : e.Method;
  f.Text = (e.InternalAttributes & 1) != 0;
  f.Folder = IsFolder(e);
  f.UpperCaseSystem = FromUpperCaseSystem(e);
  return f;
}

std::int64_t FileUnixTime(const std::string& native, bool& exists) {
  std::error_code ec;
  const auto stamp = fs::last_write_time(native, ec);
  exists = !ec && fs::is_regular_file(native, ec);
  if (!exists) return 0;
  const auto system = std::chrono::file_clock::to_sys(stamp);
  return std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
}

}  // namespace

int RunExtract(const UnzipOptions& o) {
  InstallInterruptHandler();
  UnzipSession session(o);
  if (!session.OpenArchive()) return session.ExitCode();
  engine::TUnZip& unzip = session.UnZip();
  const bool testing = o.mode == UnzipMode::Test;
  const bool piping = o.mode == UnzipMode::Pipe;
  const bool chatty = o.quiet == 0 && !o.json && (!piping || o.nameLines);

  if (chatty) {
    std::printf("Archive:  %s\n", Printable(session.ArchiveName()).c_str());
    // A stream's comment comes after its entries: it is not shown.
    const std::string comment = session.Streamed() ? std::string() : ArchiveComment(session.ArchiveName());
    if (!comment.empty()) {
      std::fwrite(comment.data(), 1, comment.size(), stdout);
      if (comment.back() != '\n') std::printf("\n");
    }
    std::fflush(stdout);
  }
  // The run meets the entries in the order of this listing; only what it needs of each is kept
  // (the owners only when they are to be restored). A stream is read once: its entries are met
  // as the run reads them, not listed first; so are the other kinds (a compressed tar would
  // be decoded twice), their entries described as they come.
  std::vector<EntryFacts> facts;
  std::vector<std::int64_t> times;  // freshening and updating: the entries' times
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owners;  // uid, gid
  std::vector<bool> hasOwner;
  std::size_t count = 0;
  // The local headers' exact times and owners only where the run uses them.
  unzip.ListLocalDetails = o.freshen || o.update || o.restoreOwner;
  if (!session.Streamed() && !session.OtherKind()) {
    if (!session.ListSelected(
            [&](const engine::TEntryInfo& e) {
              facts.push_back(FactsOf(e));
              if (o.freshen || o.update) times.push_back(EntryUnixTime(e));
              if (!o.restoreOwner) return;
              hasOwner.push_back(e.HasOwner);
              owners.emplace_back(e.Uid, e.Gid);
            },
            count))
      return session.ExitCode();
    if (count == 0) return session.ExitCode();
  }
  // A streamed run's current entry, as its local header describes it.
  engine::TEntryInfo streamed;
  EntryFacts streamedFacts;
  std::pair<std::uint32_t, std::uint32_t> streamedOwner;
  auto entryOf = [&](engine::TUnZip& u) -> const EntryFacts* {
    if (session.Streamed()) {
      streamed = u.StreamEntryInfo();
      streamedFacts = FactsOf(streamed);
      return &streamedFacts;
    }
    const std::int32_t i = u.EntryIndex();
    return i >= 0 && static_cast<std::size_t>(i) < facts.size() ? &facts[static_cast<std::size_t>(i)] : nullptr;
  };
  auto timeOf = [&](engine::TUnZip& u) -> std::int64_t {
    if (session.Streamed()) return EntryUnixTime(u.StreamEntryInfo());
    const std::int32_t i = u.EntryIndex();
    return i >= 0 && static_cast<std::size_t>(i) < times.size() ? times[static_cast<std::size_t>(i)] : 0;
  };
  auto ownerOf = [&](engine::TUnZip& u) -> const std::pair<std::uint32_t, std::uint32_t>* {
    if (session.Streamed()) {
      streamed = u.StreamEntryInfo();
      if (!streamed.HasOwner) return nullptr;
      streamedOwner = {streamed.Uid, streamed.Gid};
      return &streamedOwner;
    }
    const std::int32_t i = u.EntryIndex();
    if (i < 0 || static_cast<std::size_t>(i) >= owners.size() || !hasOwner[static_cast<std::size_t>(i)]) return nullptr;
    return &owners[static_cast<std::size_t>(i)];
  };
  auto isText = [&](const EntryFacts* e) { return o.textConversion >= 2 || (o.textConversion == 1 && e && e->Text); };

  // Test and pipe runs see every decoded byte: their CRC is counted here, for the message.
  std::uint32_t crc = 0xFFFFFFFFu;
  bool carry = false;
  const std::string destination = o.destination.empty() ? std::string() : o.destination;
  OverwritePrompt prompt;
  if (session.ArchiveIsStandardInput()) prompt.InputHoldsArchive();
  // An output path as unzip shows it: below the -d folder as typed.
  auto shownPath = [&](const std::string& file) {
    const std::string& dir = unzip.ExtractDir();
    if (dir.empty() || file.size() < dir.size() || file.compare(0, dir.size(), dir) != 0) return NativeOf(file);
    std::string rest = file.substr(dir.size());
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return destination.empty() ? rest : (fs::path(destination) / rest).generic_string();
  };

  if (testing || piping) {
    // Nothing is written to disk; the output folder only names the entries.
    unzip.SetOutputKind(engine::okCallback);
    if (piping) SetBinaryStdout();
    unzip.SetOnOutputData([&](engine::TUnZip& u, const std::uint8_t* data, std::uint32_t n) {
      crc = nq::codecs::CrcUpdate32(data, n, crc);
      if (!piping) return true;
      if (isText(entryOf(u))) {
        const std::string text = ConvertText(data, n, carry);
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
      }
      return std::fwrite(data, 1, n, stdout) == n;
    });
  } else {
    unzip.SetExtractDir(o.destination.empty() ? nq::os::CurrentFolder() : SystemPathOf(o.destination));
    unzip.KeepSetuid = o.keepSetuid;
    if (!o.overwrite) {
      unzip.ConfirmOverwrites = true;
      unzip.OnFileExists = [&](engine::TUnZip& u, const std::string& file, std::string& newName,
                               engine::TOverwriteMode& mode) {
        if (o.neverOverwrite || InterruptRequested()) {
          mode = engine::omSkip;
          if (InterruptRequested()) u.SetCancel(true);
          return;
        }
        session.Progress().Clear();
        std::string typed;
        switch (prompt.Ask(shownPath(file), typed)) {
          case OverwritePrompt::Answer::Replace: mode = engine::omOverwrite; break;
          case OverwritePrompt::Answer::Skip: mode = engine::omSkip; break;
          case OverwritePrompt::Answer::Rename:
            mode = engine::omOverwrite;
            newName = SystemPathOf((fs::path(destination.empty() ? "." : destination) / typed).string());
            break;
        }
        if (InterruptRequested()) u.SetCancel(true);
      };
    }
  }

  // Freshening, updating, lower-casing and -c's name lines need a word before each entry.
  if (o.freshen || o.update || o.lowerCase || o.nameLines) {
    if (o.lowerCase && !testing && !piping) {
      unzip.OnRenameFile = [&](engine::TUnZip& u, const std::string& file, std::string& newName) {
        const EntryFacts* e = entryOf(u);
        if (!e || !e->UpperCaseSystem) return;
        const std::string& dir = u.ExtractDir();
        if (file.size() < dir.size() || file.compare(0, dir.size(), dir) != 0) return;
        std::string rest = file.substr(dir.size());
        for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        newName = dir + rest;
      };
    }
    unzip.OnBegin = [&](engine::TUnZip& u, const std::string& file, int, bool& extract) {
      const EntryFacts* e = entryOf(u);
      if ((o.freshen || o.update) && !testing && !piping && e) {
        bool exists = false;
        std::int64_t fileTime = FileUnixTime(NativeOf(file), exists);
        // A DOS time counts in steps of two seconds: the file's is rounded up to match.
        if (exists && !e->HasModTime) fileTime = (fileTime + 1) & ~std::int64_t{1};
        if (!exists) extract = o.update;
        else extract = timeOf(u) > fileTime;
      }
      if (extract && o.nameLines && chatty && e) {
        std::printf("%11s: %-22s  \n", Verb(e->Method), Printable(UnzipSession::DisplayName(u.StoredName())).c_str());
        std::fflush(stdout);
      }
    };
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

  std::vector<std::pair<std::string, std::string>> links;  // (path shown, target) made at the end
  unzip.OnEnd = [&](engine::TUnZip& u, const std::string& file, bool ok) {
    const std::uint32_t computed = crc ^ 0xFFFFFFFFu;
    crc = 0xFFFFFFFFu;
    if (carry && piping) std::fputc('\r', stdout);
    carry = false;
    const std::string name = UnzipSession::DisplayName(u.StoredName());
    const EntryFacts* e = entryOf(u);
    const bool folder = (!file.empty() && file.back() == '\\') || (e && e->Folder);
    if (InterruptRequested()) {
      // The entry was cut off: its file goes.
      if (!testing && !piping && !folder) {
        std::error_code ec;
        fs::remove(NativeOf(file), ec);
      }
      return;
    }
    if (!ok) {
      if (u.Encrypted() && u.PasswordFailed()) {
        session.PasswordSkipped(name);
      } else if (!session.HasFailed(name) && e) {
        // A CRC that does not match names both values.
        const std::uint32_t got = testing || piping ? computed : FileCrc(NativeOf(file));
        char text[64];
        std::snprintf(text, sizeof text, "bad CRC %08x  (should be %08x)", got, e->Crc32);
        session.EntryFailed(name, text, kExitFormatError);
      } else if (session.Unsupported(name) && !testing && !piping && !folder) {
        // Nothing was decoded: the empty file made for it goes again.
        std::error_code ec;
        if (fs::is_regular_file(NativeOf(file), ec) && fs::file_size(NativeOf(file), ec) == 0)
          fs::remove(NativeOf(file), ec);
      }
    } else {
      session.EntryDone();
    }
    const bool text = !folder && ok && !testing && isText(e);
    if (text && !piping) ConvertFileText(NativeOf(file));
    if (const auto* owner = ownerOf(u); o.restoreOwner && ok && !testing && !piping && owner) {
      std::string path = NativeOf(file);
      if (folder && path.size() > 1) path.pop_back();
      SetFileOwner(path, owner->first, owner->second);  // where permitted, as unzip's -X
    }
    if (o.json) {
      printJson(name, ok);
    } else if (piping) {
      if (o.nameLines && chatty) std::printf("\n");
    } else if (chatty && ok) {
      session.Progress().Clear();
      const std::string shown = Printable(name);
      const std::string path = Printable(shownPath(file));
      if (testing) std::printf("    testing: %-24s OK\n", shown.c_str());
      else if (folder) {
        if (!o.freshen) std::printf("   creating: %s\n", path.c_str());
      } else if (const std::string target = unzip.PendingLinkTarget(file); !target.empty()) {
        // Made once the files are written, and named again then, as unzip does.
        std::printf("    linking: %-22s  -> %s \n", path.c_str(), Printable(target).c_str());
        links.emplace_back(path, Printable(target));
      } else {
        // unzip's columns: scripts read these lines.
        const char* kind = text ? "[text]  " : o.textConversion == 1 ? "[binary]" : "";
        std::printf("%11s: %-22s  %s\n", e ? Verb(e->Method) : "extracting", path.c_str(), kind);
      }
    }
  };

  unzip.Extract();
  session.Progress().Clear();
  if (!links.empty() && !InterruptRequested()) {
    std::printf("finishing deferred symbolic links:\n");
    for (const auto& [path, target] : links) std::printf("  %-22s -> %s\n", path.c_str(), target.c_str());
  }
  session.FinishStream();
  if (session.OtherKind()) session.ReportUnmatchedSpecs();
  if (prompt.SawEndOfInput()) session.Note(kExitWarning);
  session.ReportUnmatchedExcludes();
  if (InterruptRequested()) {
    std::fflush(stdout);
    std::fprintf(stderr, "nqunzip: interrupted\n");
    return kExitInterrupted;
  }
  // What standard output held back may fail only now (a full pipe or device).
  if (piping && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    const int error = errno;
    session.EntryFailed("standard output", std::string("write failed: ") + std::strerror(error));
    if (error == ENOSPC) session.Note(kExitDiskFull);
  }
  // The verdict stays under -q, as unzip's does; -qq drops it.
  if (testing && o.quiet < 2 && !o.json) {
    if (session.FailedEntries().empty() && !session.ArchiveFailed())
      std::printf("No errors detected in compressed data of %s.\n", Printable(session.ArchiveName()).c_str());
    else
      std::printf("At least one error was detected in %s.\n", Printable(session.ArchiveName()).c_str());
  }
  std::fflush(stdout);
  return session.ExitCode();
}

}  // namespace nq::tools
