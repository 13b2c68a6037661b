// Install.exe: the installer with the real Windows platform.
#include <windows.h>

#include "app/installer.h"
#include "platform/win32/ui/win32_services.h"

#ifndef NQ_PAYLOAD_PASSWORD
#error "NQ_PAYLOAD_PASSWORD must name the payload's password"
#endif

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  nq::win32ui::Win32Platform platform(instance);
  nq::app::Platform bundle = platform.Bundle();
  nq::app::Installer installer(bundle, nq::app::InstallerSettings{NQ_PAYLOAD_PASSWORD});
  installer.Run();
  return 0;
}
