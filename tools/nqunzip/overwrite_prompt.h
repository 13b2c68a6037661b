// unzip's question before an existing file is replaced, asked on standard error and answered
// on standard input (a terminal or not, as unzip does):
//   replace NAME? [y]es, [n]o, [A]ll, [N]one, [r]ename:
// End of input answers "[N]one" (and the run ends with a warning).
#pragma once

#include <string>

namespace nq::tools {

class OverwritePrompt {
 public:
  enum class Answer { Replace, Skip, Rename };
  // name: the path as shown; newName receives the new name for Rename.
  Answer Ask(const std::string& name, std::string& newName);
  bool SawEndOfInput() const { return endOfInput_; }
  // Standard input holds the archive: no answer can be read from it, so it is taken as its end.
  void InputHoldsArchive() { noInput_ = true; }

 private:
  bool all_ = false;
  bool none_ = false;
  bool endOfInput_ = false;
  bool noInput_ = false;
};

}  // namespace nq::tools
