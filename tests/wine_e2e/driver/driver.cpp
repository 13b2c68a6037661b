// The end-to-end driver: starts Install.exe and works its windows the way a user would -
// finding them by class and caption, pressing buttons, answering message boxes - following a
// script of steps, one per line. It also takes screenshots and reads shell links back, so the
// test scripts can check the results from outside the installer.
//
//   e2e_driver.exe SCRIPT [SHOTS_DIR]
//
// Steps (arguments are UTF-8; "text" matches a control's caption exactly):
//   start PATH [ARGS]           start the installer, ARGS appended to its command line as given
//   spawn PATH                  start another program and leave it running
//   spawned-ended               every spawned program has been ended, with exit code 0
//   spawn-keep PATH             start another program that must survive the installer
//   kept-running                every such program still runs (the driver ends them at last)
//   window CLASS                wait until a visible top-level window of that class exists
//   page CLASS                  wait until the page window of that class is visible
//   click TEXT                  press the visible, enabled button with that caption
//   wait-enabled TEXT           wait until that button is visible and enabled
//   uncheck TEXT / check TEXT   set a check box
//   select INDEX                choose an item of the language list
//   box TITLE BUTTON            wait for a message box with that title, press Yes/No/OK
//   no-box TITLE MS             fail when such a box appears within MS milliseconds
//   close CLASS                 the close box of that top-level window (system command)
//   browse PATH                 in the open folder browser, select PATH and press OK
//   label-visible TEXT          wait until a visible label has that text
//   has CLASS TEXT              wait until a visible control of that class has that text
//   no-window CLASS             no visible top-level window of that class exists now
//   shot NAME                   save the installer's active window as SHOTS_DIR/NAME.png
//   sleep MS
//   exit MS [CODE]              wait for the installer to end with exit code CODE (0)
//   box-text TITLE TEXT         a message box with that title shows a text that contains TEXT
//   link LNK TARGET             the shell link LNK exists and points at TARGET
//   no-file PATH / file PATH    a file is absent / present
//   mkdir PATH
//   lock PATH                   hold the file open without sharing it, until the driver ends
//   load PATH                   map the library into the driver, as a program using it would,
//                               until the driver ends
//   race DIR NAME...            from now on, a second thread watches DIR and its subfolders and
//                               tries to replace every file with one of those names the moment
//                               it appears (writing into it, or moving it away and putting
//                               another file in its place), as an unprivileged process would
//   race-check                  stop the racer and list what it replaced; fail if it saw none
//                               (whether a replacement got through shows in what was installed
//                               and what the cleanup did: run_case.sh checks those)
//   key KEY                     type a key into the installer's active window: TAB, ENTER, ESC,
//                               SPACE, UP, DOWN or a letter, with "shift+" before it for Shift
//   focused TEXT                wait until the control with the keyboard focus has that text
//   is-checked TEXT 0|1         the check box with that caption is clear (0) or checked (1)
//   wait-box TITLE              wait until a message box with that title is up
//   dpi N                       the screen density of this Wine prefix is N dots per inch
//   fits                        every window of the installer and each control in it has its
//                               designed size at the screen's density, and every control's text
//                               fits inside it (fonts and margins as designed, scaled)
#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "installer/form_layout.h"
#include "png_writer.h"

namespace {

constexpr DWORD kDefaultTimeoutMs = 60000;

std::wstring Widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

std::wstring TextOf(HWND h) {
  wchar_t buf[1024] = {};
  // WM_GETTEXT works across processes for standard windows.
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000,
                      nullptr);
  return buf;
}

