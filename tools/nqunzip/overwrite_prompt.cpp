/*
 * Asks the overwrite question until a valid answer comes, remembering All and None so that later
 * calls answer at once without reading input.
 */
#include "overwrite_prompt.h"

#include <cstdio>
#include <iostream>

#include "interrupt.h"
#include "terminal.h"

namespace nq::tools {

OverwritePrompt::Answer OverwritePrompt::Ask(const std::string& name, std::string& newName) {
  if (all_) return Answer::Replace;
  if (none_) return Answer::Skip;
  // Pending standard output is flushed first, so lines already printed appear before the question
  // on standard error.
  std::fflush(stdout);
  for (;;) {
    std::fprintf(stderr, "replace %s? [y]es, [n]o, [A]ll, [N]one, [r]ename: ", Printable(name).c_str());
    std::fflush(stderr);
    std::string line;
    WaitingForAnswer waiting;
    // An archive on standard input, end of input or a read error all act as None for the rest of
    // the run, and SawEndOfInput then reports true; an interrupt only skips this file.
    if (noInput_ || !std::getline(std::cin, line) || InterruptRequested()) {
      if (InterruptRequested()) return Answer::Skip;
      std::fprintf(stderr, " NULL\n(EOF or read error, treating as \"[N]one\" ...)\n");
      none_ = true;
      endOfInput_ = true;
      return Answer::Skip;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const char c = line.empty() ? '\0' : line[0];
    switch (c) {
      case 'y': case 'Y': return Answer::Replace;
      case 'n': return Answer::Skip;
      case 'A': all_ = true; return Answer::Replace;
      case 'N': none_ = true; return Answer::Skip;
      case 'r': case 'R': {
        std::fprintf(stderr, "new name: ");
        std::fflush(stderr);
        WaitingForAnswer waitingForName;
        if (!std::getline(std::cin, newName) || newName.empty()) return Answer::Skip;
        if (newName.back() == '\r') newName.pop_back();
        return Answer::Rename;
      }
      default:
        std::fprintf(stderr, "error:  invalid response [%s]\n", line.empty() ? "{ENTER}" : Printable(line).c_str());
    }
  }
}

}  // namespace nq::tools
