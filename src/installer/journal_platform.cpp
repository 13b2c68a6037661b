/*
 * Wraps the real platform's dialogs, registry, shell and environment so that each system change is
 * logged, and the install journal is told of what the change touches (KeepValue, KeepFile,
 * KeepAttributes, KeyCreated) so that a failed run can undo it. Files that a change creates also
 * go into the install record. Each wrapper follows one order: tell the journal first, then call
 * the inner service, then log the outcome and, on success, record the result. Message boxes check
 * the command line on every call; when boxes are suppressed, the question is logged with a fixed
 * answer instead of being shown.
 */
#include "installer/journal_platform.h"

#include "os/os.h"

namespace nq::installer {
namespace {

// This builds the prefix for log lines. Any root other than LocalMachine is written as
// HKEY_CURRENT_USER, and the trailing backslash lets the key path follow directly.
std::string RootName(RegistryRoot root) {
  return root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\";
}

// Flattens text for one log line by dropping "\r" and turning "\n" into a space, so "A\r\nB"
// becomes "A B" and a multi-line box text stays on a single line of the log.
std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\r') continue;
    line.push_back(c == '\n' ? ' ' : c);
  }
  return line;
}

}  // namespace

// Members are initialized in declaration order, so boxes_, registry_, shell_ and env_ exist before
// bundle_ binds them. App, windows, timers, transitions and system are passed through from the
// inner platform unwrapped.
JournalPlatform::JournalPlatform(Platform& inner, const CommandLine& options, InstallLog& log,
                                 InstallRecord& record, InstallJournal& journal)
    : boxes_(inner.dialogs, options, log),
      registry_(inner.registry, log, journal),
      shell_(inner.shell, log, record, journal),
      env_(inner.env, log, record, journal),
      bundle_{inner.app,  inner.windows, inner.timers, inner.transitions, boxes_,
              shell_,     inner.system,  registry_,    env_} {}

// When boxes are suppressed, the error is only logged, marked as acknowledged. Otherwise it is
// logged first and then shown.
void JournalPlatform::Boxes::ShowError(std::string_view text) {
  if (options_.BoxesSuppressed()) {
    log_.Line("Error box (not shown, OK): " + OneLine(text));
    return;
  }
  log_.Line("Error box: " + OneLine(text));
  inner_.ShowError(text);
}

// A suppressed question is answered No, so a step that needs a Yes does not happen in an
// unattended run. A question that is shown is logged only after the user answers, with the answer
// appended.
bool JournalPlatform::Boxes::Confirm(std::string_view text) {
  if (options_.BoxesSuppressed()) {
    log_.Line("Question (not shown, answered No): " + OneLine(text));
    return false;
  }
  const bool yes = inner_.Confirm(text);
  log_.Line("Question: " + OneLine(text) + (yes ? " - Yes" : " - No"));
  return yes;
}

// Unattended, a volume that cannot be read is not waited for: Cancel, never an endless Retry.
bool JournalPlatform::Boxes::RetryCancel(std::string_view text) {
  if (options_.BoxesSuppressed()) {
    log_.Line("Question (not shown, answered Cancel): " + OneLine(text));
    return false;
  }
  const bool retry = inner_.RetryCancel(text);
  log_.Line("Question: " + OneLine(text) + (retry ? " - Retry" : " - Cancel"));
  return retry;
}

// Information boxes are not logged in either case; when suppressed they are simply dropped.
void JournalPlatform::Boxes::ShowInformation(std::string_view text) {
  if (options_.BoxesSuppressed()) return;
  inner_.ShowInformation(text);
}

// The key's existence is checked before creating it, so the journal hears of KeyCreated only for a
// key this call brought into being. An undo then cannot take away a key that was already there.
// Only a failure is logged.
bool JournalPlatform::LoggedRegistry::CreateKey(RegistryRoot root, std::string_view key) {
  const bool existed = inner_.KeyExists(root, key);
  const bool ok = inner_.CreateKey(root, key);
  if (ok && !existed) journal_.KeyCreated(root, std::string(key));
  if (!ok) log_.Line("Error: registry key not created: " + RootName(root) + std::string(key));
  return ok;
}

