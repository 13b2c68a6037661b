/*
 * Probes each named file and prints one tab-separated line of what archive identification reports
 * for it; the status turns 1 when any file fails to open.
 */
#include "identify_command.h"

#include "archive/archive_root.h"
#include "os/os.h"

namespace nq::tools {

int RunIdentify(const std::vector<std::string>& files, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const std::string& path : files) {
    const os::File probe(path, os::fmOpenRead | os::fmShareDenyNone);
    // A file that cannot be opened still gets its line below, after the error.
    if (!probe.IsOpen()) {
      err << "nqunzip: cannot open " << path << ": " << os::LastErrorText() << '\n';
      status = 1;
    }
    archive::TArchiveRoot archive;
    archive.SetArchiveFile(path);
    out << path << '\t' << archive::ArcTypeName(archive.ArcType()) << '\t' << archive.DataOffset
        << '\t' << archive::HeadFlagText(archive.HeadFlag) << '\t' << archive.StartOffset << '\n';
  }
  return status;
}

}  // namespace nq::tools
