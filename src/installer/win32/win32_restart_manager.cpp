// Programs that hold files the install must replace, found and closed through the Restart
// Manager. rstrtmgr.dll is loaded from the system folder by its full path only, never searched
// for, so that no planted copy is loaded.
#include <windows.h>
#include <restartmanager.h>

#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

using StartSessionFn = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using EndSessionFn = DWORD(WINAPI*)(DWORD);
using RegisterResourcesFn = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT,
                                           LPCWSTR*);
using GetListFn = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
using ShutdownFn = DWORD(WINAPI*)(DWORD, ULONG, RM_WRITE_STATUS_CALLBACK);

// One Restart Manager session with the files registered; nothing when the library is missing.
class Session {
 public:
  // Builds the session step by step and stops at the first failure. Each stop leaves registered_
  // false, so Programs and Shutdown then do nothing.
  explicit Session(const std::vector<std::string>& files) {
    wchar_t system[MAX_PATH] = {};
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // A zero or truncated system-folder path stops before any library is loaded.
    if (n == 0 || n >= MAX_PATH) return;
    library_ = LoadLibraryExW((std::wstring(system) + L"\\rstrtmgr.dll").c_str(), nullptr,
                              LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library_) return;
    auto start = Function<StartSessionFn>("RmStartSession");
    auto reg = Function<RegisterResourcesFn>("RmRegisterResources");
    end_ = Function<EndSessionFn>("RmEndSession");
    getList_ = Function<GetListFn>("RmGetList");
    shutdown_ = Function<ShutdownFn>("RmShutdown");
    if (!start || !reg || !end_ || !getList_ || !shutdown_) return;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    // open_ is set only once a session exists, so the destructor ends only a started session.
    if (start(&handle_, 0, key) != ERROR_SUCCESS) return;
    open_ = true;
    // The wide strings are kept in their own vector, so the pointers in names stay valid through
    // the register call.
    std::vector<std::wstring> wide;
    for (const std::string& f : files) wide.push_back(Widen(f));
    std::vector<LPCWSTR> names;
    for (const std::wstring& w : wide) names.push_back(w.c_str());
    registered_ = reg(handle_, UINT(names.size()), names.data(), 0, nullptr, 0, nullptr) ==
                  ERROR_SUCCESS;
  }
  // The session is ended before the library is freed, since end_ points into that library.
  ~Session() {
    if (open_) end_(handle_);
    if (library_) FreeLibrary(library_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool Ready() const { return registered_; }

  std::vector<std::string> Programs() {
    std::vector<std::string> names;
    if (!registered_) return names;
    // RmGetList reports ERROR_MORE_DATA with the count it needs. The buffer grows to that count
    // plus four spare entries and is asked again, up to four times, since the list can grow
    // between calls.
    std::vector<RM_PROCESS_INFO> info(8);
    for (int attempt = 0; attempt < 4; ++attempt) {
      UINT needed = 0, count = UINT(info.size());
      DWORD reasons = 0;
      const DWORD r = getList_(handle_, &needed, &count, info.data(), &reasons);
      if (r == ERROR_MORE_DATA) {
        info.resize(needed + 4);
        continue;
      }
      if (r != ERROR_SUCCESS) return names;
      // Only count entries were filled, and each contributes its display name.
      for (UINT i = 0; i < count; ++i) names.push_back(Narrow(info[i].strAppName));
      return names;
    }
    return names;
  }

  // RmForceShutdown forces programs that do not respond to close. No progress callback is given.
  bool Shutdown() { return registered_ && shutdown_(handle_, RmForceShutdown, nullptr) == ERROR_SUCCESS; }

 private:
  template <typename Fn>
  Fn Function(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library_, name)));
  }

  HMODULE library_ = nullptr;
  DWORD handle_ = 0;
  bool open_ = false;
  bool registered_ = false;
  EndSessionFn end_ = nullptr;
  GetListFn getList_ = nullptr;
  ShutdownFn shutdown_ = nullptr;
};

}  // namespace

// Each call opens its own session and ends it on return, so the list shows that moment only.
std::vector<std::string> Win32System::ProgramsUsing(const std::vector<std::string>& files) {
  Session session(files);
  return session.Programs();
}

bool Win32System::CloseProgramsUsing(const std::vector<std::string>& files) {
  Session session(files);
  // Shutdown is tried only when the files were registered.
  return session.Ready() && session.Shutdown();
}

}  // namespace nq::installer::win32
