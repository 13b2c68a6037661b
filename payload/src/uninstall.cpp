// Uninstall.exe: removes what the installer wrote and nothing else. The installer keeps a record
// of every file and folder it wrote ("Uninstall.lst" beside this program: product files, links,
// the options file, the per-user folders); this program deletes those files, then those folders
// that are empty, and the uninstall entry. A file the user put into one of the folders stays,
// and so does its folder.
//
//   Uninstall.exe              asks first, reports at the end
//   Uninstall.exe /SILENT      asks nothing; errors are shown
//   Uninstall.exe /VERYSILENT  shows nothing (/S is the same)
// Exit codes: 0 removed, 1 could not start (bad option), 2 cancelled, 3 something could not be
// removed (every such failure is named in the closing box, the uninstall entry's included).
//
// A running program cannot delete its own file, so a copy in the temporary folder
// ("/cleanup PID LIST SELF") waits for this one to end, deletes it and then the folders named
// in LIST that are empty by then.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "product_window.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";
constexpr char kRecordHeader[] = "NQ Moltravix 3 install record 1";

enum ExitCode { kRemoved = 0, kCouldNotStart = 1, kCancelled = 2, kIncomplete = 3 };

// Before anything can load a library: DLLs come from System32 only, never from this program's
// folder or the current one.
void RestrictDllSearch() {
  using SetDefault = BOOL(WINAPI*)(DWORD);
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    if (auto fn = reinterpret_cast<SetDefault>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
      fn(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  }
  SetDllDirectoryW(L"");
}

// The form the file functions take without the classic length limit: "\\?\C:\..." or
// "\\?\UNC\server\share\..." for a long absolute path; any other path as it is.
std::wstring Long(const std::wstring& path) {
  constexpr std::size_t kClassicLimit = MAX_PATH - 12;
  if (path.size() < kClassicLimit || path.rfind(L"\\\\?\\", 0) == 0) return path;
  const std::wstring tail = path + L'\\';
  if (tail.find(L"\\.\\") != std::wstring::npos || tail.find(L"\\..\\") != std::wstring::npos)
    return path;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return {};
  return path;
}

std::wstring WithSlash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), DWORD(path.size())));
  return path;
}

std::wstring ParentOf(const std::wstring& path) {
  std::wstring p = path;
  while (!p.empty() && p.back() == L'\\') p.pop_back();
  const auto slash = p.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : p.substr(0, slash);
}

