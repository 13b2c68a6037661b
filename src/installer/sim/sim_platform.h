// A simulated Windows for the installer: every platform interface of app/platform.h on top of a
// folder tree. Drive letters are folders under a root (ROOT/C/...), the registry is the text
// file ROOT/registry.reg (regedit 5.00 format), shortcuts and desktop.ini are readable text
// files, and time is a virtual clock: timers, transitions and pauses advance it, nothing sleeps.
//
// The user is simulated too: a queue of actions (choose a language, click a control, close a
// window, advance the clock) that the message loop performs when it is idle, and queues of
// answers for message boxes and the folder browser. Everything seen is written to a transcript.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "installer/platform.h"
#include "installer/sim/sim_registry.h"

namespace nq::installer::sim {

using installer::ControlId;
using installer::FormId;

struct SimProcess {
  std::uint32_t pid = 0;
  std::string exeFile;     // a name, or a full path (then also its image path)
  bool terminable = true;  // false: opening it for termination fails
};

struct SimConfig {
  std::string root;  // native folder holding the drives and registry.reg
  std::optional<installer::OsVersion> version = installer::OsVersion{10, 0, 19045, 2, ""};  // nullopt: fails
  bool administrator = true;
  int extraTokenGroups = 8;       // groups besides Administrators and Users
  bool threadToken = false;       // the thread has its own token (else error 1008)
  std::vector<SimProcess> processes;
  bool processListFails = false;
  std::string executableFolder = "C:\\Setup\\";
  std::string tempPath = "C:\\Users\\User\\AppData\\Local\\Temp\\";
  std::map<std::string, std::vector<std::uint8_t>> rcData;  // RCDATA by name
  // Form data of stored-file components, keyed "Form.Component".
  std::map<std::string, std::vector<std::uint8_t>> formData;
  std::uint32_t startTick = 1'000'000;
  // Registry keys (HKLM\... or HKCU\...) below which writes fail.
  std::vector<std::string> readOnlyRegistryKeys;
  // The free bytes every drive reports (nullopt: unknown).
  std::optional<std::uint64_t> freeDiskSpace;
  // Private folders cannot be made in the temporary folder.
  bool privateFolderFails = false;
  // Files held open by programs, as the Restart Manager would list them: path -> program.
  std::map<std::string, std::string> filesInUse;
};

// One step of the simulated user.
struct UserAction {
  enum class Kind {
    SelectLanguage,  // value: 0 or 1
    Click,           // control
    Close,           // form's close command
    Wait,            // value: milliseconds
    Answer,          // text: "yes", "no", "ok" for the next message box
    Browse,          // text: the path the browser returns (cancel when `cancel`)
  };
  Kind kind = Kind::Click;
  ControlId control{};
  FormId form = FormId::LanguageForm;
  int value = 0;
  std::string text;
  bool cancel = false;
  std::string source;  // the script line, for messages
};

class SimPlatform final : public installer::Application,
                          public installer::Windows,
                          public installer::Timers,
                          public installer::Transitions,
                          public installer::Dialogs,
                          public installer::Shell,
                          public installer::System,
                          public installer::Registry,
                          public installer::Environment {
 public:
  explicit SimPlatform(SimConfig config);
  ~SimPlatform() override;

  installer::Platform platform();

  // ---- the simulated user ----
  void QueueAction(UserAction action);
  void SetDefaultConfirmAnswer(bool yes) { defaultConfirm_ = yes; }
  // A stalled script: the next action could never be performed.
  bool Stalled() const { return !stallReason_.empty(); }
  const std::string& StallReason() const { return stallReason_; }

  // ---- what happened ----
  const std::vector<std::string>& Transcript() const { return transcript_; }
  // The virtual time of the first transcript line that begins with `prefix`, if any.
  std::optional<std::uint64_t> TimeOf(std::string_view prefix) const;
  void SetTranscriptSink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  void Note(const std::string& line);
  std::vector<std::string> MessageBoxes() const { return boxes_; }  // "error: text" ...
  const std::vector<int>& GaugeValues() const { return gaugeValues_; }
  std::uint64_t Now() const { return now_; }  // virtual milliseconds since start
  bool FormVisible(FormId form) const;
  std::string ControlText(const ControlId& control) const;
  bool ControlEnabled(const ControlId& control) const;
  bool ControlVisible(const ControlId& control) const;
  // Whether the user could click the control now (its window and page shown, it enabled).
  bool Clickable(const ControlId& control) const;
  std::string FormCaption(FormId form) const;
  std::string RichText() const { return richText_; }
  int RichTextLoads() const { return richTextLoads_; }
  std::string Title() const { return title_; }
  const std::vector<SimProcess>& RunningProcesses() const { return config_.processes; }
  std::uint64_t WelcomeShownAt() const { return welcomeShownAt_; }
  std::uint64_t LogoShownAt() const { return logoShownAt_; }
  SimRegistry& RegistryData() { return registry_; }
  const std::vector<std::string>& ShellOpens() const { return shellOpens_; }
  std::string LastBrowsePrompt() const { return lastBrowsePrompt_; }
  std::string LastBrowseInitial() const { return lastBrowseInitial_; }
  int FormsShownCount() const { return formsShown_; }

  // ---- installer::Application ----
  void Initialize() override;
  void SetTitle(std::string_view title) override;
  void Run(FormId mainForm) override;
  void RequestEnd() override;
  bool EndRequested() const override { return endRequested_; }
  void ProcessMessages() override;
  void RunWithoutWindow() override;

  // ---- installer::Windows ----
  void SetEventSink(installer::UiEvents& sink) override { events_ = &sink; }
  void CreateForm(FormId form) override;
  void CreatePage(FormId page, const ControlId& container) override;
  void Show(FormId form) override;
  void ShowModal(FormId form) override;
  void Hide(FormId form) override;
  bool IsVisible(FormId form) const override { return FormVisible(form); }
  void SetTop(FormId form, int top) override;
  void SetCaption(FormId form, std::string_view caption) override;
  void SetText(const ControlId& control, std::string_view text) override;
  void SetFont(const ControlId& control, const installer::FontSpec& font) override;
  void SetVisible(const ControlId& control, bool visible) override;
  bool IsControlVisible(const ControlId& control) const override { return ControlVisible(control); }
  void SetEnabled(const ControlId& control, bool enabled) override;
  void SetFocus(const ControlId& control) override;
  void SetChecked(const ControlId& control, bool checked) override;
  bool Checked(const ControlId& control) const override;
  void SetItemIndex(const ControlId& control, int index) override;
  int ItemIndex(const ControlId& control) const override;
  void Repaint(const ControlId& control) override;
  void SetSkin(const ControlId& control, installer::Skin skin) override;
  void ClearRichText(const ControlId& view) override;
  void LoadRichText(const ControlId& view, const std::vector<std::uint8_t>& rtf) override;
  void SetGaugeValue(const ControlId& gauge, int value) override;

  // ---- installer::Timers / installer::Transitions ----
  void SetTimer(const ControlId& timer, std::uint32_t intervalMs, bool enabled) override;
  void Prepare(const ControlId& transition, const ControlId& surface,
               const installer::TransitionSpec& spec) override;
  void SetForegroundVisible(const ControlId& surface, bool visible) override;
  void Execute(const ControlId& transition, const ControlId& surface) override;

  // ---- installer::Dialogs ----
  void ShowError(std::string_view text) override;
  bool Confirm(std::string_view text) override;
  bool RetryCancel(std::string_view text) override;
  std::optional<std::string> BrowseForFolder(FormId owner, std::string_view prompt,
                                             std::string_view initial) override;
  void ShowInformation(std::string_view text) override;

  // ---- installer::Shell ----
  void Open(std::string_view file, std::string_view parameters, std::string_view directory,
            installer::ShowMode mode) override;
  std::optional<std::string> SpecialFolderPath(installer::SpecialFolder folder, FormId owner) override;
  bool SaveShellLink(const installer::ShellLinkSpec& link, std::string_view linkFile) override;
  std::int32_t SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                     int iconIndex) override;
  void BroadcastSettingChange(std::string_view section) override;

