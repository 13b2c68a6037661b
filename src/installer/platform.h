// The installer's platform interface: everything the installer logic needs from Windows, as
// abstract classes. The page logic (src/installer) includes no Windows header; a platform
// (src/installer/win32 for the real program, src/installer/sim for tests and install-sim)
// implements these classes and hands them to the logic in one `Platform` bundle.
//
// How the two sides meet
// ----------------------
// * Windows and controls are named, never handled: a window is a FormId, a control (and a
//   timer, a transition, the browse dialog) is a ControlId = (FormId, name). Their designed
//   layout - kind, parent, position, size, designed text, glyph, font, skin, timer interval,
//   transition settings - is in ONE table, form_layout.h. `Windows::CreateForm` builds a window
//   with all its controls from that table; afterwards the logic only says "set the text of
//   (FolderForm, Button1)", "show (LogoForm, LicenseFormContainer)", "enable (LogoForm, Timer1)".
// * Events go back to the logic through one sink, `UiEvents`, which the logic registers with
//   `Windows::SetEventSink` before creating any window. The platform calls the sink on the
//   user-interface thread from inside its message loops (main loop, modal loop, message boxes,
//   `ProcessMessages`, `WaitForInput`) - never from another thread, never re-entrantly from
//   inside one of the calls below except those that run a loop (noted "runs a loop").
// * Closing is decided by the logic. The platform NEVER closes, hides or destroys a window on
//   its own: a close box / system-menu Close / Alt+F4 only calls `UiEvents::CloseCommand`; the
//   logic then hides windows and calls `Application::RequestEnd` as it sees fit. Other system
//   commands (minimise, move) get the default handling.
// * Strings are UTF-8; paths are Windows paths ("C:\Dir\File"). The platform converts.
// * Failures of platform calls are results (false / nullopt), never exceptions, unless a
//   method says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/form_ids.h"
#include "installer/form_layout.h"

namespace nq::installer {

// ---- Events from the platform to the logic -------------------------------------------------

class UiEvents {
 public:
  virtual ~UiEvents() = default;
  // A button was pressed (mouse or keyboard), or a check box was toggled (its new state is
  // already readable through Windows::Checked).
  virtual void Click(const ControlId& control) = 0;
  // The selection of a drop-down list changed, or the list closed up.
  virtual void Change(const ControlId& control) = 0;
  // A window has just become visible (Windows::Show, ShowModal, or the main loop's first show).
  virtual void FormShown(FormId form) = 0;
  // The user asked the window to close: close box, system menu Close, Alt+F4. The window stays
  // as it is unless the logic hides it / ends the program.
  virtual void CloseCommand(FormId form) = 0;
  // An enabled timer's interval ran out (it keeps ticking until disabled).
  virtual void TimerTick(const ControlId& timer) = 0;
  // A transition started by Transitions::Execute has finished.
  virtual void TransitionFinished(const ControlId& transition) = 0;
};

// ---- Application object, message loop, end request (start-up and shutdown) ------------------

class Application {
 public:
  virtual ~Application() = default;
  // Prepares the user-interface thread; this includes COM as a single-threaded apartment,
  // which the shell-link object needs.
  virtual void Initialize() = 0;
  // The text of the program's taskbar button ("Setup").
  virtual void SetTitle(std::string_view title) = 0;
  // Runs a loop. Shows `mainForm` (centred, as its FormSpec says; FormShown fires) and dispatches
  // messages until RequestEnd has been called. Returns then; the caller exits with code 0.
  virtual void Run(FormId mainForm) = 0;
  // Asks the program to end: the handler that called it runs to its end; the main loop and
  // every modal loop running at the time finish at their next turn. Nothing is shown after.
  virtual void RequestEnd() = 0;
  virtual bool EndRequested() const = 0;
  // Runs a loop: dispatches every pending message, then returns (the engine calls this at every
  // progress report so the windows stay alive during an extraction).
  virtual void ProcessMessages() = 0;

  // ---- Command-line runs (/VERYSILENT) ----
  // Runs the main loop until RequestEnd without showing any window.
  virtual void RunWithoutWindow() = 0;
};

// ---- Windows and controls --------------------------------------------------------------------

class Windows {
 public:
  virtual ~Windows() = default;
  virtual void SetEventSink(UiEvents& sink) = 0;

  // Creates a top-level window with all its controls from form_layout.h; not yet shown.
  virtual void CreateForm(FormId form) = 0;
  // Creates a page window (borderless, normal style, not visible) inside `container` (a
  // PageContainer of another window) and makes it the container's shown page; the container
  // itself keeps its own visibility (hidden at first).
  virtual void CreatePage(FormId page, const ControlId& container) = 0;

