// The licence page: Accept (on to the folder page), Back, Cancel (asks, then ends).
#pragma once

#include <string_view>

namespace nq::installer {

class Installer;

class TLicenseForm {
 public:
  explicit TLicenseForm(Installer& installer) : installer_(installer) {}

  void IPhoneButton2Click();  // Accept
  void IPhoneButton3Click();  // Back
  void IPhoneButton1Click();  // Cancel
  void Click(std::string_view control);

 private:
  Installer& installer_;
};

}  // namespace nq::installer
