// Install.exe: the installer with the real Windows platform.
#include <windows.h>

#include "installer/installer.h"
#include "nq_payload_password.h"
#include "installer/win32/win32_services.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  nq::installer::win32::Win32Platform platform(instance);
  nq::installer::Platform bundle = platform.Bundle();
  nq::installer::Installer installer(bundle, nq::installer::InstallerSettings{kPayloadPassword});
  installer.Run();
  return 0;
}
