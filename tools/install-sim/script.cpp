/*
 * Turns script text into the user actions that the simulated installer consumes, one line at a
 * time. A control is named either by a short name from the table or as Form.Control, resolved
 * through the installer's control specs; a window is named by its short name or the installer's
 * form name. OrdinaryUser writes script lines from the command-line choices and parses them with
 * the same parser, so scripted and default runs share one vocabulary.
 */
#include "script.h"

#include <sstream>

namespace nq::install_sim {
namespace {

using installer::ControlId;
using installer::FormId;
using installer::sim::UserAction;
namespace ctl = installer::ctl;

struct NamedControl {
  const char* name;
  ControlId control;
};

constexpr NamedControl kControls[] = {
    {"language.ok", ctl::LanguageOk},
    {"language.cancel", ctl::LanguageCancel},
    {"welcome.next", ctl::WelcomeNext},
    {"welcome.description", ctl::WelcomeDescription},
    {"welcome.cancel", ctl::WelcomeCancel},
    {"licence.accept", ctl::LicenseAccept},
    {"licence.back", ctl::LicenseBack},
    {"licence.cancel", ctl::LicenseCancel},
    {"folder.browse", ctl::FolderBrowse},
    {"folder.install", ctl::FolderInstall},
    {"folder.back", ctl::FolderBack},
    {"folder.cancel", ctl::FolderCancel},
    {"folder.desktop", ctl::FolderDesktop},
    {"folder.startmenu", ctl::FolderStartMenu},
    {"folder.quicklaunch", ctl::FolderQuickLaunch},
    {"progress.exit", ctl::ProgressExit},
    {"progress.launch", ctl::ProgressLaunch},
};

struct NamedForm {
  const char* name;
  FormId form;
};

// "wizard" is the logo window, which the animation step closes.
constexpr NamedForm kForms[] = {
    {"language", FormId::LanguageForm}, {"wizard", FormId::LogoForm},
    {"welcome", FormId::InstallationWelcomeForm}, {"licence", FormId::LicenseForm},
    {"folder", FormId::FolderForm}, {"progress", FormId::ProgressForm},
};

std::optional<FormId> FindForm(const std::string& name) {
  for (const NamedForm& f : kForms) {
    if (name == f.name || name == installer::FormName(f.form)) return f.form;
  }
  return std::nullopt;
}

// An exact short name wins. Otherwise the text splits at its first dot: the form part may be a
// short or installer form name, and the rest must equal a control id name of that form.
// "welcome.next" is found in the table, while "welcome.X" is looked up among
// InstallationWelcomeForm's specs.
std::optional<ControlId> FindControl(const std::string& name) {
  for (const NamedControl& c : kControls) {
    if (name == c.name) return c.control;
  }
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::optional<FormId> form = FindForm(name.substr(0, dot));
  if (!form) return std::nullopt;
  for (const installer::ControlSpec& spec : installer::ControlSpecsOf(*form)) {
    if (spec.id.name == name.substr(dot + 1)) return spec.id;
  }
  return std::nullopt;
}

UserAction Make(UserAction::Kind kind, const std::string& source) {
  UserAction a;
  a.kind = kind;
  a.source = source;
  return a;
}

UserAction Click(const ControlId& control, const std::string& source) {
  UserAction a = Make(UserAction::Kind::Click, source);
  a.control = control;
  return a;
}

}  // namespace

// Everything from the first '#' onward is dropped, and trailing spaces, tabs and CR are trimmed. A
// blank or comment-only line yields an empty list, not an error. The trimmed line becomes each
// action's source.
std::optional<std::vector<UserAction>> ParseScriptLine(const std::string& raw, std::string& error) {
  std::string line = raw.substr(0, raw.find('#'));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) {
    line.pop_back();
  }
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::string rest;
  std::getline(in, rest);
  const std::size_t first = rest.find_first_not_of(" \t");
  // Only leading blanks are removed from the argument, so "browse C:\My Apps" keeps its inner
  // space.
  rest = first == std::string::npos ? std::string() : rest.substr(first);

