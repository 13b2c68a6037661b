// The platform as the installer logic sees it once the command line is known: the real one,
// with the message boxes answered by /SUPPRESSMSGBOXES, and every change to the system (links,
// registry values, the options file) written to the install log and, for files, to the install
// record, and kept in the install journal so that a failed run can undo it. The integration
// routines stay unaware of all three.
#pragma once

#include "installer/command_line.h"
#include "installer/install_journal.h"
#include "installer/install_log.h"
#include "installer/install_record.h"
#include "installer/platform.h"

namespace nq::installer {

// Owns the four wrappers and a Platform bundle that refers to them. Because the bundle is filled
// from this object's own members, copying is deleted. The object must not outlive the inner
// platform, command line, log, record and journal it refers to.
class JournalPlatform {
 public:
  JournalPlatform(Platform& inner, const CommandLine& options, InstallLog& log,
                  InstallRecord& record, InstallJournal& journal);
  JournalPlatform(const JournalPlatform&) = delete;
  JournalPlatform& operator=(const JournalPlatform&) = delete;

  // The returned bundle's dialogs, registry, shell and env are the wrappers below. Its other
  // services are the inner platform's own.
  Platform& platform() { return bundle_; }

 private:
  // Suppression is read from the command line on each call rather than captured at construction.
  // Folder browsing passes straight through and is never suppressed or logged.
  class Boxes final : public Dialogs {
   public:
    Boxes(Dialogs& inner, const CommandLine& options, InstallLog& log)
        : inner_(inner), options_(options), log_(log) {}
    void ShowError(std::string_view text) override;
    bool Confirm(std::string_view text) override;
    std::optional<std::string> BrowseForFolder(FormId owner, std::string_view prompt,
                                               std::string_view initial) override {
      return inner_.BrowseForFolder(owner, prompt, initial);
    }
    void ShowInformation(std::string_view text) override;
    bool RetryCancel(std::string_view text) override;

   private:
    // These three references are borrowed; the wrapper owns none of them.
    Dialogs& inner_;
    const CommandLine& options_;
    InstallLog& log_;
  };

  // Only the three writes (CreateKey, WriteString, WriteDword) are logged and journaled. Reads,
  // existence checks and both deletions go straight to the inner registry, so a deletion made
  // through this wrapper is neither logged nor kept for undo.
  class LoggedRegistry final : public Registry {
   public:
    LoggedRegistry(Registry& inner, InstallLog& log, InstallJournal& journal)
        : inner_(inner), log_(log), journal_(journal) {}
    std::optional<std::string> ReadString(RegistryRoot root, std::string_view key,
                                          std::string_view name) override {
      return inner_.ReadString(root, key, name);
    }
    bool CreateKey(RegistryRoot root, std::string_view key) override;
    bool WriteString(RegistryRoot root, std::string_view key, std::string_view name,
                     std::string_view value) override;
    bool WriteDword(RegistryRoot root, std::string_view key, std::string_view name,
                    std::uint32_t value) override;
    bool KeyExists(RegistryRoot root, std::string_view key) override {
      return inner_.KeyExists(root, key);
    }
    std::optional<std::uint32_t> ReadDword(RegistryRoot root, std::string_view key,
                                           std::string_view name) override {
      return inner_.ReadDword(root, key, name);
    }
    bool DeleteValue(RegistryRoot root, std::string_view key, std::string_view name) override {
      return inner_.DeleteValue(root, key, name);
    }
    bool DeleteKey(RegistryRoot root, std::string_view key) override {
      return inner_.DeleteKey(root, key);
    }

   private:
    Registry& inner_;
    InstallLog& log_;
    InstallJournal& journal_;
  };

  // Only saving a link and setting a folder icon are recorded. Opening a file, looking up a
  // special folder and broadcasting a setting change are forwarded untouched.
  class RecordedShell final : public Shell {
   public:
    RecordedShell(Shell& inner, InstallLog& log, InstallRecord& record, InstallJournal& journal)
        : inner_(inner), log_(log), record_(record), journal_(journal) {}
    void Open(std::string_view file, std::string_view parameters, std::string_view directory,
              ShowMode mode) override {
      inner_.Open(file, parameters, directory, mode);
    }
    std::optional<std::string> SpecialFolderPath(SpecialFolder folder, FormId owner) override {
      return inner_.SpecialFolderPath(folder, owner);
    }
    bool SaveShellLink(const ShellLinkSpec& link, std::string_view linkFile) override;
    std::int32_t SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                       int iconIndex) override;
    void BroadcastSettingChange(std::string_view section) override {
      inner_.BroadcastSettingChange(section);
    }

   private:
    Shell& inner_;
    InstallLog& log_;
    InstallRecord& record_;
    InstallJournal& journal_;
  };

  // Of the environment's calls, only the profile-file write changes the system and is recorded.
  // Resource loads, stored form data, paths, private folders and free-space queries are forwarded
  // unchanged.
  class RecordedEnvironment final : public Environment {
   public:
    RecordedEnvironment(Environment& inner, InstallLog& log, InstallRecord& record,
                        InstallJournal& journal)
        : inner_(inner), log_(log), record_(record), journal_(journal) {}
    bool WriteProfileString(std::string_view file, std::string_view section,
                            std::string_view key, std::string_view value) override;
    std::optional<std::vector<std::uint8_t>> LoadRcData(std::string_view name) override {
      return inner_.LoadRcData(name);
    }
    std::optional<std::vector<std::uint8_t>> FormStoredData(FormId form,
                                                            std::string_view component) override {
      return inner_.FormStoredData(form, component);
    }
    std::string TempPath() override { return inner_.TempPath(); }
    std::string ExecutableFolder() override { return inner_.ExecutableFolder(); }
    std::unique_ptr<PrivateFolder> CreatePrivateFolder(std::string_view parent) override {
      return inner_.CreatePrivateFolder(parent);
    }
    std::optional<std::uint64_t> FreeDiskSpace(std::string_view path) override {
      return inner_.FreeDiskSpace(path);
    }

   private:
    Environment& inner_;
    InstallLog& log_;
    InstallRecord& record_;
    InstallJournal& journal_;
  };

  // The four wrappers are declared before bundle_, so they are constructed before bundle_ binds
  // them and destroyed after it.
  Boxes boxes_;
  LoggedRegistry registry_;
  RecordedShell shell_;
  RecordedEnvironment env_;
  Platform bundle_;
};

}  // namespace nq::installer
