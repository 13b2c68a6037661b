// MTIcons.dll: the product's icons; icon 0 is the folder icon the installer sets.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
