// nqunzip: the unzip engine on the command line — extracting, testing, listing and piping
// ZIP archives, and identifying archives of every kind.
#include <iostream>
#include <string>
#include <vector>

#include "cli_options.h"
#include "identify_command.h"
#include "unzip_commands.h"

int main(int argc, char** argv) {
  using namespace nq::tools;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cout << UnzipUsage();
    return kExitOk;
  }
  // zipinfo mode: "-h" asks for the header line, and "-Z" alone for the usage.
  const bool zipInfo = args[0].rfind("-Z", 0) == 0;
  if (args.size() == 1 && zipInfo) {
    std::cout << ZipInfoUsage();
    return kExitOk;
  }
  // Help and version win wherever they stand, as other tools' do.
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "--help" || (a == "-h" && !zipInfo)) {
      std::cout << (zipInfo ? ZipInfoUsage() : UnzipUsage());
      return kExitOk;
    }
    if (a == "--version") {
      std::cout << "nqunzip " << NQ_VERSION << '\n';
      return kExitOk;
    }
  }
  if (args[0] == "--identify") {
    if (args.size() < 2) {
      std::cerr << UnzipUsage();
      return kExitBadOption;
    }
    return RunIdentify({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  UnzipOptions options;
  std::string error;
  if (!ParseUnzipOptions(args, options, error)) {
    std::cerr << "nqunzip: " << error << '\n' << UnzipUsage();
    return kExitBadOption;
  }
  switch (options.mode) {
    case UnzipMode::List:
    case UnzipMode::Verbose:
    case UnzipMode::Comment: return RunList(options);
    case UnzipMode::ZipInfo: return RunZipInfo(options);
    default: return RunExtract(options);
  }
}
