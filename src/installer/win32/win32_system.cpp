/*
 * Puts the system services the installer needs behind Win32System: listing running processes with
 * their full image paths, ending a process, reading the OS version, opening an access token and
 * reading its groups, and waiting on an event while still noticing window input. HandleOwner
 * closes each kernel handle when it goes, so Win32Token and Win32WaitEvent own theirs for their
 * whole life. WaitForEventOrInput only accepts events made by CreateWaitEvent, and
 * DispatchPendingMessages empties the queue after input is reported.
 */
#include <windows.h>
#include <tlhelp32.h>

#include "installer/win32/dll_function.h"
#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

class HandleOwner {
 public:
  explicit HandleOwner(HANDLE h) : h_(h) {}
  ~HandleOwner() {
    // Null and INVALID_HANDLE_VALUE are both failure values, depending on the function that made
    // the handle, and neither is closed.
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

class Win32Token final : public installer::AccessToken {
 public:
  explicit Win32Token(HANDLE h) : handle_(h) {}
  // When bufferBytes is too small the call fails and requiredBytes holds the size needed, so a
  // caller can retry with it. The buffer rounds up to whole 8-byte words: 100 bytes gives 13
  // words, 104 bytes, of which only bufferBytes are offered.
  GroupsResult ReadGroups(std::uint32_t bufferBytes) override {
    GroupsResult result;
    // TOKEN_GROUPS holds pointers, so the buffer is kept pointer-aligned.
    std::vector<std::uint64_t> buffer((bufferBytes + 7) / 8);
    DWORD needed = 0;
    result.ok = GetTokenInformation(handle_.Get(), TokenGroups, buffer.data(), bufferBytes,
                                    &needed) != 0;
    result.requiredBytes = needed;
    if (!result.ok) return result;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
      PSID sid = groups->Groups[i].Sid;
      if (!IsValidSid(sid)) continue;
      installer::SecurityId id;
      const SID_IDENTIFIER_AUTHORITY* auth = GetSidIdentifierAuthority(sid);
      // The six authority bytes fold in order into one integer, first byte highest: bytes
      // 0,0,0,0,0,5 give 5.
      for (BYTE b : auth->Value) id.authority = (id.authority << 8) | b;
      const UCHAR count = *GetSidSubAuthorityCount(sid);
      for (UCHAR k = 0; k < count; ++k) id.subAuthorities.push_back(*GetSidSubAuthority(sid, k));
      result.groups.push_back(std::move(id));
    }
    return result;
  }

 private:
  HandleOwner handle_;
};

class Win32WaitEvent final : public installer::WaitEvent {
 public:
  // Auto-reset and unsignalled at first, so each signal wakes one wait and is then used up.
  Win32WaitEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  HANDLE Get() const { return handle_.Get(); }

 private:
  HandleOwner handle_;
};

using SnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
using ProcessWalkFn = BOOL(WINAPI*)(HANDLE, LPPROCESSENTRY32W);

template <typename Fn>
Fn Kernel32Function(const char* name) {
  return DllFunction<Fn>(L"kernel32.dll", name);
}

}  // namespace

std::optional<std::vector<installer::ProcessEntry>> Win32System::Processes() {
  // Looked up by name, so a system without the tool-help functions just has no list.
  auto snapshot = Kernel32Function<SnapshotFn>("CreateToolhelp32Snapshot");
  auto first = Kernel32Function<ProcessWalkFn>("Process32FirstW");
  auto next = Kernel32Function<ProcessWalkFn>("Process32NextW");
  if (!snapshot || !first || !next) return std::nullopt;
  HandleOwner list(snapshot(TH32CS_SNAPPROCESS, 0));
  if (list.Get() == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<installer::ProcessEntry> out;
  PROCESSENTRY32W entry{};
  // dwSize must be set before the first walk call, or that call fails.
  entry.dwSize = sizeof(entry);
  for (BOOL more = first(list.Get(), &entry); more; more = next(list.Get(), &entry)) {
    entry.szExeFile[MAX_PATH - 1] = L'\0';
    // The program file's full path tells the product's own programs from namesakes.
    std::string image;
    // Opening fails for processes this one may not query; their entry keeps an empty image path.
    if (HandleOwner process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                        entry.th32ProcessID));
        process.Get()) {
      // 32768 wide characters fit the longest extended-length path; size goes in as the capacity
      // and comes back as the length without the terminator.
      std::wstring path(32768, L'\0');
      DWORD size = DWORD(path.size());
      if (QueryFullProcessImageNameW(process.Get(), 0, path.data(), &size)) {
        path.resize(size);
        image = Narrow(path);
      }
    }
    out.push_back({entry.th32ProcessID, Narrow(entry.szExeFile), image});
    entry.dwSize = sizeof(entry);
  }
  return out;
}

int Win32System::TerminateProcessById(std::uint32_t processId) {
  HandleOwner process(OpenProcess(PROCESS_TERMINATE, FALSE, processId));
  // Returns 1 when the process was told to end and 0 when it cannot be opened or ended; its exit
  // code becomes 0.
  if (!process.Get()) return 0;
  return TerminateProcess(process.Get(), 0) ? 1 : 0;
}

std::optional<installer::OsVersion> Win32System::Version() {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = 148;  // the plain ANSI structure
  static_assert(sizeof(OSVERSIONINFOA) == 148);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&info)) return std::nullopt;
#pragma GCC diagnostic pop
  installer::OsVersion v;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  v.platformId = info.dwPlatformId;
  info.szCSDVersion[sizeof(info.szCSDVersion) - 1] = '\0';
  v.servicePack = info.szCSDVersion;
  return v;
}

installer::TokenOpenResult Win32System::OpenThreadToken() {
  HANDLE h = nullptr;
  // With TRUE the access check uses the process's own security context, so the call works while
  // the thread impersonates; a thread that is not impersonating has no token, and the error code
  // is returned instead.
  if (::OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &h))
    return {std::make_unique<Win32Token>(h), 0};
  return {nullptr, GetLastError()};
}

installer::TokenOpenResult Win32System::OpenProcessToken() {
  HANDLE h = nullptr;
  if (::OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &h))
    return {std::make_unique<Win32Token>(h), 0};
  return {nullptr, GetLastError()};
}

std::uint32_t Win32System::TickCount() { return GetTickCount(); }

std::unique_ptr<installer::WaitEvent> Win32System::CreateWaitEvent() {
  return std::make_unique<Win32WaitEvent>();
}

installer::WaitOutcome Win32System::WaitForEventOrInput(installer::WaitEvent& event, std::uint32_t timeoutMs) {
  // The event must come from CreateWaitEvent, since the static cast assumes a Win32WaitEvent.
  HANDLE h = static_cast<Win32WaitEvent&>(event).Get();
  // QS_ALLINPUT makes any new message in the queue end the wait with the index past the last
  // handle, WAIT_OBJECT_0 + 1.
  const DWORD r = MsgWaitForMultipleObjects(1, &h, FALSE, timeoutMs, QS_ALLINPUT);
  if (r == WAIT_OBJECT_0) return installer::WaitOutcome::Signalled;
  if (r == WAIT_OBJECT_0 + 1) return installer::WaitOutcome::Input;
  if (r == WAIT_TIMEOUT) return installer::WaitOutcome::Timeout;
  return installer::WaitOutcome::Failed;
}

void Win32System::DispatchPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Removing WM_QUIT here would lose it, so it is posted again for the outer message loop to
      // see.
      PostQuitMessage(int(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace nq::installer::win32
