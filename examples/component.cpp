// The unzip component TUnZip itself: extracts an archive into a folder.
//   component ARCHIVE FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/engine_messages.h"
#include "engine/unzip.h"
#include "os/os.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  namespace fs = std::filesystem;
  nq::engine::TUnZip unzip;
  unzip.SetArchiveFile(nq::os::FromNativePath(fs::absolute(argv[1]).string()));
  unzip.SetExtractDir(nq::os::FromNativePath(argv[2]));  // a relative folder is below the current one
  unzip.FileSpec = {"*.*"};
  int failures = 0;
  unzip.OnError = [&](nq::engine::TUnZip&, const std::string& file, const std::string&,
                      const std::string&, int code) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), nq::engine::MessageText(code).c_str());
    ++failures;
  };
  const int written = unzip.Extract();
  std::printf("%d files written\n", written);
  return failures == 0 ? 0 : 1;
}