// The journal is told of the value before it is overwritten, and whether or not the write then
// succeeds. The log line is written in both cases, with the value in quotes.
bool JournalPlatform::LoggedRegistry::WriteString(RegistryRoot root, std::string_view key,
                                                  std::string_view name,
                                                  std::string_view value) {
  journal_.KeepValue(root, std::string(key), std::string(name));
  const bool ok = inner_.WriteString(root, key, name, value);
  log_.Line(std::string(ok ? "Registry value: " : "Error: registry value not written: ") +
            RootName(root) + std::string(key) + " " + std::string(name) + " = \"" +
            std::string(value) + "\"");
  return ok;
}

// Same order as WriteString. The number is logged in decimal without quotes, so a value of 1 logs
// as "= 1".
bool JournalPlatform::LoggedRegistry::WriteDword(RegistryRoot root, std::string_view key,
                                                 std::string_view name, std::uint32_t value) {
  journal_.KeepValue(root, std::string(key), std::string(name));
  const bool ok = inner_.WriteDword(root, key, name, value);
  log_.Line(std::string(ok ? "Registry value: " : "Error: registry value not written: ") +
            RootName(root) + std::string(key) + " " + std::string(name) + " = " +
            std::to_string(value));
  return ok;
}

// The journal is told of the link file before it is saved. Only a saved link goes into the install
// record, and its log line names the link's target.
bool JournalPlatform::RecordedShell::SaveShellLink(const ShellLinkSpec& link,
                                                   std::string_view linkFile) {
  journal_.KeepFile(std::string(linkFile));
  const bool ok = inner_.SaveShellLink(link, linkFile);
  if (ok) {
    record_.AddFile(linkFile);
    log_.Line("Link: " + std::string(linkFile) + " -> " + link.target);
  } else {
    log_.Line("Error: link not made: " + std::string(linkFile));
  }
  return ok;
}

std::int32_t JournalPlatform::RecordedShell::SetFolderIconSettings(std::string_view folder,
                                                                   std::string_view iconFile,
                                                                   int iconIndex) {
  // The shell keeps the folder's icon in its desktop.ini; one made now belongs to the product.
  std::string settings(folder);
  // The settings path is built from the folder: "C:\Prog" becomes "C:\Prog\desktop.ini", while
  // "C:\Prog\" gets no second backslash. An empty folder gives just "desktop.ini".
  if (!settings.empty() && settings.back() != '\\') settings += '\\';
  settings += "desktop.ini";
  // Existence is sampled before the shell call, so only a desktop.ini that the call newly creates
  // is added to the record. One that existed before is kept in the journal but stays out of the
  // record.
  const bool existed = os::FileExists(settings);
  journal_.KeepFile(settings);
  // The folder's attributes are handed to the journal along with its desktop.ini, so an undo
  // covers the folder as well as its settings file.
  journal_.KeepAttributes(std::string(folder));
  // A result of 0 is logged as success, and any other value as the shell refusing. The raw result
  // is returned to the caller unchanged.
  const std::int32_t result = inner_.SetFolderIconSettings(folder, iconFile, iconIndex);
  if (!existed && os::FileExists(settings)) record_.AddFile(settings);
  log_.Line("Folder icon: " + std::string(folder) + " -> " + std::string(iconFile) + "," +
            std::to_string(iconIndex) + (result == 0 ? "" : " (the shell refused)"));
  return result;
}

bool JournalPlatform::RecordedEnvironment::WriteProfileString(std::string_view file,
                                                              std::string_view section,
                                                              std::string_view key,
                                                              std::string_view value) {
  // The options file is handed to the journal before the write. On success it joins the record and
  // is logged as "[section] key=value". A failed write is not logged here; only the false return
  // reports it.
  journal_.KeepFile(std::string(file));
  const bool ok = inner_.WriteProfileString(file, section, key, value);
  if (ok) {
    record_.AddFile(file);
    log_.Line("Options file: " + std::string(file) + " [" + std::string(section) + "] " +
              std::string(key) + "=" + std::string(value));
  }
  return ok;
}

}  // namespace nq::installer
