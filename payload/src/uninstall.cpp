// Uninstall.exe: removes what the installer wrote and nothing else. The installer keeps a record
// of every file and folder it wrote ("Uninstall.lst" beside this program: product files, links,
// the options file, the per-user folders); this program deletes those files, then those folders
// that are empty, and the uninstall entry. A file the user put into one of the folders stays,
// and so does its folder.
//
// The record is trusted only when its SHA-256 is the one the installer kept in the uninstall
// entry (which only administrators can change); otherwise it is ignored, said so, and only the
// product's own files in this folder are removed. A product file whose digest shows that it was
// changed since the install is kept, and said so. A file that cannot be deleted now (a running
// program) is deleted at the next restart; the uninstall entry goes only once every file is gone
// or due to go.
//
//   Uninstall.exe              asks first, reports at the end
//   Uninstall.exe /SILENT      asks nothing; errors are shown
//   Uninstall.exe /VERYSILENT  shows nothing (/S is the same)
// Exit codes: 0 removed, 1 could not start (bad option), 2 cancelled, 3 something could not be
// removed (every such failure is named in the closing box, the uninstall entry's included),
// 3010 removed but for files in use, which go when Windows next starts (and their folders too).
//
// A running program cannot delete its own file, so a copy in a private temporary folder
// ("/cleanup PID LIST SELF HLIST HCOPY") waits for this one to end, deletes it and then the
// folders named in LIST that are empty by then. The copy and its list are handed to it held
// open (HLIST and HCOPY, inherited handles that share reading only), so that nothing can change
// them before or while it runs.
#include <windows.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cwctype>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/crypto/sha256.h"
#include "product_window.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";
constexpr char kRecordHeader[] = "NQ Moltravix 3 install record 1";
constexpr wchar_t kRecordDigestValue[] = L"InstallRecordSHA256";

// 3010 is Windows' own "done; a restart is needed to finish", which deployment tools know.
enum ExitCode {
  kRemoved = 0, kCouldNotStart = 1, kCancelled = 2, kIncomplete = 3, kRemovedAtRestart = 3010
};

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
  bool untrusted = false;   // a record was there, but the uninstall entry does not vouch for it
  bool unreadable = false;  // there, but could not be read
  std::vector<std::wstring> files;
  std::vector<std::string> digests;  // per file, "" when none was recorded
  std::vector<std::wstring> folders;
};

std::string Sha256Hex(const std::string& bytes) {
  nq::codecs::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : sha.Finish()) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

bool ReadBytes(const std::wstring& path, std::string& bytes) {
  std::ifstream in(Long(path).c_str(), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The record's digest as the installer kept it in the uninstall entry.
std::string RecordedDigest() {
  wchar_t data[80] = {};
  DWORD size = sizeof data - sizeof(wchar_t);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, kRecordDigestValue, RRF_RT_REG_SZ, nullptr,
                   data, &size) != ERROR_SUCCESS)
    return {};
  std::string hex;
  for (const wchar_t* c = data; *c != 0; ++c) hex.push_back(char(*c));
  return hex;
}

Record ReadRecord(const std::wstring& path) {
  Record r;
  std::string bytes;
  if (!ReadBytes(path, bytes)) {
    r.unreadable = Exists(path);
    return r;
  }
  if (Sha256Hex(bytes) != RecordedDigest()) {
    r.untrusted = true;
    return r;
  }
  std::istringstream in(bytes);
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
    if (line[0] == 'F') {
      const std::string entry = line.substr(2);
      const std::size_t tab = entry.find('\t');
      r.files.push_back(FromUtf8(entry.substr(0, tab)));
      r.digests.push_back(tab == std::string::npos ? std::string() : entry.substr(tab + 1));
    } else if (line[0] == 'D') {
      r.folders.push_back(FromUtf8(line.substr(2)));
    }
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
  r.digests.resize(r.files.size());
  return r;
}

