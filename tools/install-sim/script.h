// The simulated user's actions: parsing a script line, the named controls and windows a script
// may use, and the ordinary user's path through the wizard.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "installer/sim/sim_platform.h"

namespace nq::install_sim {

// One action per line: "language ru|en", "click NAME", "close WINDOW", "answer yes|no|ok",
// "browse PATH", "browse-cancel", "wait MS"; "#" starts a comment. NAME is a short name such as
// "welcome.next" or "folder.desktop", or Form.Control ("FolderForm.CheckBox1").
// Returns nullopt with `error` set for a line it cannot read; an empty line gives no action.
std::optional<std::vector<installer::sim::UserAction>> ParseScriptLine(const std::string& line,
                                                             std::string& error);
std::optional<std::vector<installer::sim::UserAction>> ParseScript(const std::string& text,
                                                        std::string& error);

struct UserChoices {
  int language = 1;
  std::optional<std::string> browse;  // a path to choose
  bool browseCancel = false;
  bool noDesktop = false, noStartMenu = false, noQuickLaunch = false;
  bool description = false;
  std::string cancelAt;  // "", language, animation, welcome, licence, folder
  bool noLanguageWindow = false;  // /LANG= on the installer's command line
};
// The ordinary user: language, wait for the welcome page, Next, Accept, Install, wait, Exit -
// with the choices made on the way.
std::vector<installer::sim::UserAction> OrdinaryUser(const UserChoices& choices);

}  // namespace nq::install_sim
