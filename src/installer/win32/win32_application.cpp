/*
 * Runs the installer's lifetime and message pumping over the shared Win32Windows. Initialize
 * enters a COM apartment on the calling thread, and the destructor leaves it only if entering
 * succeeded. Run shows the main form and then loops, and RequestEnd sets a flag and wakes the
 * loop.
 */
#include <objbase.h>

#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {

Win32Application::~Win32Application() {
  // S_FALSE (already initialized) also counts as success, and it too must be balanced by
  // CoUninitialize.
  if (com_initialized_) CoUninitialize();
}

void Win32Application::Initialize() {
  // Single-threaded apartment: the shell-link object lives on this thread.
  com_initialized_ = SUCCEEDED(CoInitialize(nullptr));
}

void Win32Application::SetTitle(std::string_view title) { windows_.SetApplicationTitle(title); }

void Win32Application::Run(installer::FormId mainForm) {
  windows_.Show(mainForm);
  windows_.RunLoop();
}

void Win32Application::RunWithoutWindow() { windows_.RunLoop(); }

void Win32Application::RequestEnd() {
  windows_.SetEndRequested();
  // Wake a loop that waits in GetMessage so it sees the request at once.
  PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
}

bool Win32Application::EndRequested() const { return windows_.EndRequested(); }

void Win32Application::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message found while pumping is posted again and ends the pump, so the outer loop
    // still receives it.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Win32Platform::Win32Platform(HINSTANCE instance)
    : windows_(instance),
      application_(windows_),
      dialogs_(windows_),
      shell_(windows_) {}

installer::Platform Win32Platform::Bundle() {
  return installer::Platform{application_, windows_, windows_, windows_, dialogs_,
                       shell_,       system_,  registry_, environment_};
}

}  // namespace nq::installer::win32