// The racing process of the swap tests, as a thread of the driver.
class Racer {
 public:
  Racer(std::wstring dir, std::vector<std::wstring> names)
      : dir_(std::move(dir)), names_(std::move(names)) {
    // What lies there already was planted by the test itself, not made by the installer.
    baseline_ = true;
    Scan(dir_, 0);
    baseline_ = false;
    thread_ = CreateThread(nullptr, 0, &Racer::Main, this, 0, nullptr);
  }
  ~Racer() { Stop(); }
  void Stop() {
    if (!thread_) return;
    stop_ = true;
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  int seen() const { return seen_; }
  const std::vector<std::wstring>& replaced() const { return replaced_; }

 private:
  static DWORD WINAPI Main(void* self) {
    auto* r = static_cast<Racer*>(self);
    while (!r->stop_) r->Scan(r->dir_, 0);
    return 0;
  }
  void Scan(const std::wstring& dir, int depth) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = dir + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (depth < 2) Scan(path, depth + 1);
        continue;
      }
      bool wanted = false;
      for (const std::wstring& n : names_) wanted = wanted || lstrcmpiW(n.c_str(), name.c_str()) == 0;
      if (wanted) Attack(path);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  void Attack(const std::wstring& path) {
    for (const std::wstring& p : planted_)
      if (p == path) return;
    if (baseline_) {
      planted_.push_back(path);
      return;
    }
    bool known = false;
    for (const std::wstring& p : attacked_) known = known || p == path;
    if (!known) {
      attacked_.push_back(path);
      ++seen_;
    }
    static const char kJunk[] = "NOT THE REAL FILE";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      if (WriteFile(h, kJunk, sizeof kJunk, &n, nullptr) && n == sizeof kJunk)
        Replaced(path + L" (written into)");
      CloseHandle(h);
      return;
    }
    const std::wstring aside = path + L".swapped";
    if (MoveFileExW(path.c_str(), aside.c_str(), 0)) {
      HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (other != INVALID_HANDLE_VALUE) {
        DWORD n = 0;
        WriteFile(other, kJunk, sizeof kJunk, &n, nullptr);
        CloseHandle(other);
      }
      Replaced(path + L" (moved away)");
    }
  }
  // A file changed once its program is done with it harms no one; before, it would.
  void Replaced(const std::wstring& what) {
    if (Running(L"Install.exe") || Running(L"NQ Moltravix 3 cleanup.exe"))
      replaced_.push_back(what);
    else
      ++late_;
  }
  static bool Running(const wchar_t* name) {
    HANDLE list = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (list == INVALID_HANDLE_VALUE) return true;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(list, &entry); more && !found;
         more = Process32NextW(list, &entry))
      found = lstrcmpiW(entry.szExeFile, name) == 0;
    CloseHandle(list);
    return found;
  }

 public:
  int late() const { return late_; }

 private:

  std::wstring dir_;
  std::vector<std::wstring> names_;
  std::vector<std::wstring> planted_;
  std::vector<std::wstring> attacked_;
  std::vector<std::wstring> replaced_;
  bool baseline_ = false;
  int late_ = 0;
  std::atomic<int> seen_{0};
  std::atomic<bool> stop_{false};
  HANDLE thread_ = nullptr;
};

