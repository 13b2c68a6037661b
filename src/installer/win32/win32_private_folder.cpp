// The private temporary folder: made with an access list that lets only the installing account,
// the administrators and the system in (not inherited from the shared temporary folder), under a
// random name that must not exist yet, and held open so that it cannot be renamed or removed.
// Its files are written as new files only, never through a link, and stay open from creation on
// with only reading shared, so that nothing can change, replace or delete them while they are
// read.
#include <windows.h>
#include <sddl.h>

#include <random>

#include "installer/win32/wide_text.h"
#include "installer/win32/win32_services.h"

namespace nq::installer::win32 {
namespace {

std::wstring RandomName() {
  std::random_device device;
  wchar_t name[40];
  swprintf(name, 40, L"NQ Setup %08x%08x", device(), device());
  return name;
}

// "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;<the account>)"
std::wstring PrivateAccessList() {
  std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sddl;
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
      sddl += L"(A;OICI;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return sddl;
}

class Win32PrivateFolder final : public installer::PrivateFolder {
 public:
  Win32PrivateFolder(std::wstring path, HANDLE folder)
      : wide_(std::move(path)), path_(Narrow(wide_)), folder_(folder) {}
  ~Win32PrivateFolder() override {
    for (const Held& f : files_) {
      CloseHandle(f.handle);
      DeleteFileW((wide_ + f.name).c_str());
    }
    CloseHandle(folder_);
    // Another process looking in may delay the last deletion for a moment.
    for (int attempt = 0; attempt < 5 && !RemoveDirectoryW(wide_.c_str()); ++attempt) Sleep(100);
  }
  const std::string& Path() const override { return path_; }

  bool WriteHeldFile(std::string_view name, const std::vector<std::uint8_t>& data) override {
    const std::wstring file = wide_ + Widen(name);
    // One handle from creation to the end, sharing reading only: there is no moment at which
    // another process could write into the file, rename it or delete it (closing the writer and
    // opening a reader would leave one, even for a moment).
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
      const DWORD chunk = DWORD(std::min<std::size_t>(data.size() - done, 1u << 20));
      DWORD written = 0;
      ok = WriteFile(held, data.data() + done, chunk, &written, nullptr) && written == chunk;
      done += written;
    }
    ok = ok && FlushFileBuffers(held);
    BY_HANDLE_FILE_INFORMATION info{};
    ok = ok && GetFileInformationByHandle(held, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
    if (!ok) {
      CloseHandle(held);
      DeleteFileW(file.c_str());
      return false;
    }
    files_.push_back({Widen(name), held});
    LARGE_INTEGER size{};
    return GetFileSizeEx(held, &size) && std::uint64_t(size.QuadPart) == data.size();
  }

  std::optional<std::vector<std::uint8_t>> ReadHeldFile(std::string_view name) override {
    const std::wstring wanted = Widen(name);
    for (const Held& f : files_) {
      if (f.name != wanted) continue;
      LARGE_INTEGER size{};
      if (!GetFileSizeEx(f.handle, &size) || size.QuadPart > (1ll << 31)) return std::nullopt;
      std::vector<std::uint8_t> bytes(std::size_t(size.QuadPart));
      std::size_t done = 0;
      while (done < bytes.size()) {
        OVERLAPPED at{};
        at.Offset = DWORD(done);
        at.OffsetHigh = DWORD(std::uint64_t(done) >> 32);
        DWORD got = 0;
        const DWORD chunk = DWORD(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(f.handle, bytes.data() + done, chunk, &got, &at) || got == 0) {
          return std::nullopt;
        }
        done += got;
      }
      return bytes;
    }
    return std::nullopt;
  }

 private:
  struct Held {
    std::wstring name;
    HANDLE handle;
  };
  std::wstring wide_;  // with its trailing "\"
  std::string path_;
  HANDLE folder_;
  std::vector<Held> files_;
};

}  // namespace

std::unique_ptr<installer::PrivateFolder> Win32Environment::CreatePrivateFolder(
    std::string_view parent) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PrivateAccessList().c_str(),
                                                            SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return nullptr;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::unique_ptr<installer::PrivateFolder> result;
  for (int attempt = 0; attempt < 8 && !result; ++attempt) {
    const std::wstring path = Widen(parent) + RandomName();
    // Fails when anything of that name exists: a planted folder or link is never taken over.
    if (!CreateDirectoryW(path.c_str(), &attributes)) {
      if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
      break;
    }
    // Held without sharing deletion, so that the folder cannot be renamed or removed.
    HANDLE folder = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (folder == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(folder, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
      break;
    }
    result = std::make_unique<Win32PrivateFolder>(path + L"\\", folder);
  }
  LocalFree(descriptor);
  return result;
}

std::optional<std::uint64_t> Win32Environment::FreeDiskSpace(std::string_view path) {
  // The folder need not exist yet: ask for the nearest one that does.
  std::wstring folder = Widen(path);
  for (;;) {
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    if (folder.empty()) return std::nullopt;
    const DWORD attributes = GetFileAttributesW((folder + L"\\").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      break;
    }
    const auto slash = folder.find_last_of(L'\\');
    if (slash == std::wstring::npos) return std::nullopt;
    folder.resize(slash);
  }
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW((folder + L"\\").c_str(), &available, nullptr, nullptr)) {
    return std::nullopt;
  }
  return available.QuadPart;
}

}  // namespace nq::installer::win32