std::wstring FromUtf8(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(std::size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(Long(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool Gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool IsEmptyFolder(const std::wstring& dir) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(Long(WithSlash(dir) + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool empty = true;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") empty = false;
  } while (empty && FindNextFileW(search, &found));
  FindClose(search);
  return empty;
}

// Removes the empty ones among `folders`, the deepest first; returns those still there. An
// empty folder that could not be removed is added to `failed` when given.
std::vector<std::wstring> RemoveEmptyFolders(std::vector<std::wstring> folders,
                                             std::vector<std::wstring>* failed = nullptr) {
  std::sort(folders.begin(), folders.end(),
            [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
  std::vector<std::wstring> left;
  for (const std::wstring& dir : folders) {
    if (!Exists(dir)) continue;
    if (IsEmptyFolder(dir)) {
      // The folder icon made the product folder read-only; an empty folder may go.
      SetFileAttributesW(Long(dir).c_str(), FILE_ATTRIBUTE_NORMAL);
      if (RemoveDirectoryW(Long(dir).c_str()) || Gone(GetLastError())) continue;
      if (failed) failed->push_back(dir);
    }
    left.push_back(dir);
  }
  return left;
}

struct Record {
  bool found = false;
  bool unreadable = false;  // there, but could not be read
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
};

Record ReadRecord(const std::wstring& path) {
  Record r;
  std::ifstream in(Long(path).c_str(), std::ios::binary);
  if (!in) {
    r.unreadable = Exists(path);
    return r;
  }
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (first) {
      first = false;
      r.found = line == kRecordHeader;
      if (!r.found) return r;
      continue;
    }
    if (line.size() < 3 || line[1] != ' ') continue;
    if (line[0] == 'F') r.files.push_back(FromUtf8(line.substr(2)));
    else if (line[0] == 'D') r.folders.push_back(FromUtf8(line.substr(2)));
  }
  return r;
}

// An install made before the installer kept a record: the product's own files and links.
Record KnownProductFiles(const std::wstring& productDir) {
  Record r;
  for (const wchar_t* name : {L"Moltravix3.exe", L"Help.exe", L"Uninstall.exe",
                              L"Moltravix WebSite.url", L"MTIcons.dll", L"ReadMe.txt",
                              L"Skins\\Default.skin", L"desktop.ini"})
    r.files.push_back(WithSlash(productDir) + name);
  r.folders = {WithSlash(productDir) + L"Skins", productDir};
  const std::wstring group = WithSlash(Folder(CSIDL_PROGRAMS)) + L"NQ Moltravix 3";
  for (const wchar_t* name :
       {L"Moltravix 3.lnk", L"Help.lnk", L"Moltravix WebSite.lnk", L"Uninstall.lnk"})
    r.files.push_back(group + L"\\" + name);
  r.folders.push_back(group);
  r.files.push_back(WithSlash(Folder(CSIDL_DESKTOPDIRECTORY)) + L"Moltravix 3.lnk");
  r.files.push_back(WithSlash(Folder(CSIDL_APPDATA)) +
                    L"Microsoft\\Internet Explorer\\Quick Launch\\Moltravix 3.lnk");
  const std::wstring perUser = WithSlash(Folder(CSIDL_APPDATA)) + L"Nequatra\\NQ Moltravix";
  r.files.push_back(perUser + L"\\MTOptions.mto");
  r.folders.push_back(perUser + L"\\Icons");
  r.folders.push_back(perUser);
  return r;
}

// The temporary copy's part: wait for the uninstaller to end, then remove what it could not.
int Cleanup(DWORD pid, const std::wstring& list, const std::wstring& uninstaller) {
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(parent, 30000);
    CloseHandle(parent);
  }
  DeleteFileW(Long(uninstaller).c_str());
  std::vector<std::wstring> folders;
  std::ifstream in(list.c_str(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) folders.push_back(FromUtf8(line));
  }
  in.close();
  DeleteFileW(list.c_str());
  RemoveEmptyFolders(folders);
  MoveFileExW(OwnPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return 0;
}

std::string ToUtf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// False when the copy could not be started: this program and `folders` then stay.
bool StartCleanup(const std::wstring& self, const std::vector<std::wstring>& folders) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring copy = std::wstring(temp) + L"NQ Moltravix 3 cleanup.exe";
  const std::wstring list = std::wstring(temp) + L"NQ Moltravix 3 cleanup.lst";
  {
    std::ofstream out(list.c_str(), std::ios::binary | std::ios::trunc);
    for (const std::wstring& f : folders) out << ToUtf8(f) << "\r\n";
    if (!out) return false;
  }
  if (!CopyFileW(Long(self).c_str(), copy.c_str(), FALSE)) return false;
  std::wstring cmd = L"\"" + copy + L"\" /cleanup " + std::to_wstring(GetCurrentProcessId()) +
                     L" \"" + list + L"\" \"" + self + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, temp, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

enum class Mode { Interactive, Silent, VerySilent };

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 5 && lstrcmpiW(argv[1], L"/cleanup") == 0)
    return Cleanup(DWORD(std::wcstoul(argv[2], nullptr, 10)), argv[3], argv[4]);
  Mode mode = Mode::Interactive;
  std::wstring badOption;
  for (int i = 1; i < argc; ++i) {
    if (lstrcmpiW(argv[i], L"/S") == 0 || lstrcmpiW(argv[i], L"/VERYSILENT") == 0)
      mode = Mode::VerySilent;
    else if (lstrcmpiW(argv[i], L"/SILENT") == 0) {
      if (mode != Mode::VerySilent) mode = Mode::Silent;
    } else if (badOption.empty()) {
      badOption = argv[i];
    }
  }
  LocalFree(argv);

  const bool russian = moltravix::ProductLanguage() == 0;
  const wchar_t* title = russian ? L"Удаление NQ Moltravix 3" : L"NQ Moltravix 3 Uninstall";
  if (!badOption.empty()) {
    if (mode != Mode::VerySilent)
      MessageBoxW(nullptr,
                  (L"Unknown command line option: " + badOption +
                   L"\r\n\r\nUninstall.exe [/SILENT | /VERYSILENT | /S]")
                      .c_str(),
                  title, MB_OK | MB_ICONERROR);
    return kCouldNotStart;
  }
  if (mode == Mode::Interactive &&
      MessageBoxW(nullptr,
                  russian ? L"Удалить NQ Moltravix 3 и все его компоненты?"
                          : L"Remove NQ Moltravix 3 and all of its components?",
                  title, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return kCancelled;

  const std::wstring self = OwnPath();
  const std::wstring productDir = ParentOf(self);
  const std::wstring recordFile = productDir + L"\\Uninstall.lst";
  // Every failure met on the way, one line each, for the closing box and the exit code.
  std::wstring failures;
  auto failed = [&](const wchar_t* ru, const wchar_t* en, const std::wstring& what) {
    failures += L"\r\n" + std::wstring(russian ? ru : en) + what;
  };
  Record record = ReadRecord(recordFile);
  if (record.unreadable)
    failed(L"Не удалось прочитать список установленных файлов: ",
           L"The list of installed files could not be read: ", recordFile);
  if (!record.found) record = KnownProductFiles(productDir);

  for (const std::wstring& file : record.files) {
    if (lstrcmpiW(file.c_str(), self.c_str()) == 0 || !Exists(file)) continue;
    SetFileAttributesW(Long(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(Long(file).c_str()) && !Gone(GetLastError()))
      failed(L"Файл не удалён: ", L"File not removed: ", file);
  }
  if (!DeleteFileW(Long(recordFile).c_str()) && !Gone(GetLastError()))
    failed(L"Файл не удалён: ", L"File not removed: ", recordFile);
  const LSTATUS key = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  if (key != ERROR_SUCCESS && key != ERROR_FILE_NOT_FOUND)
    failed(L"Не удалось удалить запись из списка программ: ",
           L"The entry in the list of programs could not be removed: ",
           std::wstring(L"HKEY_LOCAL_MACHINE\\") + kUninstallKey);
  std::vector<std::wstring> stuck;
  const std::vector<std::wstring> left = RemoveEmptyFolders(record.folders, &stuck);
  for (const std::wstring& dir : stuck)
    failed(L"Папка не удалена: ", L"Folder not removed: ", dir);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  // This program and the folders that held it go once it has ended.
  if (!StartCleanup(self, left))
    failed(L"Файл не удалён: ", L"File not removed: ", self);

  if (!failures.empty()) {
    if (mode != Mode::VerySilent)
      MessageBoxW(nullptr,
                  ((russian ? L"Удаление не завершено:" : L"The removal is incomplete:") +
                   failures)
                      .c_str(),
                  title, MB_OK | MB_ICONERROR);
  } else if (mode == Mode::Interactive) {
    MessageBoxW(nullptr,
                russian ? L"NQ Moltravix 3 удалён с вашего компьютера."
                        : L"NQ Moltravix 3 was removed from your computer.",
                title, MB_OK | MB_ICONINFORMATION);
  }
  return failures.empty() ? kRemoved : kIncomplete;
}
