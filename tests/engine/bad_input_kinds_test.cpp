// The bad-input table of the other archive kinds (TAR, gzip, compressed TAR): damaged or
// hostile archives, each with what the engine reports and what is on disk afterwards, and the
// peers' verdict on the same bytes. Every row also checks what holds for all of them: nothing
// is written outside the target folder and the file that was there before the run is intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "codecs/checksum/crc32.h"
#include "engine/engine_messages.h"
#include "engine/unkind.h"
#include "unzip_fixture.h"

namespace nq::engine::testing {
namespace {

// ---- archives made byte by byte ----

std::string Octal(std::uint64_t v, int width) {
  char field[32];
  // Zero-pads to at least width octal digits: Octal(17, 11) gives "00000000021".
  std::snprintf(field, sizeof field, "%0*llo", width, static_cast<unsigned long long>(v));
  return field;
}

// A ustar header block.
std::string TarHeader(const std::string& name, char type, std::uint64_t size, const std::string& link = "") {
  // Fields sit at their ustar offsets: name 0, mode 100, owner ids 108 and 116, size 124, time
  // 136, checksum 148, type 156, link target 157, magic 257, version 263. Every other byte stays
  // NUL.
  std::string h(512, '\0');
  // Names and link targets longer than 100 bytes are cut to 100.
  h.replace(0, std::min<std::size_t>(name.size(), 100), name.substr(0, 100));
  h.replace(100, 7, "0000644");
  h.replace(108, 7, "0001750");
  h.replace(116, 7, "0001750");
  h.replace(124, 11, Octal(size, 11));
  h.replace(136, 11, Octal(1234567890, 11));
  h[156] = type;
  h.replace(157, std::min<std::size_t>(link.size(), 100), link.substr(0, 100));
  h.replace(257, 6, std::string("ustar\0", 6));
  h.replace(263, 2, "00");
  // The checksum counts its own eight bytes as spaces, so they are set to spaces before the sum is
  // taken.
  h.replace(148, 8, "        ");
  unsigned sum = 0;
  for (unsigned char c : h) sum += c;
  // Six octal digits and a NUL replace the first seven spaces, and the eighth space stays. The
  // largest possible sum, 512 × 255 = 130560, is octal 377000 and still fits six digits.
  h.replace(148, 7, Octal(sum, 6) + '\0');
  return h;
}

std::string TarFile(const std::string& name, const std::string& data) {
  std::string block = TarHeader(name, '0', data.size()) + data;
  // Pads to whole 512-byte blocks. kA's 17 bytes give 512 + 17 = 529, rounded up to 1024, so in
  // GoodTar b.txt's header starts at 1024 and the end marker at 2048.
  block.resize((block.size() + 511) / 512 * 512, '\0');
  return block;
}

// Two all-NUL blocks mark the end of a tar archive.
std::string TarEnd() { return std::string(1024, '\0'); }

void PutLe32(std::string& s, std::uint32_t v) {
  // Least significant byte first, as the gzip trailer needs.
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
}

// A gzip member with stored deflate blocks.
std::string Gzip(const std::string& data, const std::string& name = "") {
  // Ten-byte header: the magic bytes, the deflate method, the name flag when a name follows, then
  // a zero time and zero extra flags and an OS byte.
  std::string g = {'\x1f', '\x8b', 8, static_cast<char>(name.empty() ? 0 : 8), 0, 0, 0, 0, 0, 3};
  if (!name.empty()) g += name + '\0';
  std::size_t at = 0;
  // A do-while, so empty data still gets one final empty block (n = 0, last true).
  do {
    // A stored block's length is 16 bits, so it holds at most 65535 bytes: 70000 bytes would
    // become blocks of 65535 and 4465.
    const std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    const bool last = at + n == data.size();
    // Block header byte: bit 0 is the final flag, and the type bits stay 0 for a stored block.
    g += static_cast<char>(last ? 1 : 0);
    g += static_cast<char>(n & 0xFF);
    g += static_cast<char>(n >> 8);
    // LEN is followed by its ones' complement NLEN, both little-endian.
    g += static_cast<char>(~n & 0xFF);
    g += static_cast<char>((~n >> 8) & 0xFF);
    g += data.substr(at, n);
    at += n;
  } while (at < data.size());
  // Trailer: the CRC-32 of the data, then its length mod 2^32. The gzip rows flip a byte of one or
  // the other, at size - 8 and size - 4.
  PutLe32(g, codecs::Crc32Of(data.data(), data.size()));
  PutLe32(g, static_cast<std::uint32_t>(data.size()));
  return g;
}

const std::string kA = "alpha alpha alpha", kB = "bravo";

std::string GoodTar() { return TarFile("a.txt", kA) + TarFile("b.txt", kB) + TarEnd(); }

// ---- the table ----

enum class Peers { Tar, Gzip };

struct KindRow {
  // The test's name and the key into kRecorded.
  std::string name;
  // Called anew for the engine run and for each peer run, so every use gets the same fresh bytes.
  std::function<std::string()> archive;
  // Which pair of outside tools judges the row. Compressed TAR rows go to the tar pair.
  Peers peers;
  std::vector<int> codes;                    // every OnError code, in order
  std::map<std::string, std::string> files;  // the target's files afterwards (besides the old one)
};

std::vector<KindRow> KindRows() {
  // Built once and captured by value by the rows that cut it. 520 ends 8 bytes into a.txt's data,
  // and 1124 ends 100 bytes into b.txt's header.
  const std::string good = GoodTar();
  return {
      {"tar_sound", GoodTar, Peers::Tar, {}, {{"a.txt", kA}, {"b.txt", kB}}},
      {"tar_bad_checksum", [] { std::string t = GoodTar(); t[1024] = 'c'; return t; },
       Peers::Tar, {kMsgBadBlock}, {{"a.txt", kA}}},
      {"tar_cut_in_data", [good] { return good.substr(0, 512 + 8); }, Peers::Tar,
       {kMsgUnexpectedEnd, kMsgUnexpectedEnd}, {{"a.txt", kA.substr(0, 8)}}},
      {"tar_cut_in_header", [good] { return good.substr(0, 1024 + 100); }, Peers::Tar,
       {kMsgUnexpectedEnd}, {{"a.txt", kA}}},
      {"tar_declared_huge_size", [] { return TarHeader("huge.bin", '0', 077777777777ull) + "tiny"; }, Peers::Tar,
       {kMsgUnexpectedEnd, kMsgUnexpectedEnd}, {{"huge.bin", "tiny"}}},
      {"tar_parent_folder_names",
       [] { return TarFile("../up.txt", "x") + TarFile("in/../../up2.txt", "x") + TarFile("ok.txt", "x") + TarEnd(); },
       Peers::Tar, {kMsgInvalidFileName, kMsgInvalidFileName}, {{"ok.txt", "x"}}},
      {"tar_absolute_names", [] { return TarFile("/abs.txt", "x") + TarEnd(); }, Peers::Tar, {}, {{"abs.txt", "x"}}},
      // A link that leads outside is refused, and a file under its name is never written
      // through it: links are made after every file.
      {"tar_symlink_outside",
       [] { return TarHeader("esc", '2', 0, "../../..") + TarHeader("abs", '2', 0, "/etc") + TarFile("esc/x.txt", "x") + TarEnd(); },
       Peers::Tar, {kMsgLinkOutside, kMsgLinkOutside}, {{"esc/x.txt", "x"}}},
      {"tar_hardlink_outside",
       [] { return TarHeader("h1", '1', 0, "/etc/passwd") + TarHeader("h2", '1', 0, "../earlier.txt") + TarEnd(); },
       Peers::Tar, {kMsgLinkOutside, kMsgLinkOutside}, {}},
      {"tar_long_name_too_long",
       [] { return TarHeader("././@LongLink", 'L', 1ull << 30) + std::string(1024, 'n'); }, Peers::Tar,
       {kMsgBadBlock}, {}},
      {"gzip_sound", [] { return Gzip(kA, "a.txt"); }, Peers::Gzip, {}, {{"a.txt", kA}}},
      {"gzip_bad_crc", [] { std::string g = Gzip(kA, "a.txt"); g[g.size() - 8] ^= 1; return g; }, Peers::Gzip,
       {kMsgCrcFailed}, {{"a.txt", kA}}},
      {"gzip_bad_size", [] { std::string g = Gzip(kA, "a.txt"); g[g.size() - 4] ^= 1; return g; }, Peers::Gzip,
       {kMsgCrcFailed}, {{"a.txt", kA}}},
      {"gzip_cut", [] { std::string g = Gzip(kA, "a.txt"); return g.substr(0, g.size() - 12); }, Peers::Gzip,
       {kMsgUnexpectedEnd}, {}},
      {"gzip_trailing_garbage", [] { return Gzip(kA, "a.txt") + "garbage"; }, Peers::Gzip,
       {kMsgBadBlock}, {{"a.txt", kA}}},
      {"gzip_stored_name_climbs", [] { return Gzip(kA, "../../up.txt"); }, Peers::Gzip, {}, {{"up.txt", kA}}},
      {"tgz_bad_crc", [] { std::string g = Gzip(GoodTar()); g[g.size() - 8] ^= 1; return g; }, Peers::Tar,
       {kMsgCrcFailed}, {{"a.txt", kA}, {"b.txt", kB}}},
  };
}

const std::string kEarlierFile = "earlier.txt";
const std::string kEarlierContent = "written by an earlier run";

class KindBadInput : public UnZipTest, public ::testing::WithParamInterface<KindRow> {};

TEST_P(KindBadInput, ReportsAndLeavesTheDiskAsExpected) {
  const KindRow& row = GetParam();
  const std::string bytes = row.archive();
  // The archive goes beside the target, not in it, so the scan of out below never sees it.
  std::ofstream(root_ / "a.bin", std::ios::binary) << bytes;
  // Written into the target before the run. It must come out unchanged and is left out of the
  // compared files.
  std::ofstream(Out(kEarlierFile)) << kEarlierContent;
  TUnKind unkind;
  unkind.FileSpec = {"*.*"};
  std::vector<int> codes;
  // Collects every reported code in order and ignores the other arguments.
  unkind.OnError = [&](TUnZip&, const std::string&, const std::string&, const std::string&, int code) {
    codes.push_back(code);
  };
  unkind.SetArchiveFile(Sys(root_ / "a.bin"));
  unkind.SetExtractDir(Sys(root_ / "out"));
  unkind.Extract();
  EXPECT_EQ(codes, row.codes);
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root_ / "out"); it != fs::recursive_directory_iterator(); ++it) {
    // Only regular files are compared: folders are skipped, and links are neither counted nor read
    // through.
    if (it->is_symlink() || !it->is_regular_file()) continue;
    std::string name = Utf8Of(fs::relative(it->path(), root_ / "out"));
    // Windows separators become "/" so the names match the rows'.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name == kEarlierFile) continue;
    files[name] = ReadNative(it->path());
  }
  EXPECT_EQ(files, row.files);
  // Checked apart from the compared files because the scan skips it.
  EXPECT_EQ(ReadNative(Out(kEarlierFile)), kEarlierContent);
  // Nothing beside the archive and the target.
  std::vector<std::string> outside;
  // Any other entry in the scratch folder was written outside the target.
  for (const auto& e : fs::directory_iterator(root_))
    if (e.path().filename() != "a.bin" && e.path().filename() != "out") outside.push_back(e.path().string());
  EXPECT_TRUE(outside.empty());
}

