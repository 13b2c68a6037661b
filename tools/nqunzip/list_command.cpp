// nqunzip -l: the selected entries with sizes, method, date, CRC and an encryption mark.
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "json_text.h"
#include "terminal.h"
#include "unzip_commands.h"
#include "unzip_session.h"

namespace nq::tools {

namespace {

// Every method the ZIP format names, whether or not this engine decodes it.
std::string MethodName(std::uint16_t method) {
  switch (method) {
    case 0: return "Stored";
    case 1: return "Shrunk";
    case 2: case 3: case 4: case 5: return "Reduce" + std::to_string(method - 1);
    case 6: return "Implode";
    case 7: return "Tokenize";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "DCLImplode";
    case 12: return "BZip2";
    case 14: return "LZMA";
    case 16: return "CMPSC";
    case 18: return "Terse";
    case 19: return "LZ77";
    case 20: case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return "M" + std::to_string(method);
  }
}

// AES entries name their key length and the method beneath: "AES-256 Deflate".
std::string EntryMethodName(const nq::engine::TEntryInfo& e) {
  if (e.AesKeyBits == 0) return MethodName(e.Method);
  return "AES-" + std::to_string(e.AesKeyBits) + " " + MethodName(e.AesMethod);
}

std::string DosDateText(std::uint32_t dos) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (dos >> 25), (dos >> 21) & 0x0F,
                (dos >> 16) & 0x1F, (dos >> 11) & 0x1F, (dos >> 5) & 0x3F, (dos & 0x1F) * 2);
  return buf;
}

}  // namespace

int RunList(const UnzipOptions& options) {
  UnzipSession session(options);
  if (!session.OpenArchive()) return session.ExitCode();
  std::vector<nq::engine::TEntryInfo> entries;
  if (!session.UnZip().ListEntries(entries)) return kExitArchiveFailed;

  std::int64_t totalSize = 0;
  std::int64_t totalPacked = 0;
  if (!options.json) {
    std::printf("   Length     Packed  Method             Date       Time      CRC-32    Name\n"
                "---------  ---------  -----------------  ---------- --------  --------  ----\n");
  }
  for (const auto& e : entries) {
    const bool encrypted = (e.BitFlag & 1) != 0;
    const std::string name = UnzipSession::DisplayName(e.Name);
    const std::string date = DosDateText(e.DosDateTime);
    if (options.json) {
      std::printf("{\"name\":%s,\"size\":%" PRId64 ",\"packed\":%" PRId64
                  ",\"method\":%u,\"method_name\":%s,\"date\":%s,\"crc\":\"%08x\",\"encrypted\":%s}\n",
                  JsonQuote(name).c_str(), e.UnpackedSize, e.PackedSize, e.Method,
                  JsonQuote(EntryMethodName(e)).c_str(), JsonQuote(date).c_str(), e.Crc32,
                  encrypted ? "true" : "false");
    } else {
      std::printf("%9" PRId64 "  %9" PRId64 "  %-17s  %s  %08x  %s%s\n", e.UnpackedSize, e.PackedSize,
                  EntryMethodName(e).c_str(), date.c_str(), e.Crc32, Printable(name).c_str(),
                  encrypted ? " *" : "");
    }
    totalSize += e.UnpackedSize;
    totalPacked += e.PackedSize;
  }
  if (!options.json) {
    std::printf("---------  ---------                                                   -------\n"
                "%9" PRId64 "  %9" PRId64 "                                                   %zu entr%s%s\n",
                totalSize, totalPacked, entries.size(), entries.size() == 1 ? "y" : "ies",
                "  (* = encrypted)");
  }
  return session.ExitCode();
}

}  // namespace nq::tools
