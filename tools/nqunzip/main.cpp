// nqunzip: identifies archives (and, as the engine grows, lists and extracts them).
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "identify_command.h"

namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: nqunzip --identify FILE...\n"
         "  --identify  print per file: path, kind, DataOffset, HeadFlag, StartOffset\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    PrintUsage(args.empty() ? std::cerr : std::cout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--identify") {
    if (args.size() < 2) {
      PrintUsage(std::cerr);
      return 2;
    }
    return nq::tools::RunIdentify({args.begin() + 1, args.end()}, std::cout, std::cerr);
  }
  std::cerr << "nqunzip: unknown option " << args[0] << '\n';
  PrintUsage(std::cerr);
  return 2;
}