  // ---- installer::System ----
  std::optional<std::vector<installer::ProcessEntry>> Processes() override;
  int TerminateProcessById(std::uint32_t processId) override;
  std::optional<installer::OsVersion> Version() override { return config_.version; }
  installer::TokenOpenResult OpenThreadToken() override;
  installer::TokenOpenResult OpenProcessToken() override;
  std::uint32_t TickCount() override;
  std::unique_ptr<installer::WaitEvent> CreateWaitEvent() override;
  installer::WaitOutcome WaitForEventOrInput(installer::WaitEvent& event, std::uint32_t timeoutMs) override;
  void DispatchPendingMessages() override;
  std::vector<std::string> ProgramsUsing(const std::vector<std::string>& files) override;
  bool CloseProgramsUsing(const std::vector<std::string>& files) override;
  const std::map<std::string, std::string>& FilesInUse() const { return config_.filesInUse; }

  // ---- installer::Registry ----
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

  // ---- installer::Environment ----
  bool WriteProfileString(std::string_view file, std::string_view section, std::string_view key,
                          std::string_view value) override;
  std::optional<std::vector<std::uint8_t>> LoadRcData(std::string_view name) override;
  std::optional<std::vector<std::uint8_t>> FormStoredData(FormId form,
                                                          std::string_view component) override;
  std::string TempPath() override { return config_.tempPath; }
  std::string ExecutableFolder() override { return config_.executableFolder; }
  std::unique_ptr<installer::PrivateFolder> CreatePrivateFolder(std::string_view parent) override;
  std::optional<std::uint64_t> FreeDiskSpace(std::string_view path) override;

