/*
 * Handles the welcome page's three buttons, and provides the page-closing and stored-file loading
 * that other pages can share. The constructor fills FileStorage1 from the form's stored data, and
 * Click maps a control name to one button handler. Next swaps to the licence page, Description
 * writes the stored text next to the program and opens it, and Cancel goes through
 * ClosePageWithPause.
 */
#include "installer/welcome_form.h"

#include "installer/additional_functions.h"
#include "installer/installer.h"
#include "installer/language_texts.h"
#include "storage/stored_data_frame.h"

namespace nq::installer {

TInstallationWelcomeForm::TInstallationWelcomeForm(Installer& installer)
    : FileStorage1(this), installer_(installer) {
  LoadFormStorage(installer, FormId::InstallationWelcomeForm, "FileStorage1", FileStorage1);
}

void TInstallationWelcomeForm::IPhoneButton2Click() {
  Platform& p = installer_.platform();
  // The Russian licence is picked only when the language index equals kRussian; any other index
  // gets the English one.
  LoadLicenseText(p, installer_.state().LanguageIndex == kRussian ? "RU_LIS" : "EN_LIS");
  p.windows.SetVisible(ctl::WelcomeContainer, false);
  p.windows.SetVisible(ctl::LicenseContainer, true);
}

void TInstallationWelcomeForm::IPhoneButton3Click() {
  Platform& p = installer_.platform();
  const std::string path = p.env.ExecutableFolder() + "Description.txt";
  // The file is opened from the program's folder afterwards even if extraction did not succeed.
  FileStorage1.ExtractFile("Description.txt", path);  // outcome not looked at
  p.shell.Open(path, "", "", ShowMode::Normal);
}

void TInstallationWelcomeForm::IPhoneButton1Click() {
  ClosePageWithPause(installer_, FormId::InstallationWelcomeForm);
}

void TInstallationWelcomeForm::Click(std::string_view control) {
  // A name matching none of the three controls is ignored.
  if (control == ctl::WelcomeNext.name) IPhoneButton2Click();
  else if (control == ctl::WelcomeDescription.name) IPhoneButton3Click();
  else if (control == ctl::WelcomeCancel.name) IPhoneButton1Click();
}

void ClosePageWithPause(Installer& installer, FormId page) {
  Platform& p = installer.platform();
  // Answering No returns at once and leaves the page shown.
  if (!ConfirmQuit(p.dialogs, installer.state())) return;
  p.windows.Hide(page);
  PauseWithMessages(p.system, 200);
  RequestEnd(p.app);
}

void LoadFormStorage(Installer& installer, FormId form, std::string_view component,
                     storage::TFileStorage& storage) {
  const std::optional<std::vector<std::uint8_t>> data =
      installer.platform().env.FormStoredData(form, component);
  if (!data) return;
  std::span<const std::uint8_t> container;
  // Data that is not framed is dropped whole and the storage is left as it was. Loaded is called
  // only after ReadStoredData.
  if (storage::UnframeStoredData(*data, container) != storage::FrameKind::Framed) return;
  storage.ReadStoredData(container);
  storage.Loaded();
}

}  // namespace nq::installer
