/*
 * Shows modal message boxes and the folder browser. Each is owned by the window Win32Windows
 * reports as the active owner or by the given form's handle, and all UTF-8 text is widened at the
 * call.
 */
#include <shlobj.h>

#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

// Once the browser is up, this selects the start folder passed through lParam; TRUE tells the
// dialog that the value is a path string, not an item list.
int CALLBACK BrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED && data) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

// Strips leading and trailing spaces only, not tabs. An empty or all-space string gives empty, and
// "  C:\App " gives "C:\App".
std::string Trim(std::string s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

void Win32Dialogs::ShowError(std::string_view text) {
  MessageBoxW(windows_.ActiveOwner(), Widen(text).c_str(), L"Error", MB_OK | MB_ICONERROR);
}

void Win32Dialogs::ShowInformation(std::string_view text) {
  MessageBoxW(windows_.ActiveOwner(), Widen(text).c_str(), L"Setup", MB_OK | MB_ICONINFORMATION);
}

bool Win32Dialogs::Confirm(std::string_view text) {
  return MessageBoxW(windows_.ActiveOwner(), Widen(text).c_str(), L"Confirm",
                     MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// True only when Retry is chosen; closing the box counts as Cancel.
bool Win32Dialogs::RetryCancel(std::string_view text) {
  return MessageBoxW(windows_.ActiveOwner(), Widen(text).c_str(), windows_.ApplicationTitle().c_str(),
                     MB_RETRYCANCEL | MB_ICONERROR) == IDRETRY;
}

std::optional<std::string> Win32Dialogs::BrowseForFolder(installer::FormId owner,
                                                         std::string_view prompt,
                                                         std::string_view initial) {
  const std::wstring title = Widen(prompt);
  const std::wstring start = Widen(initial);
  BROWSEINFOW info{};
  info.hwndOwner = windows_.FormHandle(owner);
  info.pidlRoot = nullptr;  // the desktop
  info.lpszTitle = title.c_str();  // shown above the tree
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = &BrowseCallback;
  // The start string lives until this function returns, so the pointer stays valid while the modal
  // browser runs its callback; 0 makes the callback select nothing.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (!chosen) return std::nullopt;
  // SHGetPathFromIDListW writes into a MAX_PATH buffer. The item list is freed whether or not a
  // path came back.
  wchar_t path[MAX_PATH] = {};
  const bool ok = SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  if (!ok) return std::nullopt;
  return Trim(Narrow(path));
}

}  // namespace nq::installer::win32