 private:
  struct ControlState {
    std::string text;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    int itemIndex = -1;
  };
  struct FormState {
    bool created = false;
    bool visible = false;
    int top = 0;
    std::string caption;
  };
  struct TimerState {
    std::uint32_t interval = 0;
    bool enabled = false;
    std::uint64_t due = 0;
  };
  struct PendingTransition {
    ControlId transition;
    std::uint64_t due = 0;
  };

  static std::string Key(const ControlId& c);
  ControlState& StateOf(const ControlId& c);
  const ControlState* FindState(const ControlId& c) const;
  // Runs the loop until the end is requested (or the script stalls).
  void RunLoop();
  bool DispatchDue();                       // fires what is due now; true when anything ran
  std::optional<std::uint64_t> NextDue() const;
  bool TryPerform(const UserAction& action);  // false when not possible yet
  void NotePageShown(FormId page);
  bool PageShown(FormId page) const;
  std::string RegistryPath(installer::RegistryRoot root, std::string_view key) const;
  bool RegistryKeyWritable(const std::string& path) const;
  void SaveRegistry();
  void SeedFolders();

  SimConfig config_;
  installer::UiEvents* events_ = nullptr;
  std::map<std::string, ControlState> controls_;
  std::map<FormId, FormState> forms_;
  std::map<std::string, TimerState> timers_;
  std::map<std::string, ControlId> timerIds_;
  std::vector<PendingTransition> transitions_;
  std::map<std::string, installer::TransitionSpec> prepared_;
  std::deque<UserAction> actions_;
  bool defaultConfirm_ = true;
  bool endRequested_ = false;
  std::string stallReason_;
  std::uint64_t now_ = 0;
  std::uint64_t welcomeShownAt_ = 0;
  std::uint64_t logoShownAt_ = 0;
  bool foreground_ = false;
  std::vector<std::string> transcript_;
  std::vector<std::uint64_t> transcriptTimes_;
  std::function<void(const std::string&)> sink_;
  std::vector<std::string> boxes_;
  std::vector<int> gaugeValues_;
  std::string richText_;
  int richTextLoads_ = 0;
  std::string title_;
  SimRegistry registry_;
  std::vector<std::string> shellOpens_;
  std::string lastBrowsePrompt_;
  std::string lastBrowseInitial_;
  int formsShown_ = 0;
  int privateFolders_ = 0;
  int loopDepth_ = 0;
  std::vector<FormId> modalStack_;  // while a window is modal, the others take no input
  bool TakesInput(FormId form) const;
};

}  // namespace nq::installer::sim
