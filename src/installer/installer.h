// The installer program: owns the six windows and the shared state, runs the program entry, and
// routes every platform event to the handler of the window it belongs to.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/install_log.h"
#include "installer/install_record.h"
#include "installer/journal_platform.h"
#include "installer/platform.h"
#include "installer/setup_state.h"

namespace nq::installer {

class TLanguageForm;
class TLogoForm;
class TInstallationWelcomeForm;
class TLicenseForm;
class TFolderForm;
class TProgressForm;

// Settings fixed when the program is built.
struct InstallerSettings {
  std::string payloadPassword;  // the one entry of the unzip component's password list
  std::vector<std::string> arguments;  // the command line, without the program's name
  // SHA-256 of "Setup files.zip" in lower-case hex, taken when the installer was built; the
  // payload must match it before anything is written. Empty: not checked (test builds only).
  std::string payloadSha256;
};

// The process exit codes.
enum ExitCode : int {
  kExitInstalled = 0,         // also after /?
  kExitCouldNotStart = 1,     // a bad option, or an admission check refused the start
  kExitCancelledBefore = 2,   // the user quit before the install run began
  kExitFailed = 3,            // the install run showed its error box
  kExitCancelledDuring = 5,   // the user quit while the install ran
};

// How the run ended, for the headless runner and the tests.
struct RunOutcome {
  bool refused = false;    // an admission check ended the program at start
  bool completed = false;  // the completion step ran to its end
  bool failed = false;     // the install run showed its error box
  bool badCommandLine = false;
  bool help = false;       // /? showed the option list
  bool started = false;    // the install run began (the progress page's first tick)
  bool quitConfirmed = false;  // the user confirmed quitting the wizard window
  // Something is left for the next restart (a file in use replaced then). The installer never
  // restarts the machine itself; the exit code tells (/RESTARTEXITCODE, else 0).
  bool restartNeeded = false;
};

class Installer final : public UiEvents {
 public:
  Installer(Platform& platform, InstallerSettings settings);
  ~Installer() override;
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;

  // The program entry: ends the product family's tools, creates the windows (the language
  // window runs the admission checks), runs the main loop. Returns when the program ends.
  void Run();

  Platform& platform() { return journal_.platform(); }
  const CommandLine& options() const { return options_; }
  InstallLog& log() { return log_; }
  InstallRecord& record() { return record_; }
  InstallJournal& changes() { return changes_; }
  int ExitCode() const;
  SetupState& state() { return state_; }
  const InstallerSettings& settings() const { return settings_; }
  RunOutcome& outcome() { return outcome_; }

  // The single instances (valid once created by Run, or by CreateWindows in tests).
  TLanguageForm& LanguageForm() { return *languageForm_; }
  TLogoForm& LogoForm() { return *logoForm_; }
  TInstallationWelcomeForm& InstallationWelcomeForm() { return *welcomeForm_; }
  TLicenseForm& LicenseForm() { return *licenseForm_; }
  TFolderForm& FolderForm() { return *folderForm_; }
  TProgressForm& ProgressForm() { return *progressForm_; }

  // The page windows, made by the wizard window's creation.
  void CreatePages();

  // ---- UiEvents ----
  void Click(const ControlId& control) override;
  void Change(const ControlId& control) override;
  void FormShown(FormId form) override;
  void CloseCommand(FormId form) override;
  void TimerTick(const ControlId& timer) override;
  void TransitionFinished(const ControlId& transition) override;

 private:
  // Parses the command line and starts the log; false when the program cannot start.
  bool ReadCommandLine();
  // The choices the command line makes in place of the pages.
  void ApplyOptions();
  void RunSilently();

  Platform& base_;
  InstallerSettings settings_;
  CommandLine options_;
  InstallLog log_;
  InstallRecord record_;
  InstallJournal changes_;
  JournalPlatform journal_;
  SetupState state_;
  RunOutcome outcome_;
  std::unique_ptr<TLanguageForm> languageForm_;
  std::unique_ptr<TLogoForm> logoForm_;
  std::unique_ptr<TInstallationWelcomeForm> welcomeForm_;
  std::unique_ptr<TLicenseForm> licenseForm_;
  std::unique_ptr<TFolderForm> folderForm_;
  std::unique_ptr<TProgressForm> progressForm_;
};

// The names of the tools ended at start, in order.
inline constexpr const char* kToolsEndedAtStart[] = {"NQ_Fendra.exe", "Fendra_editor.exe",
                                                      "Fendra_Converter.exe"};

}  // namespace nq::installer
