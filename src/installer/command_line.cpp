/*
 * Turns the raw command line into a CommandLine record. SplitCommandLine breaks the text into
 * arguments. ParseCommandLine then upper-cases each argument's name (the part before any '=') and
 * matches it against the known options, checking values with the helpers in the anonymous
 * namespace. FolderFromDirOption brings a /DIR value to the form a folder dialog returns. Errors
 * come back as text rather than being thrown, and only the first one is kept.
 */
#include "installer/command_line.h"

#include <cctype>

namespace nq::installer {
namespace {

// Each byte goes through unsigned char before std::toupper, because a negative char value there is
// undefined; non-ASCII bytes are left to the current C locale.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Strips blanks only, not tabs: "  a b " gives "a b", and all blanks give an empty string.
std::string Trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(' ') - first + 1));
}

// A non-negative decimal number that fits an int; nullopt otherwise.
std::optional<int> ExitCodeValue(std::string_view s) {
  // Ten characters at most keeps n far inside long long, so the check below can refuse
  // "2147483648". "00000000007" (eleven characters) fails on length although its value is small,
  // and a sign or blank fails the digit test.
  if (s.empty() || s.size() > 10) return std::nullopt;
  long long n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n > 0x7fffffff) return std::nullopt;
  return static_cast<int>(n);
}

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// A path component the file system accepts: not empty, no reserved character, no "." or ".."
// (a browse dialog never returns them), not ending with a dot or a blank.
bool ValidComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::string_view("<>:\"/|?*").find(c) !=
                                                  std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Checks each backslash-separated piece in turn. An empty piece from a doubled or leading
// backslash fails, so "Apps\\Tools" with two backslashes is refused, while an empty rest passes.
bool ValidComponents(std::string_view rest) {
  while (!rest.empty()) {
    const std::size_t sep = rest.find('\\');
    if (!ValidComponent(rest.substr(0, sep))) return false;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return true;
}

}  // namespace

const std::string_view kCommandLineHelp =
    "Install.exe [options]\r\n"
    "\r\n"
    "/?, /HELP\tthis list\r\n"
    "/SILENT\tonly the progress page; no questions\r\n"
    "/VERYSILENT\tno window at all\r\n"
    "/SUPPRESSMSGBOXES\twith /SILENT or /VERYSILENT: every box takes its default answer\r\n"
    "/DIR=\"x:\\folder\"\tthe folder to install into (as Browse would choose it)\r\n"
    "/LANG=en, /LANG=ru\tthe language, without the language window\r\n"
    "/NOICONS\tno Start-menu group, desktop or quick-launch link\r\n"
    "/LOG, /LOG=\"file\"\ta log of every step (in %TEMP% by default)\r\n"
    "/NOCANCEL\twith /SILENT: the install cannot be cancelled once it runs\r\n"
    "/NORESTART\tnever restart the computer (Setup never does)\r\n"
    "/RESTARTEXITCODE=n\tthe exit code when a restart is needed to finish\r\n"
    "/SP-, /CLOSEAPPLICATIONS, /NOCLOSEAPPLICATIONS\taccepted, as deployment tools pass them\r\n"
    "\r\n"
    "Exit codes: 0 installed, 1 could not start, 2 cancelled before installing,\r\n"
    "3 the install failed, 5 cancelled during the install.";

// One pass with a quote flag: blanks and tabs split only outside quotes, and quote marks are
// dropped wherever they stand. So /DIR="C:\Program Files" yields the single argument
// /DIR=C:\Program Files, and a bare "" yields an empty argument.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, inArg = false;
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      inArg = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (inArg) args.push_back(std::move(current));
      current.clear();
      inArg = false;
    } else {
      current.push_back(c);
      inArg = true;
    }
  }
  if (inArg) args.push_back(std::move(current));
  return args;
}

std::optional<std::string> FolderFromDirOption(std::string_view value) {
  std::string s = Trim(value);
  // Absolute only: a drive ("C:\...") or a network share ("\\server\share\...").
  std::string_view rest;
  if (s.size() >= 3 && IsDriveLetter(s[0]) && s[1] == ':' && s[2] == '\\') {
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    while (s.size() > 3 && s.back() == '\\') s.pop_back();
    if (s.size() == 3) return s;  // the drive root keeps its "\"
    rest = std::string_view(s).substr(3);
  } else if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
    while (!s.empty() && s.back() == '\\') s.pop_back();
    rest = std::string_view(s).substr(2);
    // After the two leading backslashes, a share path needs one more separator, so "\\srv" is
    // refused while "\\srv\share" passes.
    if (rest.find('\\') == std::string_view::npos) return std::nullopt;  // a server alone
  } else {
    return std::nullopt;
  }
  if (!ValidComponents(rest)) return std::nullopt;
  return s;
}

// Resets both outputs, then reads every argument. A flag option given a value, such as
// "/SILENT=1", matches no branch and counts as unknown. Returns true only when no error text was
// recorded.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error) {
  out = CommandLine{};
  error.clear();
  // Every argument is read, also after a bad one, so that /SUPPRESSMSGBOXES and /LOG still
  // govern how the bad one is reported.
  for (const std::string& arg : args) {
    const std::size_t eq = arg.find('=');
    const std::string name = Upper(arg.substr(0, eq));
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : std::string();
    auto bad = [&](const std::string& why) {
      if (error.empty()) error = why + ": " + arg;
    };
    if (name == "/?" || name == "/HELP") {
      out.help = true;
    } else if (name == "/SILENT" && !hasValue) {
      out.silent = true;
    } else if (name == "/VERYSILENT" && !hasValue) {
      out.verySilent = true;
    } else if (name == "/SUPPRESSMSGBOXES" && !hasValue) {
      out.suppressMsgBoxes = true;
    } else if (name == "/NOICONS" && !hasValue) {
      out.noIcons = true;
    } else if (name == "/SP-" && !hasValue) {
      out.SpMinus = true;
    } else if (name == "/NORESTART" && !hasValue) {
      out.NoRestart = true;
    } else if (name == "/NOCANCEL" && !hasValue) {
      out.NoCancel = true;
    } else if (name == "/CLOSEAPPLICATIONS" && !hasValue) {
      out.CloseApplications = true;
    } else if (name == "/NOCLOSEAPPLICATIONS" && !hasValue) {
      out.CloseApplications = false;
    } else if (name == "/RESTARTEXITCODE" && hasValue) {
      out.RestartExitCode = ExitCodeValue(Trim(value));
      if (!out.RestartExitCode) bad("The exit code must be a number from 0 to 2147483647");
    } else if (name == "/LANG" && hasValue) {
      // Upper-cased but not trimmed: "/LANG=ru" and "/LANG=RU" both give 0, while "/LANG= en" is
      // refused.
      const std::string lang = Upper(value);
      if (lang == "RU") out.language = 0;
      else if (lang == "EN") out.language = 1;
      else bad("Unknown language (use en or ru)");
    } else if (name == "/DIR" && hasValue) {
      // A later /DIR overwrites an earlier one; a bad later one leaves dir empty.
      out.dir = FolderFromDirOption(value);
      if (!out.dir) bad("The folder must be an absolute path");
    } else if (name == "/LOG") {
      out.log = true;
      out.logFile = value;
      if (hasValue && Trim(value).empty()) bad("The log needs a file name");
    } else {
      bad("Unknown command line option");
    }
  }
  return error.empty();
}

}  // namespace nq::installer