// Each instance is named after its row, so row names must be unique and valid test names.
INSTANTIATE_TEST_SUITE_P(Kinds, KindBadInput, ::testing::ValuesIn(KindRows()),
                         [](const ::testing::TestParamInfo<KindRow>& info) { return info.param.name; });

#ifndef _WIN32

// The peers' column: for tar rows the exit codes of bsdtar 3.7 (`bsdtar -tf`) and GNU tar 1.35
// (`tar -tf`, which finds the compression itself); for gzip rows those of gzip 1.13 (`gzip -t`)
// and 7-Zip (`7zz t`). 0 is fine, anything else a rejection (gzip's 2 is a warning about
// trailing bytes).
struct KindVerdict {
  // Exit code of the bsdtar run for tar rows, or of the gzip run for gzip rows.
  int first;
  // Exit code of the GNU tar run for tar rows, or of the 7-Zip run for gzip rows.
  int second;
  bool operator==(const KindVerdict&) const = default;
};

// Keyed by row name. A row missing here is printed rather than failed by PeersAgreeWithTheColumn,
// and skipped by NqunzipFollowsThePeers.
const std::map<std::string, KindVerdict> kRecorded = {
    {"tar_sound", {0, 0}},
    {"tar_bad_checksum", {0, 2}},
    {"tar_cut_in_data", {1, 2}},
    {"tar_cut_in_header", {1, 0}},
    {"tar_declared_huge_size", {1, 2}},
    {"tar_parent_folder_names", {0, 0}},
    {"tar_absolute_names", {0, 0}},
    {"tar_symlink_outside", {0, 0}},
    {"tar_hardlink_outside", {0, 0}},
    {"tar_long_name_too_long", {1, 2}},
    {"gzip_sound", {0, 0}},
    {"gzip_bad_crc", {1, 2}},
    {"gzip_bad_size", {1, 2}},
    {"gzip_cut", {1, 2}},
    {"gzip_trailing_garbage", {2, 2}},
    {"gzip_stored_name_climbs", {0, 0}},
    {"tgz_bad_crc", {0, 2}},
};

