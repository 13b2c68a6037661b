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
// Text as it may safely reach a terminal: control characters (C0, DEL and the C1 controls
// U+0080..U+009F, which some terminals obey as escapes) shown as "^[" or "\x9b", so that a
// name cannot retitle the window, clear the screen or overwrite a line with CR.
std::string Printable(const std::string& text);
// Asks a yes/no question on the terminal (standard error and input); false at end of input.
bool AskYesNo(const std::string& question);

}  // namespace nq::tools