  virtual void Show(FormId form) = 0;
  // Runs a loop: shows `form` modally over the other windows (FormShown fires) and returns
  // when the program is ending (RequestEnd) - this installer never closes a modal window in any
  // other way. The window is hidden when the call returns.
  virtual void ShowModal(FormId form) = 0;
  virtual void Hide(FormId form) = 0;
  virtual bool IsVisible(FormId form) const = 0;
  // Moves a window's top edge (the installer moves the language window to -5000, off-screen).
  virtual void SetTop(FormId form, int top) = 0;
  virtual void SetCaption(FormId form, std::string_view caption) = 0;

  // Controls. The text of a label, button, check box, group box (its caption), edit field.
  virtual void SetText(const ControlId& control, std::string_view text) = 0;
  virtual void SetFont(const ControlId& control, const FontSpec& font) = 0;
  // Visibility of a control; for a PageContainer this shows/hides its page.
  virtual void SetVisible(const ControlId& control, bool visible) = 0;
  virtual bool IsControlVisible(const ControlId& control) const = 0;
  virtual void SetEnabled(const ControlId& control, bool enabled) = 0;
  virtual void SetFocus(const ControlId& control) = 0;
  virtual void SetChecked(const ControlId& control, bool checked) = 0;
  virtual bool Checked(const ControlId& control) const = 0;
  virtual void SetItemIndex(const ControlId& control, int index) = 0;  // drop-down lists
  virtual int ItemIndex(const ControlId& control) const = 0;            // -1 = none
  // Repaints a control at once (the gauge is repainted while a handler still runs).
  virtual void Repaint(const ControlId& control) = 0;
  // Skin of a window's or control's look ("TV-b (internal)" etc.; see SkinName).
  virtual void SetSkin(const ControlId& control, Skin skin) = 0;

  // Rich-text view: clear it, then load a Rich Text Format document (bytes as stored; the
  // licences are Windows-1251 RTF). Loading empty bytes leaves the view cleared.
  virtual void ClearRichText(const ControlId& view) = 0;
  virtual void LoadRichText(const ControlId& view, const std::vector<std::uint8_t>& rtf) = 0;

  // Progress gauge: the value, already clamped to 0..100 by the logic, shown as "<value>%".
  virtual void SetGaugeValue(const ControlId& gauge, int value) = 0;
};

// ---- Timers ----------------------------------------------------------------------------------

class Timers {
 public:
  virtual ~Timers() = default;
  // Enables or disables a timer of the layout table; `intervalMs` is its fixed interval.
  // Enabling restarts the interval; UiEvents::TimerTick fires each time it runs out.
  virtual void SetTimer(const ControlId& timer, std::uint32_t intervalMs, bool enabled) = 0;
};

// ---- Picture transitions on the wizard's picture surface --------------------------------------

struct TransitionSpec {
  TransitionKind kind = TransitionKind::Blend;
  std::uint32_t durationMs = 0;
  int radius = 0;  // blur only
};

class Transitions {
 public:
  virtual ~Transitions() = default;
  // Freezes the surface's current look as the transition's start picture.
  virtual void Prepare(const ControlId& transition, const ControlId& surface,
                       const TransitionSpec& spec) = 0;
  // Changes what the surface shows: the foreground picture over the background, or not.
  virtual void SetForegroundVisible(const ControlId& surface, bool visible) = 0;
  // Animates from the prepared picture to the surface's new look over the duration, without
  // blocking; UiEvents::TransitionFinished(transition) fires when done.
  virtual void Execute(const ControlId& transition, const ControlId& surface) = 0;
};

// ---- Dialogs: message boxes, folder browser -------------------------------------------------

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Runs a loop. Error box: error icon, title "Error", one OK button. May appear before any
  // window exists (the start-up refusals).
  virtual void ShowError(std::string_view text) = 0;
  // Runs a loop. Confirmation box: question icon, title "Confirm", buttons "&Yes" and "&No";
  // true for Yes, false for No or closing the box.
  virtual bool Confirm(std::string_view text) = 0;
  // Runs a loop. Retry/Cancel box: error icon, titled with the application's title, buttons
  // "&Retry" and "Cancel"; true for Retry, false for Cancel or closing the box. Asked when the
  // drive holding the archive cannot be read (a removable disk without its medium).
  virtual bool RetryCancel(std::string_view text) = 0;
  // Runs a loop. The shell's folder browser rooted at the desktop, file-system folders only,
  // owned by `owner`, `prompt` shown ABOVE the tree (not as the title), `initial` preselected
  // when not empty. Returns the chosen item's file-system path, spaces trimmed (a drive root
  // keeps its "\": "C:\"; other folders have none), or nullopt when cancelled.
  virtual std::optional<std::string> BrowseForFolder(FormId owner, std::string_view prompt,
                                                     std::string_view initial) = 0;

  // ---- Command-line runs (/?) ----
  // Runs a loop. Information box: information icon, title "Setup", one OK button.
  virtual void ShowInformation(std::string_view text) = 0;
};