class Driver {
 public:
  explicit Driver(std::string shots) : shots_(std::move(shots)) {}
  ~Driver() {
    racer_.reset();
    for (HANDLE h : locks_) CloseHandle(h);
    for (auto* list : {&spawned_, &kept_})
      for (HANDLE h : *list) {
        if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) TerminateProcess(h, 99);
        CloseHandle(h);
      }
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
  }

  bool Step(const std::vector<std::string>& a) {
    const std::string& op = a[0];
    auto arg = [&](std::size_t i) { return i < a.size() ? a[i] : std::string(); };
    if (op == "start") return Start(arg(1), arg(2));
    if (op == "spawn") return Spawn(arg(1), spawned_);
    if (op == "spawned-ended") return SpawnedEnded();
    if (op == "spawn-keep") return Spawn(arg(1), kept_);
    if (op == "kept-running") {
      for (HANDLE h : kept_)
        if (WaitForSingleObject(h, 0) != WAIT_TIMEOUT) return false;
      return true;
    }
    if (op == "window") return WaitFor([&] { return TopWindow(Widen(arg(1))) != nullptr; });
    if (op == "page") return WaitFor([&] { return VisibleChildOfClass(Widen(arg(1))) != nullptr; });
    if (op == "click") return Click(Widen(arg(1)));
    if (op == "wait-enabled")
      return WaitFor([&] {
        HWND b = FindControl(Widen(arg(1)), L"Button");
        return b && IsWindowEnabled(b);
      });
    if (op == "check" || op == "uncheck") return SetCheck(Widen(arg(1)), op == "check");
    if (op == "select") return Select(std::stoi(arg(1)));
    if (op == "box") return AnswerBox(Widen(arg(1)), arg(2));
    if (op == "no-box") return NoBox(Widen(arg(1)), DWORD(std::stoul(arg(2))));
    if (op == "close") {
      HWND w = nullptr;
      if (!WaitFor([&] { return (w = TopWindow(Widen(arg(1)))) != nullptr; })) return false;
      return PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
    }
    if (op == "browse") return Browse(Widen(arg(1)));
    if (op == "label-visible")
      return WaitFor([&] { return FindControl(Widen(arg(1)), L"Static") != nullptr; });
    if (op == "has")
      return WaitFor([&] { return FindControl(Widen(arg(2)), Widen(arg(1))) != nullptr; });
    if (op == "no-window") return TopWindow(Widen(arg(1))) == nullptr;
    if (op == "shot") return Shot(arg(1));
    if (op == "sleep") {
      Sleep(DWORD(std::stoul(arg(1))));
      return true;
    }
    if (op == "exit")
      return WaitExit(DWORD(std::stoul(arg(1))), a.size() > 2 ? DWORD(std::stoul(arg(2))) : 0);
    if (op == "box-text") return BoxText(Widen(arg(1)), Widen(arg(2)));
    if (op == "link") return CheckLink(Widen(arg(1)), Widen(arg(2)));
    if (op == "file") return GetFileAttributesW(Widen(arg(1)).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (op == "no-file") return GetFileAttributesW(Widen(arg(1)).c_str()) == INVALID_FILE_ATTRIBUTES;
    if (op == "key") return Key(arg(1));
    if (op == "focused")
      return WaitFor([&] { return TextOf(Focused()) == Widen(arg(1)); }, 10000) ||
             Complain("the focus is on \"" + Narrow(TextOf(Focused())) + "\"");
    if (op == "is-checked") {
      HWND b = FindControl(Widen(arg(1)), L"Button");
      return b && (SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) == (arg(2) == "1");
    }
    if (op == "wait-box") return WaitFor([&] { return Box(Widen(arg(1))) != nullptr; });
    if (op == "dpi") return Dpi() == std::stoi(arg(1)) || Complain("dpi " + std::to_string(Dpi()));
    if (op == "fits") return Fits();
    if (op == "mkdir") return SHCreateDirectoryExW(nullptr, Widen(arg(1)).c_str(), nullptr) == 0 ||
                              GetFileAttributesW(Widen(arg(1)).c_str()) != INVALID_FILE_ATTRIBUTES;
    if (op == "lock") {
      HANDLE h = CreateFileW(Widen(arg(1)).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                             nullptr);
      if (h == INVALID_HANDLE_VALUE) return Complain("cannot lock " + arg(1));
      locks_.push_back(h);
      return true;
    }
    if (op == "load") {
      // Mapped as a program's library is, without running its code.
      if (!LoadLibraryExW(Widen(arg(1)).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES))
        return Complain("cannot load " + arg(1));
      return true;
    }
    if (op == "race") {
      std::vector<std::wstring> names;
      for (std::size_t i = 2; i < a.size(); ++i) names.push_back(Widen(a[i]));
      racer_ = std::make_unique<Racer>(Widen(arg(1)), names);
      return true;
    }
    if (op == "race-check") {
      if (!racer_) return Complain("no racer");
      racer_->Stop();
      std::fprintf(stderr, "the racer saw %d files and replaced %zu while in use (%d after)\n",
                   racer_->seen(), racer_->replaced().size(), racer_->late());
      for (const std::wstring& p : racer_->replaced())
        std::fprintf(stderr, "  replaced: %s\n", Narrow(p).c_str());
      return racer_->seen() > 0;
    }
    std::fprintf(stderr, "unknown step: %s\n", op.c_str());
    return false;
  }

 private:
  template <typename Pred>
  bool WaitFor(Pred pred, DWORD timeout = kDefaultTimeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeout) {
      if (pred()) return true;
      Sleep(100);
    }
    return false;
  }

  bool Start(const std::string& path, const std::string& args) {
    if (process_.hProcess) {  // a later program of the same run, such as the uninstaller
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      process_ = {};
    }
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    std::wstring cmd = L"\"" + Widen(path) + L"\"";
    if (!args.empty()) cmd += L" " + Widen(args);
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &process_)) {
      std::fprintf(stderr, "cannot start %s (error %lu)\n", path.c_str(), GetLastError());
      return false;
    }
    return true;
  }

  bool Spawn(const std::string& path, std::vector<HANDLE>& into) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + Widen(path) + L"\"";
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return false;
    CloseHandle(pi.hThread);
    into.push_back(pi.hProcess);
    WaitForInputIdle(pi.hProcess, 10000);
    return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT;  // still running
  }

  bool SpawnedEnded() {
    for (HANDLE h : spawned_) {
      if (WaitForSingleObject(h, kDefaultTimeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "a spawned program is still running\n");
        return false;
      }
      DWORD code = 1;
      GetExitCodeProcess(h, &code);
      if (code != 0) {
        std::fprintf(stderr, "a spawned program ended with %lu\n", code);
        return false;
      }
    }
    return true;
  }

  struct Search {
    DWORD pid;
    std::wstring cls;
    std::wstring title;
    bool any_title;
    HWND found;
  };

  static BOOL CALLBACK TopProc(HWND h, LPARAM lp) {
    auto* s = reinterpret_cast<Search*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid != s->pid || !IsWindowVisible(h)) return TRUE;
    if (!s->cls.empty() && ClassOf(h) != s->cls) return TRUE;
    if (!s->any_title && TextOf(h) != s->title) return TRUE;
    s->found = h;
    return FALSE;
  }

  HWND TopWindow(const std::wstring& cls, const std::wstring& title = L"", bool any_title = true) {
    Search s{process_.dwProcessId, cls, title, any_title, nullptr};
    EnumWindows(&TopProc, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  // Children of every visible top-level window of the installer, deepest included.
  std::vector<HWND> Controls() {
    std::vector<HWND> out;
    struct Ctx {
      DWORD pid;
      std::vector<HWND>* tops;
    };
    std::vector<HWND> tops;
    Ctx ctx{process_.dwProcessId, &tops};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* c = reinterpret_cast<Ctx*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == c->pid && IsWindowVisible(h) && IsWindowEnabled(h)) c->tops->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    for (HWND top : tops)
      EnumChildWindows(
          top,
          [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&out));
    return out;
  }

  HWND VisibleChildOfClass(const std::wstring& cls) {
    for (HWND h : Controls())
      if (IsWindowVisible(h) && ClassOf(h) == cls) return h;
    return nullptr;
  }

  HWND FindControl(const std::wstring& text, const std::wstring& cls) {
    for (HWND h : Controls())
      if (IsWindowVisible(h) && lstrcmpiW(ClassOf(h).c_str(), cls.c_str()) == 0 &&
          TextOf(h) == text)
        return h;
    return nullptr;
  }

  bool Click(const std::wstring& text) {
    HWND b = nullptr;
    if (!WaitFor([&] { return (b = FindControl(text, L"Button")) && IsWindowEnabled(b); })) {
      std::fprintf(stderr, "no enabled button \"%s\"\n", Narrow(text).c_str());
      return false;
    }
    // BM_CLICK is what the keyboard and mouse end in: the button notifies its parent.
    PostMessageW(b, BM_CLICK, 0, 0);
    Sleep(150);
    return true;
  }

  bool SetCheck(const std::wstring& text, bool checked) {
    HWND b = nullptr;
    if (!WaitFor([&] { return (b = FindControl(text, L"Button")) != nullptr; })) return false;
    if ((SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked)
      SendMessageW(b, BM_CLICK, 0, 0);
    return (SendMessageW(b, BM_GETCHECK, 0, 0) == BST_CHECKED) == checked;
  }

  bool Select(int index) {
    HWND combo = nullptr;
    if (!WaitFor([&] { return (combo = VisibleChildOfClass(L"ComboBox")) != nullptr; }))
      return false;
    SendMessageW(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageW(GetParent(combo), WM_COMMAND,
                 MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
    return SendMessageW(combo, CB_GETCURSEL, 0, 0) == index;
  }

  HWND Box(const std::wstring& title) { return TopWindow(L"#32770", title, false); }

  bool AnswerBox(const std::wstring& title, const std::string& button) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = Box(title)) != nullptr; })) {
      std::fprintf(stderr, "no box \"%s\"\n", Narrow(title).c_str());
      return false;
    }
    int id = button == "Yes" ? IDYES : button == "No" ? IDNO : IDOK;
    HWND b = GetDlgItem(box, id);
    if (!b) return false;
    Sleep(200);
    PostMessageW(b, BM_CLICK, 0, 0);
    answeredAt_ = GetTickCount();
    return WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 10000);
  }

  bool BoxText(const std::wstring& title, const std::wstring& text) {
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = Box(title)) != nullptr; })) {
      std::fprintf(stderr, "no box \"%s\"\n", Narrow(title).c_str());
      return false;
    }
    for (HWND c = FindWindowExW(box, nullptr, L"Static", nullptr); c;
         c = FindWindowExW(box, c, L"Static", nullptr)) {
      if (TextOf(c).find(text) != std::wstring::npos) return true;
    }
    std::fprintf(stderr, "the box \"%s\" does not say \"%s\"\n", Narrow(title).c_str(),
                 Narrow(text).c_str());
    return false;
  }

  bool NoBox(const std::wstring& title, DWORD ms) {
    return !WaitFor([&] { return Box(title) != nullptr; }, ms);
  }

  bool Browse(const std::wstring& path) {
    HWND dialog = nullptr;
    if (!WaitFor([&] {
          dialog = TopWindow(L"#32770");
          return dialog && FindWindowExW(dialog, nullptr, L"SysTreeView32", nullptr);
        })) {
      std::fprintf(stderr, "no folder browser\n");
      return false;
    }
    Sleep(300);
    // The path must live in the installer's memory for the dialog to read it.
    const std::size_t bytes = (path.size() + 1) * sizeof(wchar_t);
    void* remote = VirtualAllocEx(process_.hProcess, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    if (!remote || !WriteProcessMemory(process_.hProcess, remote, path.c_str(), bytes, nullptr))
      return false;
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote));
    Sleep(300);
    HWND ok = GetDlgItem(dialog, IDOK);
    PostMessageW(ok, BM_CLICK, 0, 0);
    bool closed = WaitFor([&] { return !IsWindow(dialog); }, 10000);
    VirtualFreeEx(process_.hProcess, remote, 0, MEM_RELEASE);
    return closed;
  }

  bool Shot(const std::string& name) {
    HWND target = GetForegroundWindow();
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    RECT fr{};
    GetWindowRect(target, &fr);
    if (pid != process_.dwProcessId || fr.right - fr.left < 8 || fr.bottom - fr.top < 8) {
      target = TopWindow(L"TLogoForm");
      if (!target) target = TopWindow(L"TLanguageForm");
    }
    if (!target) return false;
    Sleep(400);  // let a page finish painting
    RECT r{};
    GetWindowRect(target, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    BitBlt(mem, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    nq::pictures::Image image(w, h);
    const auto* px = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < w * h; ++i)
      image.pixels[std::size_t(i)] = {std::uint8_t(px[i] >> 16), std::uint8_t(px[i] >> 8),
                                      std::uint8_t(px[i]), 255};
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    if (shots_.empty()) return true;
    return nq::pictures::WriteFileBytes(shots_ + "\\" + name + ".png", nq::pictures::EncodePng(image));
  }

  static bool Complain(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    return false;
  }

  // ---- Keys --------------------------------------------------------------------------------

  HWND Focused() {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
  }

  bool Key(const std::string& spec) {
    bool shift = false;
    std::string name = spec;
    if (name.rfind("shift+", 0) == 0) {
      shift = true;
      name = name.substr(6);
    }
    WORD vk = 0;
    if (name == "TAB") vk = VK_TAB;
    else if (name == "ENTER") vk = VK_RETURN;
    else if (name == "ESC") vk = VK_ESCAPE;
    else if (name == "SPACE") vk = VK_SPACE;
    else if (name == "UP") vk = VK_UP;
    else if (name == "DOWN") vk = VK_DOWN;
    else if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
      vk = WORD(std::toupper(static_cast<unsigned char>(name[0])));
    else return Complain("unknown key " + spec);
    // Real key strokes into the installer's active window, as a keyboard would type them.
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(process_.dwThreadId, &info) && info.hwndActive)
      SetForegroundWindow(info.hwndActive);
    Sleep(100);
    std::vector<INPUT> inputs;
    auto stroke = [&](WORD key, bool up) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wVk = key;
      in.ki.wScan = WORD(MapVirtualKeyW(key, 0 /* MAPVK_VK_TO_VSC */));
      in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      inputs.push_back(in);
    };
    if (shift) stroke(VK_SHIFT, false);
    stroke(vk, false);
    stroke(vk, true);
    if (shift) stroke(VK_SHIFT, true);
    const UINT sent = SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    Sleep(300);
    return sent == inputs.size() || Complain("SendInput failed");
  }

  // ---- Screen density: sizes and text fit --------------------------------------------------

  static int Dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
  }

  // The font a control is designed with, at this density: the installer's faces and heights,
  // scaled by dpi / 96; the default face is the system's message font.
  static HFONT DesignFont(const nq::installer::FontSpec& f, int dpi) {
    if (f.face.empty()) {
      NONCLIENTMETRICSW metrics{};
      metrics.cbSize = sizeof(metrics);
      SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
      LOGFONTW lf = metrics.lfMessageFont;
      if (f.heightPx > 0) lf.lfHeight = -nq::installer::ScaleForDpi(f.heightPx, dpi);
      if (f.bold) lf.lfWeight = FW_BOLD;
      return CreateFontIndirectW(&lf);
    }
    return CreateFontW(-nq::installer::ScaleForDpi(f.heightPx > 0 ? f.heightPx : 13, dpi), 0, 0, 0,
                       f.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       f.cyrillic ? RUSSIAN_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       Widen(std::string(f.face)).c_str());
  }

  static SIZE TextSize(const std::wstring& text, const nq::installer::FontSpec& font, int dpi) {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT h = DesignFont(font, dpi);
    HGDIOBJ old = SelectObject(dc, h);
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), int(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(h);
    DeleteDC(dc);
    return {r.right - r.left, r.bottom - r.top};
  }

  // The designed rectangle of a control in its window's client area, at 96 dpi.
  static nq::installer::Rect DesignRect(const nq::installer::ControlSpec& spec) {
    nq::installer::Rect r = spec.bounds;
    std::string_view parent = spec.parent;
    while (!parent.empty()) {
      const auto* p = nq::installer::FindControlSpec({spec.id.form, parent});
      if (!p) break;
      r.left += p->bounds.left;
      r.top += p->bounds.top;
      parent = p->parent;
    }
    return r;
  }

  bool Fits() {
    using nq::installer::ControlKind;
    const int dpi = Dpi();
    auto px = [dpi](int v) { return nq::installer::ScaleForDpi(v, dpi); };
    bool ok = true;
    auto fail = [&](const std::wstring& what, const std::string& why) {
      std::fprintf(stderr, "does not fit at %d dpi: \"%s\" %s\n", dpi, Narrow(what).c_str(),
                   why.c_str());
      ok = false;
    };
    int checked = 0;
    for (const nq::installer::FormSpec& form : nq::installer::FormSpecs()) {
      HWND window = VisibleChildOfClass(Widen(std::string(form.className)));
      if (!window && form.border != nq::installer::BorderStyle::None)
        window = TopWindow(Widen(std::string(form.className)));
      if (!window || !IsWindowVisible(window)) continue;
      RECT client{};
      GetClientRect(window, &client);
      if (client.right != px(form.clientWidth) || client.bottom != px(form.clientHeight))
        fail(Widen(std::string(form.className)),
             "client " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
      for (const nq::installer::ControlSpec& spec : nq::installer::ControlSpecsOf(form.id)) {
        const bool windowed = spec.kind == ControlKind::Label || spec.kind == ControlKind::Button ||
                              spec.kind == ControlKind::CheckBox ||
                              spec.kind == ControlKind::ComboBox || spec.kind == ControlKind::Edit;
        if (!windowed) continue;
        // The control's window is the child at the designed place, scaled.
        const nq::installer::Rect want = nq::installer::ScaleForDpi(DesignRect(spec), dpi);
        HWND control = nullptr;
        for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          RECT r{};
          GetWindowRect(child, &r);
          MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
          if (r.left == want.left && r.top == want.top && IsWindowVisible(child)) control = child;
        }
        if (!control) {
          if (spec.visible && spec.kind != ControlKind::Edit)
            fail(Widen(std::string(spec.id.name)), "no window at its scaled place");
          continue;
        }
        RECT r{};
        GetWindowRect(control, &r);
        const int w = r.right - r.left, h = r.bottom - r.top;
        const std::wstring text = TextOf(control);
        if (spec.kind != ControlKind::ComboBox && spec.kind != ControlKind::Label &&
            w != want.width)
          fail(text, "width " + std::to_string(w) + ", designed " + std::to_string(want.width));
        if (text.empty()) continue;
        const SIZE t = TextSize(text, spec.font, dpi);
        int room = w, height = h;
        switch (spec.kind) {
          case ControlKind::Label: room -= spec.font.shadow ? px(1) : 0; break;
          case ControlKind::Button:  // margins and the 20-pixel glyph, as the buttons draw them
            room -= spec.glyph >= 0 ? px(16) + px(20) + px(8) : px(8);
            break;
          case ControlKind::CheckBox: room -= px(13) + px(6); break;
          case ControlKind::ComboBox:
            room -= px(26) + GetSystemMetrics(SM_CXVSCROLL);
            height = px(spec.interval > 0 ? spec.interval : 22);
            break;
          case ControlKind::Edit: room -= px(4); height -= px(2); break;
          default: break;
        }
        ++checked;
        if (t.cx > room || t.cy > height)
          fail(text, "needs " + std::to_string(t.cx) + "x" + std::to_string(t.cy) + ", has " +
                         std::to_string(room) + "x" + std::to_string(height));
      }
    }
    if (checked == 0) return Complain("no control checked");
    std::printf("  %d texts fit at %d dpi\n", checked, dpi);
    return ok;
  }

  bool WaitExit(DWORD ms, DWORD expected) {
    if (WaitForSingleObject(process_.hProcess, ms) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "the installer did not end\n");
      return false;
    }
    // How long the program took to end after the last answer given to one of its boxes (the
    // quit question of a cancel, say), for the test's output.
    if (answeredAt_ != 0) {
      std::printf("  ended %lu ms after the last box was answered\n", GetTickCount() - answeredAt_);
      answeredAt_ = 0;
    }
    DWORD code = 1;
    GetExitCodeProcess(process_.hProcess, &code);
    if (code != expected)
      std::fprintf(stderr, "the installer ended with %lu, not %lu\n", code, expected);
    return code == expected;
  }

  bool CheckLink(const std::wstring& lnk, const std::wstring& target) {
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
      return false;
    IPersistFile* file = nullptr;
    bool ok = false;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(lnk.c_str(), STGM_READ))) {
        wchar_t path[MAX_PATH] = {};
        link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH);
        ok = lstrcmpiW(path, target.c_str()) == 0;
        if (!ok)
          std::fprintf(stderr, "link %s points at %s\n", Narrow(lnk).c_str(),
                       Narrow(path).c_str());
      } else {
        std::fprintf(stderr, "no link %s\n", Narrow(lnk).c_str());
      }
      file->Release();
    }
    link->Release();
    return ok;
  }

  std::string shots_;
  PROCESS_INFORMATION process_{};
  std::unique_ptr<Racer> racer_;
  std::vector<HANDLE> locks_;
  DWORD answeredAt_ = 0;  // when the last box was answered; 0 once reported
  std::vector<HANDLE> spawned_;
  std::vector<HANDLE> kept_;
};

