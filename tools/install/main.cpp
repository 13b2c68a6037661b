// Install.exe: the installer with the real Windows platform.
#include <windows.h>

#include "app/installer.h"
#include "nq_payload_password.h"
#include "platform/win32/ui/win32_services.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  nq::win32ui::Win32Platform platform(instance);
  nq::app::Platform bundle = platform.Bundle();
  nq::app::Installer installer(bundle, nq::app::InstallerSettings{kPayloadPassword});
  installer.Run();
  return 0;
}