// ---- Shell: open, special folders, links, folder settings, broadcast ------------------------

enum class ShowMode : std::uint8_t { Normal, Hidden };
enum class SpecialFolder : std::uint8_t {
  Desktop = 0,   // CSIDL_DESKTOP: the user's desktop folder
  Programs = 2,  // CSIDL_PROGRAMS: the user's Start-menu programs folder
};

struct ShellLinkSpec {
  std::string target;       // path of the file the link starts
  std::string arguments;
  std::string workingDir;   // with its trailing "\"
  std::string description;
};

class Shell {
 public:
  virtual ~Shell() = default;
  // ShellExecute with the verb "open"; the outcome is not reported.
  virtual void Open(std::string_view file, std::string_view parameters,
                    std::string_view directory, ShowMode mode) = 0;
  // The file-system path of a special folder (no trailing "\"), nullopt when the shell has no
  // location for it. `owner` is the window used for any shell query.
  virtual std::optional<std::string> SpecialFolderPath(SpecialFolder folder, FormId owner) = 0;
  // Creates a shell link (IShellLink + IPersistFile::Save, not remembered) at `linkFile`
  // exactly (the caller has chosen the final name). No icon, hot key or show command is set.
  virtual bool SaveShellLink(const ShellLinkSpec& link, std::string_view linkFile) = 0;
  // SHGetSetFolderCustomSettings with FCS_FORCEWRITE and only the icon file and index set;
  // returns the shell's result (0 = success).
  virtual std::int32_t SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                             int iconIndex) = 0;
  // Sends WM_WININICHANGE (0x1A) to every top-level window with lParam = `section`, waiting.
  virtual void BroadcastSettingChange(std::string_view section) = 0;
};

// ---- System: processes, token, version, clock, waits --------------------------------------

struct ProcessEntry {
  std::uint32_t processId = 0;
  std::string exeFile;  // as the process snapshot gives it (a name, possibly a full path)
  std::string imagePath;  // the full path of its program file; empty when it cannot be read
};

struct OsVersion {
  std::uint32_t major = 0, minor = 0, build = 0;
  std::uint32_t platformId = 0;  // 1 = Windows 9x, 2 = NT
  std::string servicePack;
};

// A security identifier: identifier authority and sub-authorities (S-1-5-32-544 is
// {5, {32, 544}}).
struct SecurityId {
  std::uint64_t authority = 0;
  std::vector<std::uint32_t> subAuthorities;
  friend bool operator==(const SecurityId&, const SecurityId&) = default;
};

// An open access token (closed when destroyed).
class AccessToken {
 public:
  virtual ~AccessToken() = default;
  struct GroupsResult {
    bool ok = false;                  // the groups fitted into the buffer
    std::uint32_t requiredBytes = 0;  // the system's answer: the size the list needs
    std::vector<SecurityId> groups;   // in list order, when ok
  };
  // Reads the token's group list (TokenGroups) into a buffer of `bufferBytes` bytes.
  virtual GroupsResult ReadGroups(std::uint32_t bufferBytes) = 0;
};

struct TokenOpenResult {
  std::unique_ptr<AccessToken> token;  // null when the open failed
  std::uint32_t lastError = 0;         // the system error when it failed (1008 = no token)
};

// A never-signalled waitable event used for message-pumping pauses (closed when destroyed).
class WaitEvent {
 public:
  virtual ~WaitEvent() = default;
};

enum class WaitOutcome : std::uint8_t { Signalled, Input, Timeout, Failed };

class System {
 public:
  virtual ~System() = default;
  // One snapshot of every running process; nullopt when it cannot be taken (or the tool-help
  // functions are missing).
  virtual std::optional<std::vector<ProcessEntry>> Processes() = 0;
  // Opens the process with the terminate right only and terminates it with exit code 0;
  // returns the termination call's result (non-zero = success), 0 when it could not be opened.
  virtual int TerminateProcessById(std::uint32_t processId) = 0;
  // The version query (GetVersionEx, ANSI structure); nullopt when it fails.
  virtual std::optional<OsVersion> Version() = 0;
  virtual TokenOpenResult OpenThreadToken() = 0;   // for query, as self
  virtual TokenOpenResult OpenProcessToken() = 0;  // for query
  virtual std::uint32_t TickCount() = 0;           // milliseconds, wrapping
  virtual std::unique_ptr<WaitEvent> CreateWaitEvent() = 0;  // auto-reset, non-signalled
  // Waits on `event` or for any input or posted message, at most `timeoutMs`
  // (MsgWaitForMultipleObjects with QS_ALLINPUT). Does not dispatch.
  virtual WaitOutcome WaitForEventOrInput(WaitEvent& event, std::uint32_t timeoutMs) = 0;
  // Dispatches every pending message (PeekMessage/Dispatch until empty). Runs a loop.
  virtual void DispatchPendingMessages() = 0;

