// The few terminal services nqunzip needs.
#pragma once

#include <cstdio>
#include <string>

namespace nq::tools {

bool IsTerminal(std::FILE* stream);
int TerminalWidth();  // columns of standard error's terminal; 80 when unknown
// Reads one line from the terminal without echoing it; false at end of input.
bool ReadHiddenLine(const std::string& prompt, std::string& line);
// Standard output takes bytes as they are (no newline translation).
void SetBinaryStdout();

}  // namespace nq::tools