// The temporary copy's part: wait for the uninstaller to end, then remove what it could not.
int Cleanup(DWORD pid, const std::wstring& list, const std::wstring& uninstaller, HANDLE heldList,
            HANDLE heldCopy) {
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
  if (heldList) CloseHandle(heldList);
  DeleteFileW(list.c_str());
  RemoveEmptyFolders(folders);
  // This copy and its private folder go now if the system lets a running program's file go,
  // else at the next restart.
  if (heldCopy) CloseHandle(heldCopy);
  const std::wstring own = OwnPath();
  if (!DeleteFileW(own.c_str())) MoveFileExW(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!RemoveDirectoryW(ParentOf(own).c_str()))
    MoveFileExW(ParentOf(own).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return 0;
}

std::string ToUtf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// A folder under the temporary folder that only this account, the administrators and the
// system may change, under a random name that did not exist; held so that it cannot be renamed.
std::wstring PrivateFolder(HANDLE& held) {
  std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    alignas(TOKEN_USER) BYTE buffer[256];
    DWORD size = 0;
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      sddl += L"(A;OICI;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
    }
    CloseHandle(token);
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return {};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  std::random_device random;
  std::wstring folder;
  for (int attempt = 0; attempt < 8 && folder.empty(); ++attempt) {
    wchar_t name[48];
    swprintf(name, 48, L"NQ Moltravix 3 cleanup %08x%08x", random(), random());
    const std::wstring path = std::wstring(temp) + name;
    if (!CreateDirectoryW(path.c_str(), &attributes)) continue;  // never one that exists
    held = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (held != INVALID_HANDLE_VALUE) folder = path + L"\\";
  }
  LocalFree(descriptor);
  return folder;
}