  // ---- Programs holding files that must be replaced (the Restart Manager) ----
  // The programs that have any of `files` open, by the names the system shows; empty when none
  // does or the system cannot tell.
  virtual std::vector<std::string> ProgramsUsing(const std::vector<std::string>& files) = 0;
  // Asks the programs that have any of `files` open to close, ending those that do not; true
  // when they have.
  virtual bool CloseProgramsUsing(const std::vector<std::string>& files) = 0;
};

// ---- Registry, profile files, resources, well-known folders -------------------------------

enum class RegistryRoot : std::uint8_t { LocalMachine, CurrentUser };

class Registry {
 public:
  virtual ~Registry() = default;
  // Reads a string value of an existing key (the key is not created); nullopt when the key or
  // the value is missing or not a string.
  virtual std::optional<std::string> ReadString(RegistryRoot root, std::string_view key,
                                                std::string_view name) = 0;
  // Opens `key` with full access, creating it (and its parents) when missing.
  virtual bool CreateKey(RegistryRoot root, std::string_view key) = 0;
  // Writes a plain string value (REG_SZ) into an existing key.
  virtual bool WriteString(RegistryRoot root, std::string_view key, std::string_view name,
                           std::string_view value) = 0;

  // ---- Programs and Features values (NoModify, EstimatedSize) ----
  // Writes a 32-bit number value (REG_DWORD) into an existing key.
  virtual bool WriteDword(RegistryRoot root, std::string_view key, std::string_view name,
                          std::uint32_t value) = 0;

  // ---- Undoing a failed install ----
  virtual bool KeyExists(RegistryRoot root, std::string_view key) = 0;
  // A REG_DWORD value; nullopt when the key or the value is missing or of another type.
  virtual std::optional<std::uint32_t> ReadDword(RegistryRoot root, std::string_view key,
                                                 std::string_view name) = 0;
  virtual bool DeleteValue(RegistryRoot root, std::string_view key, std::string_view name) = 0;
  // Deletes a key that has no subkeys (its values go with it).
  virtual bool DeleteKey(RegistryRoot root, std::string_view key) = 0;
};

// A new folder that only the installing account and the administrators may change, holding
// files that nothing else can change or remove while they are held. Destroying it closes the
// held files and deletes them and the folder.
class PrivateFolder {
 public:
  virtual ~PrivateFolder() = default;
  virtual const std::string& Path() const = 0;  // with its trailing "\"
  // Writes `data` as a new file `name` (never over an existing name, never through a link) and
  // holds it open for reading only, sharing it for reading only. False when it cannot.
  virtual bool WriteHeldFile(std::string_view name, const std::vector<std::uint8_t>& data) = 0;
  // The bytes of a held file, read through the held handle; nullopt when not held.
  virtual std::optional<std::vector<std::uint8_t>> ReadHeldFile(std::string_view name) = 0;
};

class Environment {
 public:
  virtual ~Environment() = default;
  // WritePrivateProfileString: creates the file when needed, keeps other sections and keys.
  virtual bool WriteProfileString(std::string_view file, std::string_view section,
                                  std::string_view key, std::string_view value) = 0;
  // An RCDATA resource of the program's own executable; nullopt when it is missing.
  virtual std::optional<std::vector<std::uint8_t>> LoadRcData(std::string_view name) = 0;
  // The form data of a window's stored-file component: the binary property "StoredData" as the
  // form stream carries it (name, value-type byte 0x0A, 32-bit length, SFP1 container).
  // nullopt when the window's form data has no such property.
  virtual std::optional<std::vector<std::uint8_t>> FormStoredData(FormId form,
                                                                  std::string_view component) = 0;
  // GetTempPath into a 261-character buffer (text up to the first NUL); "" on failure.
  virtual std::string TempPath() = 0;
  // The folder of the running executable, with its trailing "\".
  virtual std::string ExecutableFolder() = 0;

  // ---- Trusted files and free space ----
  // A private folder with a new random name inside `parent`; null when it cannot be made (a
  // name that exists already is never taken over).
  virtual std::unique_ptr<PrivateFolder> CreatePrivateFolder(std::string_view parent) = 0;
  // The bytes free to this account on the volume that holds `path` (the path itself need not
  // exist yet); nullopt when unknown.
  virtual std::optional<std::uint64_t> FreeDiskSpace(std::string_view path) = 0;
};

// ---- The bundle handed to the logic ------------------------------------------------------

struct Platform {
  Application& app;
  Windows& windows;
  Timers& timers;
  Transitions& transitions;
  Dialogs& dialogs;
  Shell& shell;
  System& system;
  Registry& registry;
  Environment& env;
};

}  // namespace nq::installer
