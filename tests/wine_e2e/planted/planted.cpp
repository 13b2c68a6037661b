// A DLL planted beside a program under the name of a system library. Loading it leaves a mark:
// its name appended to C:\planted.txt. The exports stand in for those the system library's
// callers import, so that a program that does load it still starts and the mark tells.
#include <windows.h>

extern "C" int PlantedStub() { return 0; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char name[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(self, name, MAX_PATH);
  HANDLE mark = CreateFileA("C:\\planted.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(mark, name, n, &written, nullptr);
    WriteFile(mark, "\r\n", 2, &written, nullptr);
    CloseHandle(mark);
  }
  return TRUE;
}
