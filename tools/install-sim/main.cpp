// install-sim: the installer, headless, on the simulated Windows. Plays the ordinary user (or a
// script), prints a transcript of what the user would see and what the installer wrote, and
// exits 0 when the installation completed, 10 when refused at start, 11 when the user quit,
// 1 when it failed, 2 for a usage error. With --args (Install.exe's own command line, such as
// "/VERYSILENT /DIR=D:\Apps") it exits with the installer's exit code instead.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/installer.h"
#include "file_snapshot.h"
#include "nq_payload_password.h"
#include "installer/sim/sim_platform.h"
#include "script.h"

namespace {

namespace fs = std::filesystem;
using nq::install_sim::UserChoices;

// Results for a run without --args; with --args the installer's own exit code is returned instead.
constexpr int kCompleted = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kRefused = 10;
constexpr int kQuit = 11;

const char* const kUsageText =
    "usage: install-sim --root DIR [--lang en|ru] [--browse PATH | --browse-cancel]\n"
    "                   [--no-desktop] [--no-startmenu] [--no-quicklaunch] [--description]\n"
    "                   [--cancel-at language|animation|welcome|licence|folder]\n"
    "                   [--quit-answer yes|no] [--os-version MAJOR.MINOR[:PLATFORM]]\n"
    "                   [--not-admin] [--process NAME]... [--script FILE] [--args \"LINE\"]\n"
    "A script has one action per line: language ru|en, click NAME, close WINDOW,\n"
    "answer yes|no|ok, browse PATH, browse-cancel, wait MS (# starts a comment).\n"
    "NAME: language.ok|cancel, welcome.next|description|cancel, licence.accept|back|cancel,\n"
    "folder.browse|install|back|cancel|desktop|startmenu|quicklaunch, progress.exit|launch,\n"
    "or Form.Control. WINDOW: language, wizard, welcome, licence, folder, progress.\n"
    "Exit codes: 0 installed, 10 refused at start, 11 the user quit, 1 failed, 2 usage.\n"
    "--args gives Install.exe's command line (/SILENT, /VERYSILENT, /DIR=, /LANG=, /LOG=, ...);\n"
    "the runner then exits with the installer's codes: 0 installed, 1 could not start,\n"
    "2 cancelled before installing, 3 failed, 5 cancelled during the install.\n";

struct Options {
  std::string root;
  UserChoices choices;
  bool quitAnswerYes = true;
  // Defaults to Windows 10 build 19045 with platform 2; a --os-version value replaces it with
  // build 0.
  std::optional<nq::installer::OsVersion> version = nq::installer::OsVersion{10, 0, 19045, 2, ""};
  bool administrator = true;
  std::vector<std::string> processes;
  std::string script;
  std::optional<std::string> args;  // the installer's own command line
};

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// "6.1" gives {6,1,0,2}, and "5.1:1" sets platform 1. "6.1x" fails because 'x' is not ':', and
// "6.1:2 z" fails on the leftover word.
bool ParseVersion(const std::string& text, nq::installer::OsVersion& v) {
  unsigned major = 0, minor = 0, platform = 2;
  char dot = 0, colon = 0;
  std::istringstream in(text);
  if (!(in >> major >> dot >> minor) || dot != '.') return false;
  if (in >> colon) {
    if (colon != ':' || !(in >> platform)) return false;
  }
  std::string extra;
  if (in >> extra) return false;
  v = nq::installer::OsVersion{major, minor, 0, platform, ""};
  return true;
}

// Options are read left to right, so a repeated option keeps its last value, except --process,
// which adds one entry each time.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and advances i past it, so that value is never
    // read as an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--root") {
      if (!value(o.root)) return false;
    } else if (a == "--lang") {
      if (!value(v)) return false;
      // The comma expression stores the message and then returns false.
      if (v != "en" && v != "ru") return error = "--lang takes en or ru", false;
      // Language index 0 is Russian and 1 is English, the same mapping the script's "language"
      // verb uses.
      o.choices.language = v == "ru" ? 0 : 1;
    } else if (a == "--browse") {
      if (!value(v)) return false;
      o.choices.browse = v;
    } else if (a == "--browse-cancel") {
      o.choices.browseCancel = true;
    } else if (a == "--no-desktop") {
      o.choices.noDesktop = true;
    } else if (a == "--no-startmenu") {
      o.choices.noStartMenu = true;
    } else if (a == "--no-quicklaunch") {
      o.choices.noQuickLaunch = true;
    } else if (a == "--description") {
      o.choices.description = true;
    } else if (a == "--cancel-at") {
      if (!value(v)) return false;
      if (v != "language" && v != "animation" && v != "welcome" && v != "licence" &&
          v != "folder") {
        return error = "--cancel-at takes language, animation, welcome, licence or folder", false;
      }
      o.choices.cancelAt = v;
    } else if (a == "--quit-answer") {
      if (!value(v)) return false;
      if (v != "yes" && v != "no") return error = "--quit-answer takes yes or no", false;
      o.quitAnswerYes = v == "yes";
    } else if (a == "--os-version") {
      if (!value(v)) return false;
      nq::installer::OsVersion version;
      if (!ParseVersion(v, version)) return error = "--os-version takes MAJOR.MINOR[:PLATFORM]", false;
      o.version = version;
    } else if (a == "--not-admin") {
      o.administrator = false;
    } else if (a == "--process") {
      if (!value(v)) return false;
      o.processes.push_back(v);
    } else if (a == "--args") {
      if (!value(v)) return false;
      o.args = v;
    } else if (a == "--script") {
      if (!value(o.script)) return false;
    } else {
      error = "unknown option " + a;
      return false;
    }
  }
  if (o.root.empty()) return error = "--root is required", false;
  // Both together would ask OrdinaryUser to pick a folder and cancel the same dialog.
  if (o.choices.browse && o.choices.browseCancel) {
    return error = "--browse and --browse-cancel exclude each other", false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  // Help is shown only when it is the sole argument; anywhere else, --help is an unknown option.
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsageText;
    return kCompleted;
  }
  if (!ParseOptions(argc, argv, options, error)) {
    std::cerr << "install-sim: " << error << "\n" << kUsageText;
    return kUsage;
  }

  std::vector<nq::installer::sim::UserAction> actions;
  // A script replaces the simulated ordinary user completely, so the choice options are then
  // ignored. Any --args line is still passed to the installer.
  if (!options.script.empty()) {
    std::vector<std::uint8_t> text;
    if (!ReadFile(options.script, text)) {
      std::cerr << "install-sim: cannot read the script " << options.script << "\n";
      return kUsage;
    }
    auto parsed = nq::install_sim::ParseScript(std::string(text.begin(), text.end()), error);
    if (!parsed) {
      std::cerr << "install-sim: " << options.script << ": " << error << "\n";
      return kUsage;
    }
    actions = std::move(*parsed);
  } else {
    // Without --args this stays default-constructed, which means not silent and no language given.
    nq::installer::CommandLine line;
    std::string ignored;  // the installer reports a bad command line itself
    if (options.args) {
      nq::installer::ParseCommandLine(nq::installer::SplitCommandLine(*options.args), line, ignored);
    }
    // When /LANG= fixes the language, OrdinaryUser leaves out the language-window lines, since
    // that window does not appear.
    options.choices.noLanguageWindow = line.language.has_value();
    // A silent installer asks the user nothing.
    if (!line.AnySilent()) actions = nq::install_sim::OrdinaryUser(options.choices);
  }

  std::error_code ec;
  // The root is created before absolute() so the path is real; both errors are ignored, and any
  // problem shows up later when the platform or snapshot uses the path.
  fs::create_directories(options.root, ec);
  // The same normalised string goes to the platform and to both snapshots, so their keys match.
  const std::string root = fs::absolute(options.root, ec).lexically_normal().string();

  nq::installer::sim::SimConfig config;
  config.root = root;
  config.version = options.version;
  config.administrator = options.administrator;
  // Each process gets the next pid, 4104, 4108 and so on, because pid is raised before use.
  std::uint32_t pid = 4100;
  for (const std::string& name : options.processes) config.processes.push_back({pid += 4, name, true});
  // Build data read from files. A name with a dot (Form.Property) goes into formData, and a name
  // without one (a resource) goes into rcData.
  const std::pair<const char*, std::string> kData[] = {
      {"RU_LIS", NQ_SIM_LICENSE_RU},
      {"EN_LIS", NQ_SIM_LICENSE_EN},
      {"InstallationWelcomeForm.FileStorage1", NQ_SIM_WELCOME_FORM_DATA},
      {"ProgressForm.ProgrammFilesStorage", NQ_SIM_PROGRESS_FORM_DATA},
  };
  for (const auto& [name, path] : kData) {
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes)) {
      std::cerr << "install-sim: missing build data " << path << "\n";
      return kFailed;
    }
    (std::string(name).find('.') == std::string::npos ? config.rcData : config.formData)[name] =
        std::move(bytes);
  }

  // The snapshot is taken after the platform seeds its folders, so those folders are not reported
  // as created by the installer.
  nq::installer::sim::SimPlatform sim(config);  // seeds the usual folders
  const nq::install_sim::FileSnapshot before = nq::install_sim::TakeSnapshot(root);
  sim.SetTranscriptSink([](const std::string& line) { std::cout << line << "\n"; });
  // Answer used for yes/no confirmations such as quitting, taken from --quit-answer (yes unless
  // given).
  sim.SetDefaultConfirmAnswer(options.quitAnswerYes);
  for (nq::installer::sim::UserAction& a : actions) sim.QueueAction(std::move(a));

  nq::installer::Platform platform = sim.platform();
  nq::installer::Installer installer(
      platform, nq::installer::InstallerSettings{
                    kPayloadPassword,
                    options.args ? nq::installer::SplitCommandLine(*options.args)
                                 : std::vector<std::string>{},
                    {}});
  // Runs to the end, consuming the queued actions, while transcript lines stream to stdout as they
  // happen.
  installer.Run();
  const nq::installer::RunOutcome outcome = installer.outcome();

  // The file changes are printed after the whole transcript.
  for (const std::string& line :
       nq::install_sim::DescribeChanges(before, nq::install_sim::TakeSnapshot(root))) {
    std::cout << line << "\n";
  }

  // Checked in order: refused, failed, then completed. A run with none of these ends as a quit,
  // unless the simulated user stalled, which counts as a failure. For example, cancelling on the
  // welcome page sets none of them and does not stall, so the code is 11.
  int code = kQuit;
  if (outcome.refused) code = kRefused;
  else if (outcome.failed) code = kFailed;
  else if (outcome.completed) code = kCompleted;
  else if (sim.Stalled()) code = kFailed;
  // A stall reason is shown whenever the code is the failure code and the simulation stalled, even
  // when the installer also reported a failure.
  std::cout << "result: "
            << (code == kCompleted ? "installation completed"
                : code == kRefused ? "refused at start"
                : code == kQuit    ? "the user quit"
                : sim.Stalled()    ? "script stalled: " + sim.StallReason()
                                   : std::string("installation failed"))
            << " (exit " << code << ")\n";
  // With --args the result line is still printed, but the installer's own code replaces the
  // runner's.
  if (options.args) {
    std::cout << "installer exit code: " << installer.ExitCode() << "\n";
    return installer.ExitCode();
  }
  return code;
}
