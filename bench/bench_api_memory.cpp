// Memory of the reading API on a large directory: builds an archive of 1,000,000 entries with
// the ZIP writer (in a child process, so that building does not count), then opens it with
// nq::Archive, looks one entry up and reads it, and prints the peak resident memory of that.
// The target is 64 MiB; the program exits 1 above it.
//   bench_bench_api_memory [ENTRIES] [ARCHIVE]    (default 1000000, a file in the temp folder)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/zip_writer.h"
#include "nq/archive.h"

namespace {

std::string NameOf(long i) {
  char name[64];
  std::snprintf(name, sizeof name, "d%04ld/file%07ld.txt", i / 1000, i);
  return name;
}

void Build(const std::string& path, long entries) {
  std::vector<nq::archive::ZipEntry> list;
  list.reserve(static_cast<std::size_t>(entries));
  for (long i = 0; i < entries; ++i) list.push_back({NameOf(i), {'x', static_cast<std::uint8_t>('0' + i % 10)}, false, false});
  const auto bytes = nq::archive::WriteEncryptedZip(list, "pw");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const std::string path = argc > 2 ? argv[2]
                                    : (std::filesystem::temp_directory_path() /
                                       ("nq_api_memory_" + std::to_string(entries) + ".zip")).string();
  if (!std::filesystem::exists(path)) {
    const pid_t child = fork();
    if (child == 0) {
      Build(path, entries);
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  }
  const double before = PeakMiB();
  const auto start = std::chrono::steady_clock::now();
  nq::Archive zip = nq::Archive::open(path);
  const double opened = PeakMiB();
  const auto listed = std::chrono::steady_clock::now();
  zip.set_passwords({"pw"});
  const std::string wanted = NameOf(entries / 2);
  const std::string data = zip.read(wanted);
  const auto done = std::chrono::steady_clock::now();
  const double peak = PeakMiB();
  auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
  std::printf("entries %zu, archive %.1f MiB\n", zip.size(),
              static_cast<double>(std::filesystem::file_size(path)) / (1 << 20));
  std::printf("peak RSS: %.1f MiB at start, %.1f MiB after open, %.1f MiB after reading %s (%zu bytes)\n",
              before, opened, peak, wanted.c_str(), data.size());
  std::printf("open %.0f ms, lookup and read %.0f ms\n", ms(start, listed), ms(listed, done));
  const bool within = peak <= 64.0;
  std::printf("%s the 64 MiB target\n", within ? "within" : "ABOVE");
  return within ? 0 : 1;
}
