// The installer's Windows services with the real API: the application object, message boxes
// and the folder browser, the shell, processes and tokens, the registry and the program's own
// resources.
#pragma once

#include <windows.h>

#include "installer/platform.h"
#include "installer/win32/win32_windows.h"

namespace nq::installer::win32 {

// Application lifetime over the shared Win32Windows. It holds only the COM state of the thread
// that called Initialize, and the window and loop work goes through Win32Windows.
class Win32Application final : public installer::Application {
 public:
  explicit Win32Application(Win32Windows& windows) : windows_(windows) {}
  ~Win32Application() override;
  void Initialize() override;
  void SetTitle(std::string_view title) override;
  void Run(installer::FormId mainForm) override;
  void RequestEnd() override;
  bool EndRequested() const override;
  void ProcessMessages() override;
  void RunWithoutWindow() override;

 private:
  // A reference, so the Win32Windows must outlive this object; Win32Platform arranges this by
  // declaring windows_ first.
  Win32Windows& windows_;
  // Set by Initialize; it decides whether the destructor calls CoUninitialize.
  bool com_initialized_ = false;
};

// Message boxes and the folder browser, with their owner windows looked up through the shared
// Win32Windows.
class Win32Dialogs final : public installer::Dialogs {
 public:
  explicit Win32Dialogs(Win32Windows& windows) : windows_(windows) {}
  void ShowError(std::string_view text) override;
  bool Confirm(std::string_view text) override;
  void ShowInformation(std::string_view text) override;
  bool RetryCancel(std::string_view text) override;
  std::optional<std::string> BrowseForFolder(installer::FormId owner, std::string_view prompt,
                                             std::string_view initial) override;

 private:
  Win32Windows& windows_;
};

class Win32Shell final : public installer::Shell {
 public:
  explicit Win32Shell(Win32Windows& windows) : windows_(windows) {}
  void Open(std::string_view file, std::string_view parameters, std::string_view directory,
            installer::ShowMode mode) override;
  std::optional<std::string> SpecialFolderPath(installer::SpecialFolder folder,
                                               installer::FormId owner) override;
  bool SaveShellLink(const installer::ShellLinkSpec& link, std::string_view linkFile) override;
  std::int32_t SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                     int iconIndex) override;
  void BroadcastSettingChange(std::string_view section) override;

 private:
  Win32Windows& windows_;
};

// Holds no state; ProgramsUsing and CloseProgramsUsing each open a fresh Restart Manager session.
class Win32System final : public installer::System {
 public:
  std::optional<std::vector<installer::ProcessEntry>> Processes() override;
  int TerminateProcessById(std::uint32_t processId) override;
  std::optional<installer::OsVersion> Version() override;
  installer::TokenOpenResult OpenThreadToken() override;
  installer::TokenOpenResult OpenProcessToken() override;
  std::uint32_t TickCount() override;
  std::unique_ptr<installer::WaitEvent> CreateWaitEvent() override;
  installer::WaitOutcome WaitForEventOrInput(installer::WaitEvent& event, std::uint32_t timeoutMs) override;
  void DispatchPendingMessages() override;
  std::vector<std::string> ProgramsUsing(const std::vector<std::string>& files) override;
  bool CloseProgramsUsing(const std::vector<std::string>& files) override;
};

// Holds no state; each call opens and closes its own key handle.
class Win32Registry final : public installer::Registry {
 public:
  std::optional<std::string> ReadString(installer::RegistryRoot root, std::string_view key,
                                        std::string_view name) override;
  bool CreateKey(installer::RegistryRoot root, std::string_view key) override;
  bool WriteString(installer::RegistryRoot root, std::string_view key, std::string_view name,
                   std::string_view value) override;
  bool WriteDword(installer::RegistryRoot root, std::string_view key, std::string_view name,
                  std::uint32_t value) override;
  bool KeyExists(installer::RegistryRoot root, std::string_view key) override;
  std::optional<std::uint32_t> ReadDword(installer::RegistryRoot root, std::string_view key,
                                         std::string_view name) override;
  bool DeleteValue(installer::RegistryRoot root, std::string_view key,
                   std::string_view name) override;
  bool DeleteKey(installer::RegistryRoot root, std::string_view key) override;
};

// Holds no state. Each private folder it creates owns its own handles and removes its files and
// itself when destroyed.
class Win32Environment final : public installer::Environment {
 public:
  bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value) override;
  std::optional<std::vector<std::uint8_t>> LoadRcData(std::string_view name) override;
  std::optional<std::vector<std::uint8_t>> FormStoredData(installer::FormId form,
                                                          std::string_view component) override;
  std::string TempPath() override;
  std::string ExecutableFolder() override;
  std::unique_ptr<installer::PrivateFolder> CreatePrivateFolder(std::string_view parent) override;
  std::optional<std::uint64_t> FreeDiskSpace(std::string_view path) override;
};

// Every service of the real platform, built together and handed out as one bundle.
class Win32Platform {
 public:
  // Builds windows_ from the instance first, then the services that take it by reference.
  explicit Win32Platform(HINSTANCE instance);
  // windows_ fills three of the bundle's nine slots, since it serves in three roles.
  installer::Platform Bundle();

 private:
  // Declared first, so it is built before, and destroyed after, the services that hold references
  // to it.
  Win32Windows windows_;
  Win32Application application_;
  Win32Dialogs dialogs_;
  Win32Shell shell_;
  Win32System system_;
  Win32Registry registry_;
  Win32Environment environment_;
};

}  // namespace nq::installer::win32
