// The welcome page: Next (loads the licence of the chosen language), Description (writes the
// stored description next to the program and opens it), Cancel (asks, then ends).
#pragma once

#include <string_view>

#include "installer/form_ids.h"
#include "storage/file_storage.h"

namespace nq::installer {

class Installer;

class TInstallationWelcomeForm : public storage::TObject {
 public:
  explicit TInstallationWelcomeForm(Installer& installer);

  void IPhoneButton2Click();  // Next
  void IPhoneButton3Click();  // Description
  void IPhoneButton1Click();  // Cancel
  void Click(std::string_view control);

  storage::TFileStorage FileStorage1;  // holds "Description.txt"

 private:
  Installer& installer_;
};

// Closing the welcome or licence page: asks; on Yes hides the page, pauses, ends.
void ClosePageWithPause(Installer& installer, FormId page);
// Loads a window's stored-file component from its form data (absent data leaves it empty).
void LoadFormStorage(Installer& installer, FormId form, std::string_view component,
                     storage::TFileStorage& storage);

}  // namespace nq::installer
