#include "installer/installer.h"

#include "installer/additional_functions.h"
#include "installer/folder_form.h"
#include "installer/language_form.h"
#include "installer/license_form.h"
#include "installer/logo_form.h"
#include "installer/progress_form.h"
#include "installer/welcome_form.h"

namespace nq::installer {

Installer::Installer(Platform& platform, InstallerSettings settings)
    : platform_(platform), settings_(std::move(settings)) {
  platform_.windows.SetEventSink(*this);
}

Installer::~Installer() = default;

void Installer::Run() {
  for (const char* tool : kToolsEndedAtStart) TerminateProcessesNamed(platform_.system, tool);
  platform_.app.Initialize();

  platform_.windows.CreateForm(FormId::LanguageForm);
  languageForm_ = std::make_unique<TLanguageForm>(*this);
  if (!languageForm_->FormCreate()) {
    outcome_.refused = true;
    return;
  }

  platform_.windows.CreateForm(FormId::LogoForm);
  logoForm_ = std::make_unique<TLogoForm>(*this);
  logoForm_->FormCreate();

  platform_.app.Run(FormId::LanguageForm);
}

void Installer::CreatePages() {
  Windows& w = platform_.windows;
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
  if (form == FormId::LogoForm && logoForm_) logoForm_->FormShow();
}

void Installer::CloseCommand(FormId form) {
  switch (form) {
    case FormId::LanguageForm:
      if (languageForm_) languageForm_->FormCloseCommand();
      break;
    case FormId::LogoForm:
      if (logoForm_) logoForm_->FormCloseCommand();
      break;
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
