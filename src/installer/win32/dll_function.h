// Functions of system libraries looked up at run time.
//
// Only libraries on the system's KnownDLLs list are imported by the program itself (kernel32,
// user32, gdi32, advapi32, shell32, ole32, oleaut32, shlwapi, msvcrt): the loader maps those
// from System32 whatever the search order. Every other library is loaded here, after
// RestrictDllSearch, from System32 (or from the side-by-side store the manifest names, for the
// common controls), never from the folder the program was started from: a DLL planted beside
// Install.exe in a downloads folder must not run in the elevated process.
#pragma once

#include <windows.h>

namespace nq::installer::win32 {

// A function of a library that is already loaded (kernel32, user32): nullptr when this
// Windows lacks it.
template <typename Fn>
Fn DllFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  return loaded ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                : nullptr;
}

// The first act of the program: DLLs loaded by name come from System32 only (and from the
// side-by-side store), not from the program's folder, the current folder or PATH. False on a
// Windows without SetDefaultDllDirectories (before Windows 7 with its 2011 update); the
// current folder is taken out of the search there all the same.
bool RestrictDllSearch();

// A system library by its name ("uxtheme.dll"), from System32; nullptr when it is missing.
HMODULE SystemLibrary(const wchar_t* name);

// A function of a system library loaded by SystemLibrary: nullptr when missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* name) {
  HMODULE loaded = SystemLibrary(library);
  return loaded ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                : nullptr;
}

}  // namespace nq::installer::win32