int RunShell(const std::string& command) {
  // Input is empty and all output is discarded, so the tools never wait for input or fill the test
  // log.
  const int status = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
  // Gives -1 when the shell could not be started or the command ended by a signal, and the exit
  // code otherwise.
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PeersOf(Peers peers) {
  // Gives true only when both tools are found. The subshell lets one redirection cover both
  // lookups.
  return peers == Peers::Tar ? RunShell("(command -v bsdtar && command -v tar)") == 0
                             : RunShell("(command -v gzip && command -v 7zz)") == 0;
}

KindVerdict AskPeers(const KindRow& row, const std::string& path) {
  // Tar rows are listed and gzip rows are tested, each by both tools of the pair.
  if (row.peers == Peers::Tar) return {RunShell("bsdtar -tf " + path), RunShell("tar -tf " + path)};
  return {RunShell("gzip -t " + path), RunShell("7zz t " + path)};
}

class KindRowArchives : public UnZipTest {
 protected:
  std::string Write(const KindRow& row) {
    const fs::path path = root_ / (row.name + ".bin");
    std::ofstream(path, std::ios::binary) << row.archive();
    // Single quotes keep the path one shell word.
    return "'" + path.string() + "'";
  }
};

TEST_F(KindRowArchives, PeersAgreeWithTheColumn) {
  for (const KindRow& row : KindRows()) {
    // Rows whose tools are missing are skipped, so the test passes on machines without them.
    if (!PeersOf(row.peers)) continue;
    const KindVerdict live = AskPeers(row, Write(row));
    const auto recorded = kRecorded.find(row.name);
    if (recorded == kRecorded.end()) {
      // Printed in kRecorded's own form, ready to be added to it.
      std::printf("not in the peers' column: {\"%s\", {%d, %d}},\n", row.name.c_str(), live.first, live.second);
      continue;
    }
    EXPECT_EQ(live, recorded->second) << row.name << ": " << live.first << ", " << live.second;
  }
}

#ifdef NQ_NQUNZIP
// Every row both peers reject fails `nqunzip -t`; every row both accept passes it.
TEST_F(KindRowArchives, NqunzipFollowsThePeers) {
  // The nqunzip path comes from the build as a macro and is quoted for the shell.
  const std::string nqunzip = std::string("'") + NQ_NQUNZIP + "'";
  for (const KindRow& row : KindRows()) {
    const auto recorded = kRecorded.find(row.name);
    if (recorded == kRecorded.end()) continue;
    const std::string path = Write(row);
    const int ours = RunShell(nqunzip + " -t -q " + path);
    // Rows where only one peer rejects are not checked either way. tar_bad_checksum, {0, 2}, is
    // one example.
    if (recorded->second.first != 0 && recorded->second.second != 0) {
      EXPECT_NE(ours, 0) << row.name << ": rejected by both peers, passed by nqunzip -t";
    }
    // A row the engine reports on is left out even when both peers accept. For example,
    // tar_parent_folder_names is {0, 0} but its codes are not empty.
    if (recorded->second.first == 0 && recorded->second.second == 0 && row.codes.empty()) {
      EXPECT_EQ(ours, 0) << row.name << ": accepted by both peers, refused by nqunzip -t";
    }
  }
}
#endif

#endif  // _WIN32

}  // namespace
}  // namespace nq::engine::testing
