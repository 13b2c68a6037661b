/*
 * Drives the destination-folder page. FormCreate sets default folders below Program Files and
 * copies the check boxes into SetupState. A folder from Browse or /DIR passes through
 * ApplyChosenFolder and FoldersForChoice to SetFolders, which updates the controls and SetupState
 * together. Click routes a control name to its handler: Install and Back swap the wizard's page
 * containers, and Cancel ends the run only after ConfirmQuit agrees.
 */
#include "installer/folder_form.h"

#include "installer/additional_functions.h"
#include "installer/form_layout.h"
#include "installer/installer.h"
#include "installer/system_integration.h"

namespace nq::installer {

std::string TrimSpaces(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

// "D:\" (three characters) already ends with a separator, so the fixed subfolder is joined
// directly and the root itself is the extraction folder. "D:\Apps" (seven) first gets a backslash,
// giving extraction "D:\Apps\".
ChosenFolders FoldersForChoice(std::string_view chosen) {
  const std::string s(chosen);
  // A one-letter folder under a drive root ("D:\X", four characters) is a folder too.
  const bool isFolder = s.size() > 4 || (s.size() == 4 && s.back() != '\\');
  if (isFolder) return {s + "\\Moltravix 3\\", s + "\\"};
  return {s + "Moltravix 3\\", s};
}

void TFolderForm::FormCreate() {
  const std::string programFiles = ProgramFilesFolder(installer_.platform().registry);
  SetFolders(programFiles + "Nequatra\\Moltravix 3\\", programFiles + "Nequatra\\");
  Windows& w = installer_.platform().windows;
  SetupState& state = installer_.state();
  // The table creates all three boxes checked; reading them here puts SetupState in step before
  // any click.
  state.DesktopShortcut = w.Checked(ctl::FolderDesktop);
  state.StartMenuGroup = w.Checked(ctl::FolderStartMenu);
  state.QuickLaunchShortcut = w.Checked(ctl::FolderQuickLaunch);
}

void TFolderForm::SetFolders(std::string destination, std::string extraction) {
  Windows& w = installer_.platform().windows;
  // The controls are set before the strings are moved into SetupState, since after the moves the
  // parameters no longer hold the folders.
  w.SetText(ctl::FolderEdit, destination);
  w.SetText(ctl::FolderExtractionLabel, extraction);
  installer_.state().DestinationFolder = std::move(destination);
  installer_.state().ExtractionFolder = std::move(extraction);
}

void TFolderForm::Button1Click() {
  const std::optional<std::string> chosen = installer_.platform().dialogs.BrowseForFolder(
      FormId::FolderForm, browsePrompt_, lastChosen_);
  // nullopt means the dialog returned no folder, and the page keeps its values.
  if (!chosen) return;
  ApplyChosenFolder(*chosen);
}

void TFolderForm::ApplyChosenFolder(std::string_view chosen) {
  const std::string s = TrimSpaces(chosen);
  lastChosen_ = s;
  ChosenFolders folders = FoldersForChoice(s);
  SetFolders(std::move(folders.destination), std::move(folders.extraction));
}

void TFolderForm::IPhoneButton2Click() {
  Platform& p = installer_.platform();
  p.windows.SetVisible(ctl::FolderContainer, false);
  p.windows.SetVisible(ctl::ProgressContainer, true);
  const ControlSpec* sysTimer = FindControlSpec(ctl::ProgressSysTimer);
  // Uses the SysTimer row's interval (100 in the table), with 100 as well when the row is not
  // found.
  p.timers.SetTimer(ctl::ProgressSysTimer,
                    sysTimer != nullptr ? static_cast<std::uint32_t>(sysTimer->interval) : 100,
                    true);
}

void TFolderForm::IPhoneButton3Click() {
  Windows& w = installer_.platform().windows;
  w.SetVisible(ctl::FolderContainer, false);
  w.SetVisible(ctl::LicenseContainer, true);
}

void TFolderForm::IPhoneButton1Click() {
  Platform& p = installer_.platform();
  if (ConfirmQuit(p.dialogs, installer_.state())) RequestEnd(p.app);
}

void TFolderForm::CheckBoxClick(std::string_view checkBox) {
  Windows& w = installer_.platform().windows;
  SetupState& state = installer_.state();
  // Only the control name is compared; a name matching no box changes nothing.
  if (checkBox == ctl::FolderDesktop.name) state.DesktopShortcut = w.Checked(ctl::FolderDesktop);
  if (checkBox == ctl::FolderStartMenu.name) {
    state.StartMenuGroup = w.Checked(ctl::FolderStartMenu);
  }
  if (checkBox == ctl::FolderQuickLaunch.name) {
    state.QuickLaunchShortcut = w.Checked(ctl::FolderQuickLaunch);
  }
}

void TFolderForm::Click(std::string_view control) {
  if (control == ctl::FolderBrowse.name) Button1Click();
  else if (control == ctl::FolderInstall.name) IPhoneButton2Click();
  else if (control == ctl::FolderBack.name) IPhoneButton3Click();
  else if (control == ctl::FolderCancel.name) IPhoneButton1Click();
  else CheckBoxClick(control);
}

}  // namespace nq::installer
