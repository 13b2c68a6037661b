// Install.exe: the installer with the real Windows platform. Its exit code tells how the run
// ended (see ExitCode in installer.h).
#include <windows.h>

#include <string>
#include <vector>

#include "installer/command_line.h"
#include "installer/installer.h"
#include "installer/win32/dll_function.h"
#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"
#include "nq_payload_digest.h"
#include "nq_payload_password.h"

namespace {

// The command line after the program's name (quoted or not).
std::vector<std::string> Arguments() {
  std::wstring line = GetCommandLineW();
  std::size_t i = 0;
  if (!line.empty() && line[0] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  return nq::installer::SplitCommandLine(nq::installer::win32::Narrow(line.substr(i)));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Before anything can load a library: none from the folder Install.exe was started from.
  nq::installer::win32::RestrictDllSearch();
  nq::installer::win32::Win32Platform platform(instance);
  nq::installer::Platform bundle = platform.Bundle();
  nq::installer::Installer installer(
      bundle, nq::installer::InstallerSettings{kPayloadPassword, Arguments(), kPayloadSha256});
  installer.Run();
  return installer.ExitCode();
}
