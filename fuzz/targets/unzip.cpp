// The whole unzip component over any file: identification, the directory or local-header scan,
// header records, the password test and every decoder, as Extract drives them.
//
// Most runs hand the output to OnOutputData (fast, nothing on disk). When the input's length
// is a multiple of 4 the entries are written as files below a sandbox's "out" folder instead,
// with the drive root inside the sandbox too; afterwards nothing may
// exist in the sandbox besides the archive and "out". Half the runs of each kind use two threads.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

#include "engine/unzip.h"
#include "fuzz_input.h"
#include "os/os.h"

namespace {

namespace fs = std::filesystem;

struct Sandbox {
  fs::path root;
  fs::path archive;
  fs::path out;

  Sandbox() {
    std::random_device rd;
    root = fs::temp_directory_path() / ("nq_fuzz_unzip_" + std::to_string(rd()));
    fs::create_directories(root / "drives");
    archive = root / "in.zip";
    out = root / "out";
    nq::os::SetDriveRoot((root / "drives").string());
  }
};

std::string SystemPath(const fs::path& p) { return nq::os::FromNativePath(p.string()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  {
    std::ofstream f(sandbox.archive, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const bool toFiles = size % 4 == 0;

  nq::engine::TUnZip unzip;
  unzip.FileSpec = {"*.*"};
  unzip.Threads = (size / 4) % 2 == 0 ? 2 : 1;
  unzip.Passwords = {"test", "correct horse battery staple", "green"};
  unzip.SetArchiveFile(SystemPath(sandbox.archive));
  unzip.SetExtractDir(SystemPath(sandbox.out));
  std::uint64_t delivered = 0;
  if (!toFiles) {
    unzip.SetOutputKind(nq::engine::okCallback);
    unzip.SetOnOutputData([&](nq::engine::TUnZip&, const std::uint8_t*, std::uint32_t count) {
      delivered += count;
      return delivered < (64u << 20);  // a bomb gets cut off, as a full disk would
    });
  }
  unzip.Extract();

  std::error_code ec;
  for (const auto& e : fs::directory_iterator(sandbox.root, ec)) {
    const fs::path name = e.path().filename();
    if (name == "in.zip" || name == "out") continue;
    if (name == "drives" && fs::is_empty(e.path(), ec)) continue;
    nq::fuzz::Fail("something was written outside the target folder");
  }
  if (!toFiles && fs::exists(sandbox.out, ec)) nq::fuzz::Fail("callback output touched the disk");
  if (toFiles) {
    for (const auto& e : fs::recursive_directory_iterator(sandbox.out, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(sandbox.out, ec);
  }
  return 0;
}
