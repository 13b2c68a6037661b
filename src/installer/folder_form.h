// The destination-folder page: the folder defaults, the browse rule, the three shortcut
// choices, Install (starts the run), Back, Cancel (asks, then ends without a pause).
#pragma once

#include <string>
#include <string_view>

namespace nq::installer {

class Installer;

// The two folder values for a folder the user chose in the browse dialog.
struct ChosenFolders {
  std::string destination;  // ends with "Moltravix 3\"
  std::string extraction;   // its parent, ends with "\"
};
// A drive root ("D:\") gets "Moltravix 3\" joined directly; any other folder ("D:\Apps",
// "D:\X") gets "\Moltravix 3\".
ChosenFolders FoldersForChoice(std::string_view chosen);
std::string TrimSpaces(std::string_view s);

class TFolderForm {
 public:
  explicit TFolderForm(Installer& installer) : installer_(installer) {}

  void FormCreate();           // defaults below the Program Files folder
  void Button1Click();         // Browse
  void IPhoneButton2Click();   // Install
  void IPhoneButton3Click();   // Back
  void IPhoneButton1Click();   // Cancel
  void CheckBoxClick(std::string_view checkBox);
  void Click(std::string_view control);

  void SetBrowsePrompt(std::string_view prompt) { browsePrompt_ = prompt; }
  // Takes a folder as the browse dialog returns it (Browse, or /DIR on the command line).
  void ApplyChosenFolder(std::string_view chosen);
  const std::string& BrowsePrompt() const { return browsePrompt_; }

 private:
  void SetFolders(std::string destination, std::string extraction);

  Installer& installer_;
  std::string browsePrompt_ = "Выберите папку";
  std::string lastChosen_;  // preselected when the dialog opens again
};

}  // namespace nq::installer
