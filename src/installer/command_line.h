// The command line of Install.exe, in the form administrators know from the well-known Windows
// installers: /SILENT, /VERYSILENT, /SUPPRESSMSGBOXES, /DIR=, /LANG=, /NOICONS, /LOG[=], /?.
// Options are case-insensitive. Without options the wizard runs as usual.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nq::installer {

struct CommandLine {
  bool help = false;              // /? or /HELP
  bool silent = false;            // /SILENT: only the progress page, no questions
  bool verySilent = false;        // /VERYSILENT: no window at all
  bool suppressMsgBoxes = false;  // /SUPPRESSMSGBOXES: boxes take their default answer
  bool noIcons = false;           // /NOICONS: none of the three links
  std::optional<int> language;    // /LANG=ru (0) or /LANG=en (1)
  std::optional<std::string> dir; // /DIR=: the folder as the browse dialog returns it
  bool log = false;               // /LOG or /LOG="file"
  std::string logFile;            // empty: a new file in the temporary folder
  bool SpMinus = false;           // /SP-: no "do you wish to continue" box (there is none)
  bool NoRestart = false;         // /NORESTART: never restart the machine (it never does)
  bool NoCancel = false;          // /NOCANCEL: the install cannot be cancelled once it runs
  // /CLOSEAPPLICATIONS (true) or /NOCLOSEAPPLICATIONS (false): whether programs holding files
  // that must be replaced are closed without asking; unset: asked (closed when silent). The last
  // one given counts.
  std::optional<bool> CloseApplications;
  std::optional<int> RestartExitCode;  // /RESTARTEXITCODE=n: the exit code when a restart is due

  bool AnySilent() const { return silent || verySilent; }
  // Boxes are answered without being shown.
  bool BoxesSuppressed() const { return suppressMsgBoxes && AnySilent(); }
};

// Splits a command line as the installer reads it: blanks separate arguments, double quotes
// group (and are dropped), a backslash is always literal (so /DIR="C:\" keeps its root).
std::vector<std::string> SplitCommandLine(std::string_view line);

// Parses the arguments (without the program's name). False with `error` for an unknown option,
// a bad value, or a /DIR that is not an absolute folder path.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine& out, std::string& error);

// A /DIR value as the browse dialog would return it: spaces trimmed, a drive root as "C:\",
// any other folder without its trailing "\". nullopt for a relative or invalid path.
std::optional<std::string> FolderFromDirOption(std::string_view value);

// The text of the /? box.
extern const std::string_view kCommandLineHelp;

}  // namespace nq::installer