// %APPDATA%, %USERPROFILE% and the like, as the installer's user sees them.
std::string Expand(const std::string& word) {
  const std::wstring w = Widen(word);
  wchar_t out[4096] = {};
  if (ExpandEnvironmentStringsW(w.c_str(), out, 4096) == 0) return word;
  return Narrow(out);
}

std::vector<std::string> Split(const std::string& line) {
  // Words split at spaces; a word in double quotes may hold spaces.
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      std::size_t end = line.find('"', i + 1);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      std::size_t end = line.find(' ', i);
      if (end == std::string::npos) end = line.size();
      out.push_back(line.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: e2e_driver SCRIPT [SHOTS_DIR]\n");
    return 2;
  }
  CoInitialize(nullptr);
  // Aware of the screen density like the installer, so sizes read from its windows and the
  // fonts made here are in real pixels.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
    set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, v2
  std::ifstream in(std::filesystem::path(argv[1]), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read the script\n");
    return 2;
  }
  Driver driver(argc > 2 ? Narrow(argv[2]) : std::string());
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto words = Split(line);
    for (std::string& w : words) w = Expand(w);
    if (words.empty()) continue;
    std::printf("step %d: %s\n", number, line.c_str());
    std::fflush(stdout);
    if (!driver.Step(words)) {
      std::fprintf(stderr, "FAILED at line %d: %s\n", number, line.c_str());
      return 1;
    }
  }
  std::printf("all steps passed\n");
  return 0;
}
