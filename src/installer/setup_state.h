// The values that the wizard pages fill in and the install run reads. Each is bound to the
// control that shows it (see the comments); the page logic keeps the two in step.
#pragma once

#include <string>

namespace nq::installer {

struct SetupState {
  int LanguageIndex = 1;          // LanguageForm.spLanguageComboBox item index: 0 ru, 1 en
  std::string DestinationFolder;  // FolderForm.spDirectoryEdit; ends with "\"
  std::string ExtractionFolder;   // FolderForm.DirectoryLabel; the parent of the above
  bool DesktopShortcut = true;      // FolderForm.CheckBox1
  bool StartMenuGroup = true;       // FolderForm.CheckBox2
  bool QuickLaunchShortcut = true;  // FolderForm.CheckBox3
  std::string QuitConfirmation;     // LanguageForm field; at most 255 characters
};

inline constexpr std::size_t kQuitConfirmationMaxChars = 255;

}  // namespace nq::installer
