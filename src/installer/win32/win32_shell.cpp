/*
 * Wraps the shell functions the installer uses: opening a file, resolving a special folder to a
 * path, saving a shortcut, setting a folder's icon and broadcasting a settings change. Each method
 * widens its UTF-8 arguments with Widen and calls the wide Windows function. COM interfaces are
 * held in the local ComPtr, so each early return releases them. Open and SpecialFolderPath take
 * their owner window from windows_, so anything the shell shows sits over the installer's forms.
 */
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "installer/win32/dll_function.h"
#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

// Releases a COM interface when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  // Out and OutVoid hand the slot to a function that fills it; nothing already held is released,
  // and here they are only used on empty pointers.
  T** Out() { return &p_; }
  void** OutVoid() { return reinterpret_cast<void**>(&p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using FolderCustomSettingsFn = HRESULT(WINAPI*)(LPSHFOLDERCUSTOMSETTINGS, PCWSTR, DWORD);

}  // namespace

void Win32Shell::Open(std::string_view file, std::string_view parameters,
                      std::string_view directory, installer::ShowMode mode) {
  const std::wstring f = Widen(file), p = Widen(parameters), d = Widen(directory);
  // An empty parameters or directory string is passed as null, so the shell uses no arguments and
  // its default directory.
  ShellExecuteW(windows_.ActiveOwner(), L"open", f.c_str(), p.empty() ? nullptr : p.c_str(),
                d.empty() ? nullptr : d.c_str(),
                mode == installer::ShowMode::Hidden ? SW_HIDE : SW_SHOWNORMAL);
}

std::optional<std::string> Win32Shell::SpecialFolderPath(installer::SpecialFolder folder,
                                                         installer::FormId owner) {
  PIDLIST_ABSOLUTE location = nullptr;
  // The folder value is passed on as the shell's CSIDL number; a failure or an empty location
  // gives nullopt.
  if (FAILED(SHGetSpecialFolderLocation(windows_.FormHandle(owner), int(folder), &location)) ||
      !location)
    return std::nullopt;
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(location, path);
  // The item list is freed before the result is checked, so both exits release it.
  CoTaskMemFree(location);
  if (!ok) return std::nullopt;
  return Narrow(path);
}

bool Win32Shell::SaveShellLink(const installer::ShellLinkSpec& link, std::string_view linkFile) {
  ComPtr<IShellLinkW> shell_link;
  // Fails, and so returns false, when COM is not initialised on the calling thread.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              shell_link.OutVoid())))
    return false;
  shell_link->SetPath(Widen(link.target).c_str());
  shell_link->SetArguments(Widen(link.arguments).c_str());
  shell_link->SetWorkingDirectory(Widen(link.workingDir).c_str());
  shell_link->SetDescription(Widen(link.description).c_str());
  ComPtr<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, file.OutVoid()))) return false;
  return SUCCEEDED(file->Save(Widen(linkFile).c_str(), FALSE));
}

std::int32_t Win32Shell::SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                               int iconIndex) {
  HMODULE shell32 = SystemLibrary(L"shell32.dll");
  // The HRESULT is returned as a plain 32-bit value; E_NOTIMPL stands for a system that lacks the
  // function.
  if (!shell32) return E_NOTIMPL;
  // The documented name first; older systems export the function only by its ordinal.
  auto fn = reinterpret_cast<FolderCustomSettingsFn>(
      reinterpret_cast<void*>(GetProcAddress(shell32, "SHGetSetFolderCustomSettings")));
  if (!fn)
    fn = reinterpret_cast<FolderCustomSettingsFn>(
        reinterpret_cast<void*>(GetProcAddress(shell32, MAKEINTRESOURCEA(709))));
  if (!fn) return E_NOTIMPL;
  std::wstring icon = Widen(iconFile);
  const std::wstring path = Widen(folder);
  SHFOLDERCUSTOMSETTINGS settings{};
  settings.dwSize = sizeof(settings);
  settings.dwMask = FCSM_ICONFILE;
  // The structure takes a non-const pointer, hence the writable copy in icon, which lives until
  // the call returns.
  settings.pszIconFile = icon.data();
  settings.cchIconFile = 0;
  settings.iIconIndex = iconIndex;
  return fn(&settings, path.c_str(), FCS_FORCEWRITE);
}

void Win32Shell::BroadcastSettingChange(std::string_view section) {
  const std::wstring text = Widen(section);
  // Sent rather than posted, so the text stays alive while each top-level window reads it; the
  // call returns once they have all handled it.
  SendMessageW(HWND_BROADCAST, WM_WININICHANGE, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

}  // namespace nq::installer::win32
