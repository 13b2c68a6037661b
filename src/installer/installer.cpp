/*
 * Drives one installer run: it reads the command line, ends product tools left running, checks
 * admission through the language window, then installs silently, with a preset language, or
 * through the interactive windows. Installer is the event sink of the platform's windows. Click,
 * Change, FormShown, CloseCommand, TimerTick and TransitionFinished route each event by its form
 * to the matching page object and ignore forms whose object does not exist yet. The outcome_ flags
 * set along the way decide ExitCode, which Run logs before returning except when help was shown.
 */
#include "installer/installer.h"

#include "installer/additional_functions.h"
#include "installer/folder_form.h"
#include "installer/language_form.h"
#include "installer/license_form.h"
#include "installer/logo_form.h"
#include "installer/os_checks.h"
#include "installer/system_integration.h"
#include "installer/progress_form.h"
#include "installer/welcome_form.h"

namespace nq::installer {

Installer::Installer(Platform& platform, InstallerSettings settings)
    : base_(platform),
      settings_(std::move(settings)),
      changes_(log_),
      journal_(platform, options_, log_, record_, changes_) {
  // Undo writes of the change journal go straight through the base platform's registry.
  changes_.SetRegistry(base_.registry);
  base_.windows.SetEventSink(*this);
}

Installer::~Installer() = default;

void Installer::Run() {
  Platform& p = platform();
  // Fails on a bad command line or on a log that cannot be opened; both end with the
  // could-not-start exit code.
  if (!ReadCommandLine()) {
    outcome_.badCommandLine = true;
    log_.Line("Exit code: " + std::to_string(ExitCode()));
    return;
  }
  if (options_.help) {
    outcome_.help = true;
    p.dialogs.ShowInformation(kCommandLineHelp);
    return;
  }

  // Only tools started from the product's own folder (the default one, and the one an earlier
  // install registered): a program of the same name elsewhere is not ours to end.
  std::vector<std::string> productFolders{ProgramFilesFolder(p.registry) +
                                          "Nequatra\\Moltravix 3\\"};
  if (const auto earlier = p.registry.ReadString(
          RegistryRoot::LocalMachine,
          std::string(kUninstallKey) + "\\" + std::string(kProductKeyName), "InstallLocation")) {
    // Given a trailing backslash so that it compares like the default folder above; an empty
    // InstallLocation adds nothing.
    if (!earlier->empty()) productFolders.push_back(WithTrailingBackslash(*earlier));
  }
  for (const char* tool : kToolsEndedAtStart) {
    // Only a non-zero result is logged, so tools that were not running leave no line.
    if (TerminateProcessesIn(p.system, tool, productFolders) != 0) {
      log_.Line("Ended: " + std::string(tool));
    }
  }
  p.app.Initialize();

  p.windows.CreateForm(FormId::LanguageForm);
  languageForm_ = std::make_unique<TLanguageForm>(*this);
  // A refusal ends the run with the could-not-start code before the logo window is created.
  if (!languageForm_->FormCreate()) {
    outcome_.refused = true;
    log_.Line("Start refused");
    log_.Line("Exit code: " + std::to_string(ExitCode()));
    return;
  }
  log_.Line("Admission: Windows version \"" + std::string(GetOsName(p.system)) +
            "\" accepted; administrator");

  p.windows.CreateForm(FormId::LogoForm);
  logoForm_ = std::make_unique<TLogoForm>(*this);
  logoForm_->FormCreate();
  // A folder given in options_.dir needs folderForm_ to exist by now; CreatePages is what makes
  // it.
  ApplyOptions();

  // Silent runs skip the windows, a preset language skips only the language window, and otherwise
  // the language window runs the message loop.
  if (options_.AnySilent()) RunSilently();
  else if (options_.language) languageForm_->ApplyLanguage();  // no language window
  else p.app.Run(FormId::LanguageForm);
  // A run that was left before it completed (the user quit) takes back what it changed.
  if (progressForm_) {
    // progressForm_ exists only once CreatePages has run, so a run that never reached the pages
    // skips this.
    progressForm_->Abandon();
    progressForm_->ReleaseTemporaryFiles();
  }
  log_.Line("Exit code: " + std::to_string(ExitCode()));
}

bool Installer::ReadCommandLine() {
  Platform& p = platform();
  std::string error;
  const bool ok = ParseCommandLine(settings_.arguments, options_, error);
  // The log is opened before `ok` is checked, so the command line of a rejected run is still
  // logged when the parse set the log option.
  if (options_.log) {
    const std::string path = options_.logFile.empty() ? DefaultLogPath(TempFolder(p.env))
                                                      : options_.logFile;
    if (!log_.Open(path)) {
      p.dialogs.ShowError("Unable to write to " + path);
      return false;
    }
  }
  std::string line;
  // Joins the arguments with single spaces, e.g. {"a", "b c"} logs "a b c"; arguments that contain
  // spaces are not quoted.
  for (const std::string& a : settings_.arguments) line += (line.empty() ? "" : " ") + a;
  log_.Line("NQ Moltravix 3 Setup, command line: " + line);
  if (!ok) p.dialogs.ShowError(error + "\r\n\r\n" + std::string(kCommandLineHelp));
  return ok;
}

void Installer::ApplyOptions() {
  Windows& w = platform().windows;
  if (options_.language) {
    // Both the combo box and state_ take the index, because the language window that would set
    // them is skipped.
    w.SetItemIndex(ctl::LanguageCombo, *options_.language);
    state_.LanguageIndex = *options_.language;
  }
  if (options_.dir) folderForm_->ApplyChosenFolder(*options_.dir);
  // No icons unchecks all three shortcut boxes and clears the matching state flags so the two
  // agree.
  if (options_.noIcons) {
    for (const ControlId& box : {ctl::FolderDesktop, ctl::FolderStartMenu, ctl::FolderQuickLaunch}) {
      w.SetChecked(box, false);
    }
    state_.DesktopShortcut = state_.StartMenuGroup = state_.QuickLaunchShortcut = false;
  }
}

void Installer::RunSilently() {
  Platform& p = platform();
  languageForm_->ApplyTexts();
  folderForm_->IPhoneButton2Click();  // the progress page, its run armed
  // A very silent run has no window at all; a plain silent run shows the logo window, whose
  // animation FormShown skips.
  if (options_.verySilent) {
    p.app.RunWithoutWindow();
  } else {
    p.windows.ShowModal(FormId::LogoForm);  // no animation: FormShown skips it
  }
}

int Installer::ExitCode() const {
  // Checks run in priority order, starting with could-not-start. A completed run that needs a
  // restart returns the caller's code when one was given (restartNeeded with RestartExitCode 7
  // returns 7) and kExitInstalled otherwise. Failure comes next, then cancel, split by whether
  // installing had started.
  if (outcome_.badCommandLine || outcome_.refused) return kExitCouldNotStart;
  if (outcome_.completed && outcome_.restartNeeded && options_.RestartExitCode) {
    return *options_.RestartExitCode;
  }
  if (outcome_.help || outcome_.completed) return kExitInstalled;
  if (outcome_.failed) return kExitFailed;
  return outcome_.started ? kExitCancelledDuring : kExitCancelledBefore;
}

// Each page window is created in its container before its page object; only the folder page gets a
// FormCreate call.
void Installer::CreatePages() {
  Windows& w = platform().windows;
  w.CreatePage(FormId::InstallationWelcomeForm, ctl::WelcomeContainer);
  welcomeForm_ = std::make_unique<TInstallationWelcomeForm>(*this);
  w.CreatePage(FormId::LicenseForm, ctl::LicenseContainer);
  licenseForm_ = std::make_unique<TLicenseForm>(*this);
  w.CreatePage(FormId::FolderForm, ctl::FolderContainer);
  folderForm_ = std::make_unique<TFolderForm>(*this);
  folderForm_->FormCreate();
  w.CreatePage(FormId::ProgressForm, ctl::ProgressContainer);
  progressForm_ = std::make_unique<TProgressForm>(*this);
}

void Installer::Click(const ControlId& control) {
  switch (control.form) {
    case FormId::LanguageForm:
      if (languageForm_) languageForm_->Click(control.name);
      break;
    // Clicks on the logo window have no handler and are dropped.
    case FormId::LogoForm: break;
    case FormId::InstallationWelcomeForm:
      if (welcomeForm_) welcomeForm_->Click(control.name);
      break;
    case FormId::LicenseForm:
      if (licenseForm_) licenseForm_->Click(control.name);
      break;
    case FormId::FolderForm:
      if (folderForm_) folderForm_->Click(control.name);
      break;
    case FormId::ProgressForm:
      if (progressForm_) progressForm_->Click(control.name);
      break;
  }
}

void Installer::Change(const ControlId& control) {
  if (control == ctl::LanguageCombo && languageForm_) languageForm_->spLanguageComboBoxChange();
}

void Installer::FormShown(FormId form) {
  if (form == FormId::LanguageForm && languageForm_) languageForm_->FormShow();
  // A silent run shows the progress page at once, without the animation.
  if (form == FormId::LogoForm && logoForm_ && !options_.AnySilent()) logoForm_->FormShow();
}

void Installer::CloseCommand(FormId form) {
  switch (form) {
    case FormId::LanguageForm:
      if (languageForm_) languageForm_->FormCloseCommand();
      break;
    case FormId::LogoForm:
      if (logoForm_) logoForm_->FormCloseCommand();
      break;
    // A close request on a page acts like a press of that page's IPhoneButton1; the progress page
    // runs its own FormClose instead.
    case FormId::InstallationWelcomeForm:
      if (welcomeForm_) welcomeForm_->IPhoneButton1Click();
      break;
    case FormId::LicenseForm:
      if (licenseForm_) licenseForm_->IPhoneButton1Click();
      break;
    case FormId::FolderForm:
      if (folderForm_) folderForm_->IPhoneButton1Click();
      break;
    case FormId::ProgressForm:
      if (progressForm_) progressForm_->FormClose();
      break;
  }
}

void Installer::TimerTick(const ControlId& timer) {
  if (timer.form == FormId::LogoForm && logoForm_) logoForm_->TimerTick(timer.name);
  if (timer.form == FormId::ProgressForm && progressForm_) progressForm_->TimerTick(timer.name);
}

void Installer::TransitionFinished(const ControlId& transition) {
  if (transition.form == FormId::LogoForm && logoForm_) {
    logoForm_->TransitionFinished(transition.name);
  }
}

}  // namespace nq::installer
