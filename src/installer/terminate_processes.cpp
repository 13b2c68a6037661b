/*
 * Finds running processes by executable name and ends them: either every match, or only those
 * whose image lies inside given folders. Both terminators take one process snapshot from
 * System::Processes and test each entry with ProcessNameMatches. They call TerminateProcessById
 * for each match, and TerminateProcessesIn also requires PathIsInside. All name and path
 * comparisons ignore case for ASCII letters only.
 */
#include "installer/additional_functions.h"

namespace nq::installer {
namespace {

constexpr std::size_t kMaxExeNameChars = 260;

std::string UpperAsciiLetters(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view FileNamePart(std::string_view path) {
  // The name starts after the last backslash or drive colon. "C:\Tools\Run.exe" and "C:Run.exe"
  // both give "Run.exe", and a bare name is returned whole.
  const std::size_t sep = path.find_last_of("\\:");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

}  // namespace

bool ProcessNameMatches(std::string_view entryName, std::string_view wantedName) {
  // The snapshot record holds at most 260 characters, up to the first NUL.
  entryName = entryName.substr(0, entryName.find('\0'));
  if (entryName.size() > kMaxExeNameChars) entryName = entryName.substr(0, kMaxExeNameChars);
  // Either the bare file name or the whole entry may equal the wanted name. For example,
  // "C:\App\Tool.exe" matches both "TOOL.EXE" and "c:\app\tool.exe".
  const std::string wanted = UpperAsciiLetters(wantedName);
  return UpperAsciiLetters(FileNamePart(entryName)) == wanted ||
         UpperAsciiLetters(entryName) == wanted;
}

int TerminateProcessesNamed(System& system, std::string_view exeName) {
  const std::optional<std::vector<ProcessEntry>> processes = system.Processes();
  // Without a snapshot, nothing is ended and 0 comes back.
  if (!processes) return 0;
  int result = 0;
  for (const ProcessEntry& entry : *processes) {
    if (ProcessNameMatches(entry.exeFile, exeName)) {
      // Each match overwrites result, so the return is the outcome of the last termination
      // attempted, or 0 when nothing matched.
      result = system.TerminateProcessById(entry.processId);
    }
  }
  return result;
}

bool PathIsInside(std::string_view path, std::string_view folder) {
  // The path must be strictly longer than the folder, so the folder itself never counts as inside
  // it.
  if (folder.empty() || path.size() <= folder.size()) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(path[i]) != lower(folder[i])) return false;
  }
  // This rejects a mere name prefix: folder "C:\App" with path "C:\Apple\x.exe" fails because
  // path[6] is 'l', while "C:\App\x.exe" passes. A folder given as "C:\App\" passes on the prefix
  // alone.
  return folder.back() == '\\' || path[folder.size()] == '\\';
}

int TerminateProcessesIn(System& system, std::string_view exeName,
                         const std::vector<std::string>& folders) {
  const std::optional<std::vector<ProcessEntry>> processes = system.Processes();
  if (!processes) return 0;
  int result = 0;
  for (const ProcessEntry& entry : *processes) {
    if (!ProcessNameMatches(entry.exeFile, exeName)) continue;
    // A program of that name elsewhere is someone else's: only ours is ended.
    bool ours = false;
    for (const std::string& folder : folders) ours = ours || PathIsInside(entry.imagePath, folder);
    if (ours) result = system.TerminateProcessById(entry.processId);
  }
  return result;
}

}  // namespace nq::installer
