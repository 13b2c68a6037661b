// The language window (main window): admission checks at creation, the language choice, and
// ApplyLanguage, which writes every text of the wizard and shows it.
#pragma once

#include <string_view>

namespace nq::installer {

class Installer;

class TLanguageForm {
 public:
  explicit TLanguageForm(Installer& installer) : installer_(installer) {}

  // Creation: application title, the OS name into Label2, then the two admission checks.
  // False when the program was refused (the error box has been shown and the end requested).
  bool FormCreate();
  void FormShow();
  void spLanguageComboBoxChange();
  void IPhoneButton2Click();  // OK
  void IPhoneButton1Click();  // Cancel
  void FormCloseCommand();    // close box: same as Cancel
  void ApplyLanguage();
  // Writes the chosen language's texts (the first part of ApplyLanguage); silent runs use it.
  void ApplyTexts();

  void Click(std::string_view control);

 private:
  void CloseMainWindow();
  Installer& installer_;
};

}  // namespace nq::installer
