// nqstore: packs files into a stored-data container (or its framed form property), lists one,
// and extracts from one.
//
//   nqstore pack OUT FILE...        SFP1 container, names without folders
//   nqstore frame OUT FILE...       the same as the "StoredData" form property
//   nqstore list [-v] X             name, size, packed size (and each block with -v)
//   nqstore extract X NAME DEST
//   nqstore unpack X DIR
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "os/os.h"
#include "store_commands.h"

namespace {

constexpr const char* kUsage =
    "usage: nqstore pack OUT FILE... | frame OUT FILE... | list [-v] X | extract X NAME DEST | "
    "unpack X DIR";

int Usage() {
  std::fprintf(stderr, "%s\n", kUsage);
  return 2;
}

// A command-line path in the system's (Windows) form.
std::string SystemPath(const char* arg) {
#if defined(_WIN32)
  return nq::os::FromNativePath(nq::os::ToUtf8(arg, nq::os::AnsiCodePage()));
#else
  return nq::os::FromNativePath(arg);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  namespace cmd = nq::tools::nqstore;
  if (argc < 2) return Usage();
  const std::string_view command = argv[1];
  std::vector<const char*> args(argv + 2, argv + argc);

  if (command == "pack" || command == "frame") {
    if (args.size() < 2) return Usage();
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) files.push_back(SystemPath(args[i]));
    return cmd::Pack(SystemPath(args[0]), files, command == "frame");
  }
  if (command == "list") {
    bool verbose = false;
    std::vector<const char*> rest;
    for (const char* a : args) {
      if (std::string_view(a) == "-v")
        verbose = true;
      else
        rest.push_back(a);
    }
    if (rest.size() != 1) return Usage();
    return cmd::List(SystemPath(rest[0]), verbose);
  }
  if (command == "extract") {
    if (args.size() != 3) return Usage();
#if defined(_WIN32)
    const std::string name = nq::os::ToUtf8(args[1], nq::os::AnsiCodePage());
#else
    const std::string name = args[1];
#endif
    return cmd::Extract(SystemPath(args[0]), name, SystemPath(args[2]));
  }
  if (command == "unpack") {
    if (args.size() != 2) return Usage();
    return cmd::Unpack(SystemPath(args[0]), SystemPath(args[1]));
  }
  return Usage();
}
