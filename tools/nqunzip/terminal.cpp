/*
 * Gives the platform's terminal services one interface: whether a stream is a terminal, the width
 * of standard error's window, reading a line without echo, making text's control characters
 * visible, a yes/no prompt, and untranslated standard output. Prompts go to standard error and
 * answers come from standard input.
 */
#include "terminal.h"

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace nq::tools {

bool IsTerminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

int TerminalWidth() {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  // The width of the visible window, not of the whole screen buffer.
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  winsize ws{};
  // A zero column count, or no terminal at all, falls back to 80.
  if (ioctl(fileno(stderr), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
#endif
  return 80;
}

bool ReadHiddenLine(const std::string& prompt, std::string& line) {
  std::cerr << prompt << std::flush;
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool console = GetConsoleMode(in, &mode) != 0;
  if (console) SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (console) SetConsoleMode(in, mode);
#else
  termios old{};
  const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
  if (tty) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops anything typed before the prompt; echo is restored the same way after
    // the line is read.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool ok = static_cast<bool>(std::getline(std::cin, line));
  if (tty) tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
#endif
  // The user's Enter was not echoed, so the line break is written here.
  std::cerr << '\n';
  return ok;
}

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '^';
      out += static_cast<char>(c ^ 0x40);  // ESC -> "^[", CR -> "^M", DEL -> "^?"
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      static const char kHex[] = "0123456789abcdef";
      const auto code = static_cast<unsigned char>(text[++i]);
      out += "\\x";
      out += kHex[code >> 4];
      out += kHex[code & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool AskYesNo(const std::string& question) {
  std::cerr << question << " [y/n] " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  // Only the first character is checked; an empty line counts as no.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y' || answer[0] == 'r' || answer[0] == 'R');
}

void SetBinaryStdout() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace nq::tools