  std::vector<UserAction> out;
  if (verb.empty()) return out;
  if (verb == "language" && (rest == "ru" || rest == "en")) {
    UserAction a = Make(UserAction::Kind::SelectLanguage, line);
    a.value = rest == "ru" ? 0 : 1;
    out.push_back(a);
  } else if (verb == "click") {
    const std::optional<ControlId> c = FindControl(rest);
    if (!c) {
      error = "unknown control \"" + rest + "\"";
      return std::nullopt;
    }
    out.push_back(Click(*c, line));
  } else if (verb == "close") {
    const std::optional<FormId> f = FindForm(rest);
    if (!f) {
      error = "unknown window \"" + rest + "\"";
      return std::nullopt;
    }
    UserAction a = Make(UserAction::Kind::Close, line);
    a.form = *f;
    out.push_back(a);
  } else if (verb == "answer" && (rest == "yes" || rest == "no" || rest == "ok")) {
    UserAction a = Make(UserAction::Kind::Answer, line);
    a.text = rest;
    out.push_back(a);
  } else if (verb == "browse" && !rest.empty()) {
    UserAction a = Make(UserAction::Kind::Browse, line);
    a.text = rest;
    out.push_back(a);
  } else if (verb == "browse-cancel" && rest.empty()) {
    UserAction a = Make(UserAction::Kind::Browse, line);
    a.cancel = true;
    out.push_back(a);
  } else if (verb == "wait" && !rest.empty() &&
             rest.find_first_not_of("0123456789") == std::string::npos && rest.size() <= 9) {
    UserAction a = Make(UserAction::Kind::Wait, line);
    a.value = std::stoi(rest);
    out.push_back(a);
  } else {
    error = "cannot read \"" + line + "\"";
    return std::nullopt;
  }
  return out;
}

// Stops at the first bad line and prefixes its error with the line's 1-based number. Without a
// trailing newline, the last line is still read.
std::optional<std::vector<UserAction>> ParseScript(const std::string& text, std::string& error) {
  std::vector<UserAction> all;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::optional<std::vector<UserAction>> actions = ParseScriptLine(line, error);
    if (!actions) {
      error = "line " + std::to_string(number) + ": " + error;
      return std::nullopt;
    }
    all.insert(all.end(), actions->begin(), actions->end());
  }
  return all;
}

// Each cancel line is placed just before that step's forward click, so the user cancels at that
// point. The later lines stay queued, and the run outcome decides what happens after the cancel.
std::vector<UserAction> OrdinaryUser(const UserChoices& choices) {
  std::vector<std::string> lines;
  auto cancelAt = [&](const char* where, const char* line) {
    if (choices.cancelAt == where) lines.emplace_back(line);
  };
  if (!choices.noLanguageWindow) {
    lines.emplace_back(choices.language == 0 ? "language ru" : "language en");
    cancelAt("language", "click language.cancel");
    lines.emplace_back("click language.ok");
  }
  // Cancelling during the animation means closing the logo window, not clicking a control.
  cancelAt("animation", "close wizard");
  if (choices.description) lines.emplace_back("click welcome.description");
  cancelAt("welcome", "click welcome.cancel");
  lines.emplace_back("click welcome.next");
  cancelAt("licence", "click licence.cancel");
  lines.emplace_back("click licence.accept");
  if (choices.browse || choices.browseCancel) {
    lines.emplace_back("click folder.browse");
    lines.emplace_back(choices.browse ? "browse " + *choices.browse : "browse-cancel");
  }
  if (choices.noDesktop) lines.emplace_back("click folder.desktop");
  if (choices.noStartMenu) lines.emplace_back("click folder.startmenu");
  if (choices.noQuickLaunch) lines.emplace_back("click folder.quicklaunch");
  cancelAt("folder", "click folder.cancel");
  lines.emplace_back("click folder.install");
  lines.emplace_back("click progress.exit");

  std::vector<UserAction> actions;
  std::string error;
  // Lines that fail to parse are skipped without reporting an error.
  for (const std::string& l : lines) {
    if (auto parsed = ParseScriptLine(l, error)) actions.insert(actions.end(), parsed->begin(), parsed->end());
  }
  return actions;
}

}  // namespace nq::install_sim
