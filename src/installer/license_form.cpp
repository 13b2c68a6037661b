/*
 * Handles the license page's buttons. Accept and Back swap which page container is visible, and
 * Cancel goes through ClosePageWithPause for the license window. Click maps a control name to its
 * handler and ignores all other names.
 */
#include "installer/license_form.h"

#include "installer/installer.h"
#include "installer/welcome_form.h"

namespace nq::installer {

void TLicenseForm::IPhoneButton2Click() {
  Windows& w = installer_.platform().windows;
  // Accepting only moves on to the folder page; nothing about the acceptance is stored here.
  w.SetVisible(ctl::LicenseContainer, false);
  w.SetVisible(ctl::FolderContainer, true);
}

void TLicenseForm::IPhoneButton3Click() {
  Windows& w = installer_.platform().windows;
  w.SetVisible(ctl::LicenseContainer, false);
  w.SetVisible(ctl::WelcomeContainer, true);
}

void TLicenseForm::IPhoneButton1Click() { ClosePageWithPause(installer_, FormId::LicenseForm); }

void TLicenseForm::Click(std::string_view control) {
  if (control == ctl::LicenseAccept.name) IPhoneButton2Click();
  else if (control == ctl::LicenseBack.name) IPhoneButton3Click();
  else if (control == ctl::LicenseCancel.name) IPhoneButton1Click();
}

}  // namespace nq::installer