// Writes `bytes` as a new file (never over one, never through a link) and returns it held open
// for reading with only reading shared, so that nothing can change it before it runs.
HANDLE WriteHeldCopy(const std::wstring& path, const std::string& bytes) {
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (out == INVALID_HANDLE_VALUE) return out;
  DWORD written = 0;
  const bool ok = WriteFile(out, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  CloseHandle(out);
  if (!ok) return INVALID_HANDLE_VALUE;
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (held == INVALID_HANDLE_VALUE) return held;
  // What is held must be what was written.
  std::string back(bytes.size(), '\0');
  DWORD got = 0;
  if (!ReadFile(held, back.data(), DWORD(back.size()), &got, nullptr) || got != bytes.size() ||
      back != bytes) {
    CloseHandle(held);
    return INVALID_HANDLE_VALUE;
  }
  return held;
}

// One try at starting the copy from a new private folder; false when it could not be made,
// checked or started.
bool TryStartCleanup(const std::wstring& self, const std::vector<std::wstring>& folders) {
  std::string program;
  if (!ReadBytes(self, program)) return false;
  HANDLE folderHandle = INVALID_HANDLE_VALUE;
  const std::wstring folder = PrivateFolder(folderHandle);
  if (folder.empty()) return false;
  bool started = false;
  const std::wstring copy = folder + L"NQ Moltravix 3 cleanup.exe";
  const std::wstring list = folder + L"NQ Moltravix 3 cleanup.lst";
  std::string listText;
  for (const std::wstring& f : folders) listText += ToUtf8(f) + "\r\n";
  HANDLE heldList = WriteHeldCopy(list, listText);
  HANDLE heldCopy = WriteHeldCopy(copy, program);
  if (heldList != INVALID_HANDLE_VALUE && heldCopy != INVALID_HANDLE_VALUE) {
    // The copy inherits the two held handles, and with them the guard on its files.
    SetHandleInformation(heldList, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(heldCopy, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    std::wstring cmd = L"\"" + copy + L"\" /cleanup " + std::to_wstring(GetCurrentProcessId()) +
                       L" \"" + list + L"\" \"" + self + L"\" " +
                       std::to_wstring(reinterpret_cast<std::uintptr_t>(heldList)) + L" " +
                       std::to_wstring(reinterpret_cast<std::uintptr_t>(heldCopy));
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // Only the two held handles are inheritable in this program.
    if (CreateProcessW(copy.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       folder.c_str(), &si, &pi)) {
      started = true;
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
  }
  if (heldList != INVALID_HANDLE_VALUE) CloseHandle(heldList);
  if (heldCopy != INVALID_HANDLE_VALUE) CloseHandle(heldCopy);
  CloseHandle(folderHandle);
  return started;
}

// False when the copy could not be started: this program and `folders` then stay. A copy that
// does not read back as written (something got at it before it was held) is never run; a new
// folder is tried instead.
bool StartCleanup(const std::wstring& self, const std::vector<std::wstring>& folders) {
  for (int attempt = 0; attempt < 3; ++attempt)
    if (TryStartCleanup(self, folders)) return true;
  return false;
}

enum class Mode { Interactive, Silent, VerySilent };

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  RestrictDllSearch();
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 5 && lstrcmpiW(argv[1], L"/cleanup") == 0) {
    const auto handle = [&](int i) {
      return i < argc ? reinterpret_cast<HANDLE>(std::uintptr_t(std::wcstoull(argv[i], nullptr, 10)))
                      : HANDLE(nullptr);
    };
    return Cleanup(DWORD(std::wcstoul(argv[2], nullptr, 10)), argv[3], argv[4], handle(5),
                   handle(6));
  }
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
  std::wstring notes;  // what the closing message tells beside the outcome
  if (record.unreadable)
    failed(L"Не удалось прочитать список установленных файлов: ",
           L"The list of installed files could not be read: ", recordFile);
  if (record.untrusted) {
    notes += russian ? L"\r\nСписок установленных файлов изменён после установки и не используется."
                     : L"\r\nThe list of installed files was changed after the install and is "
                       L"not used.";
  }
  if (!record.found) record = KnownProductFiles(productDir);

  std::wstring kept, atRestart;
  bool productLeft = false;
  for (std::size_t i = 0; i < record.files.size(); ++i) {
    const std::wstring& file = record.files[i];
    if (lstrcmpiW(file.c_str(), self.c_str()) == 0 || !Exists(file)) continue;
    std::string bytes;
    if (!record.digests[i].empty() && ReadBytes(file, bytes) &&
        Sha256Hex(bytes) != record.digests[i]) {
      kept += L"\r\n" + file;  // changed since the install: the user's now
      continue;
    }
    SetFileAttributesW(Long(file).c_str(), FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(Long(file).c_str()) || Gone(GetLastError())) continue;
    // In use: it goes at the next restart, if the system lets us say so.
    if (MoveFileExW(Long(file).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      atRestart += L"\r\n" + file;
    } else {
      failed(L"Файл не удалён: ", L"File not removed: ", file);
      productLeft = true;
    }
  }
  // The entry stays while something of the product could not be removed, so that the
  // uninstall can be run again.
  if (!productLeft) {
    if (!DeleteFileW(Long(recordFile).c_str()) && !Gone(GetLastError()))
      failed(L"Файл не удалён: ", L"File not removed: ", recordFile);
    const LSTATUS key = RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
    if (key != ERROR_SUCCESS && key != ERROR_FILE_NOT_FOUND)
      failed(L"Не удалось удалить запись из списка программ: ",
             L"The entry in the list of programs could not be removed: ",
             std::wstring(L"HKEY_LOCAL_MACHINE\\") + kUninstallKey);
  }
  std::vector<std::wstring> stuck;
  const std::vector<std::wstring> left = RemoveEmptyFolders(record.folders, &stuck);
  for (const std::wstring& dir : stuck)
    failed(L"Папка не удалена: ", L"Folder not removed: ", dir);
  // The folders that still hold a file due to go at the restart go after it, if empty by then
  // (the list is worked in order, and `left` holds the deepest first).
  if (!atRestart.empty())
    for (const std::wstring& dir : left) MoveFileExW(Long(dir).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  if (!kept.empty())
    notes += (russian ? L"\r\nИзменённые вами файлы сохранены:" : L"\r\nFiles you changed are kept:") + kept;
  if (!atRestart.empty())
    notes += (russian ? L"\r\nБудут удалены после перезагрузки:"
                      : L"\r\nThese files will be removed when Windows restarts:") + atRestart;
  // This program and the folders that held it go once it has ended.
  if (!StartCleanup(self, left))
    failed(L"Файл не удалён: ", L"File not removed: ", self);

  if (!failures.empty()) {
    if (mode != Mode::VerySilent)
      MessageBoxW(nullptr,
                  ((russian ? L"Удаление не завершено:" : L"The removal is incomplete:") +
                   failures + notes)
                      .c_str(),
                  title, MB_OK | MB_ICONERROR);
  } else if (mode == Mode::Interactive) {
    MessageBoxW(nullptr,
                ((russian ? L"NQ Moltravix 3 удалён с вашего компьютера."
                          : L"NQ Moltravix 3 was removed from your computer.") + notes)
                    .c_str(),
                title, MB_OK | MB_ICONINFORMATION);
  }
  if (!failures.empty()) return kIncomplete;
  return atRestart.empty() ? kRemoved : kRemovedAtRestart;
}
