// A function of a system library looked up at run time, so the program still starts on a
// Windows whose library lacks it: nullptr there.
#pragma once

#include <windows.h>

namespace nq::installer::win32 {

template <typename Fn>
Fn DllFunction(const wchar_t* module, const char* name) {
  HMODULE loaded = GetModuleHandleW(module);
  return loaded ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(loaded, name)))
                : nullptr;
}

}  // namespace nq::installer::win32
