// Uninstall.exe: removes what the installer made - the product's files, its shortcuts, the
// uninstall entry and the per-user folders. "/S" removes without asking. A running program
// cannot delete its own file, so a copy in the temporary folder ("/cleanup PID DIR") waits for
// this one to end and then deletes the uninstaller and the emptied folders.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cwctype>
#include <string>

#include "product_window.h"

namespace {

constexpr wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\NQ Moltravix 3";

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, path))) return {};
  return path;
}

std::wstring WithSlash(std::wstring path) {
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path;
}

// Deletes a folder with everything in it, except the file `keep`.
void DeleteTree(const std::wstring& dir, const std::wstring& keep) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((WithSlash(dir) + L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = WithSlash(dir) + name;
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) DeleteTree(path, keep);
      else if (lstrcmpiW(path.c_str(), keep.c_str()) != 0) DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(dir.c_str());
}

// "Moltravix 3.lnk" and the numbered "Moltravix 3(N).lnk" that repeated installs add.
bool IsQuickLaunchLink(const std::wstring& name) {
  const std::wstring stem = L"Moltravix 3";
  if (lstrcmpiW(name.c_str(), (stem + L".lnk").c_str()) == 0) return true;
  if (name.size() < stem.size() + 7 || name.compare(0, stem.size() + 1, stem + L"(") != 0)
    return false;
  std::size_t i = stem.size() + 1;
  std::size_t digits = 0;
  while (i < name.size() && std::iswdigit(name[i])) ++i, ++digits;
  return digits > 0 && lstrcmpiW(name.c_str() + i, L").lnk") == 0;
}

void RemoveShortcuts() {
  const std::wstring group = WithSlash(Folder(CSIDL_PROGRAMS)) + L"NQ Moltravix 3";
  for (const wchar_t* name :
       {L"Moltravix 3.lnk", L"Help.lnk", L"Moltravix WebSite.lnk", L"Uninstall.lnk"})
    DeleteFileW((group + L"\\" + name).c_str());
  RemoveDirectoryW(group.c_str());
  DeleteFileW((WithSlash(Folder(CSIDL_DESKTOPDIRECTORY)) + L"Moltravix 3.lnk").c_str());
  const std::wstring quick =
      WithSlash(Folder(CSIDL_APPDATA)) + L"Microsoft\\Internet Explorer\\Quick Launch\\";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((quick + L"Moltravix 3*.lnk").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (IsQuickLaunchLink(found.cFileName)) DeleteFileW((quick + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void RemovePerUserFolders() {
  const std::wstring company = WithSlash(Folder(CSIDL_APPDATA)) + L"Nequatra";
  DeleteTree(company + L"\\NQ Moltravix", L"");
  RemoveDirectoryW(company.c_str());  // only when nothing else of the company is left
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

// The temporary copy's part: wait for the uninstaller to end, then remove what it could not.
int Cleanup(DWORD pid, const std::wstring& product_dir) {
  if (HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, pid)) {
    WaitForSingleObject(parent, 30000);
    CloseHandle(parent);
  }
  DeleteTree(product_dir, L"");
  // The company folder the installer made around the product goes too once it is empty; a
  // folder the user chose for the product stays.
  const std::wstring parent = ParentOf(product_dir);
  const auto slash = parent.find_last_of(L'\\');
  if (slash != std::wstring::npos && lstrcmpiW(parent.c_str() + slash + 1, L"Nequatra") == 0)
    RemoveDirectoryW(parent.c_str());
  MoveFileExW(OwnPath().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return 0;
}

void StartCleanup(const std::wstring& product_dir) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring copy = std::wstring(temp) + L"NQ Moltravix 3 cleanup.exe";
  if (!CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE)) return;
  std::wstring cmd = L"\"" + copy + L"\" /cleanup " + std::to_wstring(GetCurrentProcessId()) +
                     L" \"" + product_dir + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, temp, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc >= 4 && lstrcmpiW(argv[1], L"/cleanup") == 0)
    return Cleanup(DWORD(std::wcstoul(argv[2], nullptr, 10)), argv[3]);
  const bool silent = argc >= 2 && lstrcmpiW(argv[1], L"/S") == 0;
  LocalFree(argv);

  const bool russian = moltravix::ProductLanguage() == 0;
  const wchar_t* title = russian ? L"Удаление NQ Moltravix 3" : L"NQ Moltravix 3 Uninstall";
  if (!silent &&
      MessageBoxW(nullptr,
                  russian ? L"Удалить NQ Moltravix 3 и все его компоненты?"
                          : L"Remove NQ Moltravix 3 and all of its components?",
                  title, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return 1;

  const std::wstring self = OwnPath();
  const std::wstring product_dir = ParentOf(self);
  RemoveShortcuts();
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kUninstallKey);
  RemovePerUserFolders();
  DeleteTree(product_dir, self);  // all but this program, which the copy removes
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  if (!silent)
    MessageBoxW(nullptr,
                russian ? L"NQ Moltravix 3 удалён с вашего компьютера."
                        : L"NQ Moltravix 3 was removed from your computer.",
                title, MB_OK | MB_ICONINFORMATION);
  StartCleanup(product_dir);
  return 0;
}
