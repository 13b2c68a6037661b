// The simulated Windows: set-up of the folder tree and the registry, the transcript, and the
// shell, system, registry and environment services.
#include "installer/sim/sim_platform.h"

#include <algorithm>
#include <iterator>

#include "os/os.h"
#include "installer/sim/profile_file.h"

namespace nq::installer::sim {
namespace {

constexpr std::string_view kCurrentVersion =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view kShellFolders =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Keeps the path up to its last backslash or colon: "C:\Links\App.lnk" gives "C:\Links\". A path
// with neither gives an empty string.
std::string FolderPart(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\:");
  return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep + 1));
}

// Adds a backslash only when the folder is non-empty and lacks one. An empty folder yields the
// bare name.
std::string Join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '\\') out.push_back('\\');
  return out + std::string(name);
}

class SimToken final : public installer::AccessToken {
 public:
  explicit SimToken(std::vector<installer::SecurityId> groups) : groups_(std::move(groups)) {}
  // Mimics the size probe: requiredBytes is always set, but groups only when the buffer is large
  // enough. One group with two sub-authorities needs 8 + 16 + 8 + 8 = 40 bytes.
  GroupsResult ReadGroups(std::uint32_t bufferBytes) override {
    // The size of a TOKEN_GROUPS list: count, padding, one SID_AND_ATTRIBUTES per group, SIDs.
    std::uint32_t required = 8;
    for (const installer::SecurityId& sid : groups_) {
      required += 16 + 8 + 4 * static_cast<std::uint32_t>(sid.subAuthorities.size());
    }
    GroupsResult result;
    result.requiredBytes = required;
    if (bufferBytes < required) return result;
    result.ok = true;
    result.groups = groups_;
    return result;
  }

 private:
  std::vector<installer::SecurityId> groups_;
};

}  // namespace

// The drive root is set before any os:: path call. The registry is then loaded, and defaults fill
// only missing values. The result is saved, and the folders it names are created.
SimPlatform::SimPlatform(SimConfig config) : config_(std::move(config)) {
  os::SetDriveRoot(config_.root);
  os::ForceDirectories(config_.root.empty() ? std::string() : "C:\\");
  registry_.Load(config_.root + "/registry.reg");
  if (!registry_.GetString(kCurrentVersion, "ProgramFilesDir")) {
    registry_.SetString(kCurrentVersion, "ProgramFilesDir", "C:\\Program Files");
  }
  const std::pair<const char*, const char*> kShellFolderDefaults[] = {
      {"AppData", "C:\\Users\\User\\AppData\\Roaming"},
      {"Desktop", "C:\\Users\\User\\Desktop"},
      {"Personal", "C:\\Users\\User\\Documents"},
      {"My Pictures", "C:\\Users\\User\\Pictures"},
      {"Start Menu", "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
      {"Programs", "C:\\Users\\User\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
  };
  for (const auto& [name, value] : kShellFolderDefaults) {
    if (!registry_.GetString(kShellFolders, name)) registry_.SetString(kShellFolders, name, value);
  }
  SaveRegistry();
  SeedFolders();
}

// Saving here also keeps changes made directly through RegistryData(), which bypass the writers'
// own saves.
SimPlatform::~SimPlatform() { SaveRegistry(); }

// Folder paths come from the registry as loaded, so paths from registry.reg win over the defaults.
// Empty entries are skipped.
void SimPlatform::SeedFolders() {
  std::vector<std::string> folders{config_.tempPath, config_.executableFolder};
  if (auto pf = registry_.GetString(kCurrentVersion, "ProgramFilesDir")) folders.push_back(*pf);
  for (const char* name : {"AppData", "Desktop", "Personal", "Programs"}) {
    if (auto f = registry_.GetString(kShellFolders, name)) folders.push_back(*f);
  }
  if (auto appData = registry_.GetString(kShellFolders, "AppData")) {
    folders.push_back(Join(*appData, "Microsoft\\Internet Explorer\\Quick Launch"));
  }
  for (const std::string& f : folders) {
    if (!f.empty()) os::ForceDirectories(f);
  }
}

// This one object fills all nine interface slots.
installer::Platform SimPlatform::platform() {
  return installer::Platform{*this, *this, *this, *this, *this, *this, *this, *this, *this};
}

// Each line is stamped with the current virtual time, which TimeOf reads back.
void SimPlatform::Note(const std::string& line) {
  transcript_.push_back(line);
  transcriptTimes_.push_back(now_);
  if (sink_) sink_(line);
}

// A linear search, so the earliest line wins. An empty prefix matches the first line.
std::optional<std::uint64_t> SimPlatform::TimeOf(std::string_view prefix) const {
  for (std::size_t i = 0; i < transcript_.size(); ++i) {
    if (transcript_[i].compare(0, prefix.size(), prefix) == 0) return transcriptTimes_[i];
  }
  return std::nullopt;
}

// ---- shell ----

void SimPlatform::Open(std::string_view file, std::string_view parameters,
                       std::string_view directory, installer::ShowMode mode) {
  shellOpens_.push_back(std::string(file));
  Note("shell open: \"" + std::string(file) + "\" parameters \"" + std::string(parameters) +
       "\" folder \"" + std::string(directory) + "\" " +
       (mode == installer::ShowMode::Hidden ? "hidden" : "normal"));
}

std::optional<std::string> SimPlatform::SpecialFolderPath(installer::SpecialFolder folder,
                                                          FormId /*owner*/) {
  // Desktop reads its own value, and every other folder reads "Programs".
  return registry_.GetString(kShellFolders,
                             folder == installer::SpecialFolder::Desktop ? "Desktop" : "Programs");
}

// Shortcuts are profile-style text. A missing target folder makes the save fail, because the
// folder is not created.
bool SimPlatform::SaveShellLink(const installer::ShellLinkSpec& link, std::string_view linkFile) {
  const std::string text = "[ShellLink]\r\nTarget=" + link.target +
                           "\r\nArguments=" + link.arguments +
                           "\r\nWorkingDirectory=" + link.workingDir +
                           "\r\nDescription=" + link.description + "\r\n";
  const bool ok = os::DirectoryExists(FolderPart(linkFile)) &&
                  os::WriteWholeFile(linkFile, text.data(), text.size());
  Note(std::string(ok ? "link written: " : "link NOT written: ") + std::string(linkFile) +
       " -> " + link.target + " \"" + link.description + "\"");
  return ok;
}

std::int32_t SimPlatform::SetFolderIconSettings(std::string_view folder, std::string_view iconFile,
                                                int iconIndex) {
  // Any failure, including a failed desktop.ini write, returns this path-not-found HRESULT.
  constexpr std::int32_t kPathNotFound = static_cast<std::int32_t>(0x80070003u);
  if (!os::DirectoryExists(folder)) {
    Note("folder icon NOT set: " + std::string(folder));
    return kPathNotFound;
  }
  const std::string ini = Join(folder, "desktop.ini");
  // && short-circuits, so IconIndex is written only after IconFile succeeds. Each call rereads and
  // rewrites the file.
  const bool ok = WriteProfileEntry(ini, ".ShellClassInfo", "IconFile", iconFile) &&
                  WriteProfileEntry(ini, ".ShellClassInfo", "IconIndex",
                                    std::to_string(iconIndex));
  Note("folder icon: " + ini + " IconFile=" + std::string(iconFile) +
       " IconIndex=" + std::to_string(iconIndex));
  return ok ? 0 : kPathNotFound;
}

void SimPlatform::BroadcastSettingChange(std::string_view section) {
  Note("broadcast WM_WININICHANGE \"" + std::string(section) + "\"");
}

// ---- system ----

std::optional<std::vector<installer::ProcessEntry>> SimPlatform::Processes() {
  if (config_.processListFails) return std::nullopt;
  std::vector<installer::ProcessEntry> list;
  for (const SimProcess& p : config_.processes) {
    // A name whose second character is ':' counts as a full path and doubles as the image path. A
    // bare name gets an empty image path.
    const bool full = p.exeFile.size() > 2 && p.exeFile[1] == ':';
    list.push_back({p.pid, p.exeFile, full ? p.exeFile : std::string()});
  }
  return list;
}

int SimPlatform::TerminateProcessById(std::uint32_t processId) {
  for (auto it = config_.processes.begin(); it != config_.processes.end(); ++it) {
    if (it->pid != processId) continue;
    if (!it->terminable) {
      Note("process NOT ended (access denied): " + it->exeFile);
      return 0;
    }
    Note("process ended: " + it->exeFile + " (pid " + std::to_string(it->pid) + ")");
    // An ended process leaves the configured list, so Processes and RunningProcesses no longer
    // show it.
    config_.processes.erase(it);
    return 1;
  }
  // An unknown pid returns 0, the same as access denied.
  return 0;
}

namespace {
std::unique_ptr<installer::AccessToken> MakeToken(const SimConfig& config) {
  // Four fixed groups come first, then extraTokenGroups generated SIDs whose last sub-authority
  // counts up from 1000. The administrator group comes last, and only when it is configured.
  std::vector<installer::SecurityId> groups{{1, {0}}, {5, {32, 545}}, {5, {4}}, {5, {11}}};
  for (int i = 0; i < config.extraTokenGroups; ++i) {
    groups.push_back({5, {21, 1111, 2222, 3333, static_cast<std::uint32_t>(1000 + i)}});
  }
  if (config.administrator) groups.push_back({5, {32, 544}});
  return std::make_unique<SimToken>(std::move(groups));
}
}  // namespace

installer::TokenOpenResult SimPlatform::OpenThreadToken() {
  // Without a thread token, the result holds no token and error 1008. The process token always
  // opens.
  if (!config_.threadToken) return {nullptr, 1008};
  return {MakeToken(config_), 0};
}

installer::TokenOpenResult SimPlatform::OpenProcessToken() { return {MakeToken(config_), 0}; }

// ---- registry ----

std::string SimPlatform::RegistryPath(installer::RegistryRoot root, std::string_view key) const {
  return std::string(root == installer::RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\"
                                                             : "HKEY_CURRENT_USER\\") +
         std::string(key);
}

// Matches whole key-name prefixes, ignoring ASCII case. A read-only "HKEY_CURRENT_USER\Software\A"
// blocks "...\A" and "...\A\B" but not "...\AB".
bool SimPlatform::RegistryKeyWritable(const std::string& path) const {
  auto fold = [](std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
  };
  for (const std::string& ro : config_.readOnlyRegistryKeys) {
    const std::string p = fold(path), r = fold(ro);
    if (p.compare(0, r.size(), r) == 0 && (p.size() == r.size() || p[r.size()] == '\\')) {
      return false;
    }
  }
  return true;
}

void SimPlatform::SaveRegistry() {
  // With an empty root the registry lives only in memory.
  if (!config_.root.empty()) registry_.Save(config_.root + "/registry.reg");
}

std::optional<std::string> SimPlatform::ReadString(installer::RegistryRoot root, std::string_view key,
                                                   std::string_view name) {
  return registry_.GetString(RegistryPath(root, key), name);
}

bool SimPlatform::CreateKey(installer::RegistryRoot root, std::string_view key) {
  const std::string path = RegistryPath(root, key);
  // An existing key opens even below a read-only prefix. Only creating a new key there is refused.
  if (!registry_.KeyExists(path) && !RegistryKeyWritable(path)) return false;
  registry_.CreateKey(path);
  SaveRegistry();
  return true;
}

bool SimPlatform::WriteDword(installer::RegistryRoot root, std::string_view key,
                             std::string_view name, std::uint32_t value) {
  const std::string path = RegistryPath(root, key);
  // Values go only into keys that already exist, so CreateKey must run first.
  if (!registry_.KeyExists(path) || !RegistryKeyWritable(path)) {
    Note("registry value NOT written: [" + path + "] \"" + std::string(name) + "\"");
    return false;
  }
  registry_.SetDword(path, name, value);
  SaveRegistry();
  Note("registry value written: [" + path + "] \"" + std::string(name) + "\"=dword:" +
       std::to_string(value));
  return true;
}

bool SimPlatform::WriteString(installer::RegistryRoot root, std::string_view key, std::string_view name,
                              std::string_view value) {
  const std::string path = RegistryPath(root, key);
  if (!registry_.KeyExists(path) || !RegistryKeyWritable(path)) {
    Note("registry value NOT written: [" + path + "] \"" + std::string(name) + "\"");
    return false;
  }
  registry_.SetString(path, name, value);
  SaveRegistry();
  Note("registry value written: [" + path + "] \"" + std::string(name) + "\"=\"" +
       std::string(value) + "\"");
  return true;
}

bool SimPlatform::KeyExists(installer::RegistryRoot root, std::string_view key) {
  return registry_.KeyExists(RegistryPath(root, key));
}

std::optional<std::uint32_t> SimPlatform::ReadDword(installer::RegistryRoot root,
                                                    std::string_view key, std::string_view name) {
  return registry_.GetDword(RegistryPath(root, key), name);
}

bool SimPlatform::DeleteValue(installer::RegistryRoot root, std::string_view key,
                              std::string_view name) {
  const std::string path = RegistryPath(root, key);
  // A read-only key, or a delete the registry refuses, returns false without saving or noting.
  if (!RegistryKeyWritable(path) || !registry_.DeleteValue(path, name)) return false;
  SaveRegistry();
  Note("registry value deleted: [" + path + "] \"" + std::string(name) + "\"");
  return true;
}

bool SimPlatform::DeleteKey(installer::RegistryRoot root, std::string_view key) {
  const std::string path = RegistryPath(root, key);
  if (!RegistryKeyWritable(path) || !registry_.DeleteKey(path)) return false;
  SaveRegistry();
  Note("registry key deleted: [" + path + "]");
  return true;
}

// ---- programs holding files ----

std::vector<std::string> SimPlatform::ProgramsUsing(const std::vector<std::string>& files) {
  std::vector<std::string> programs;
  for (const std::string& f : files) {
    const auto it = config_.filesInUse.find(f);
    if (it == config_.filesInUse.end()) continue;
    if (std::find(programs.begin(), programs.end(), it->second) == programs.end()) {
      programs.push_back(it->second);
    }
  }
  return programs;
}

// Closing a program frees every file it holds, not only the ones passed in. The result is always
// true.
bool SimPlatform::CloseProgramsUsing(const std::vector<std::string>& files) {
  for (const std::string& program : ProgramsUsing(files)) {
    Note("program closed: " + program);
    for (auto it = config_.filesInUse.begin(); it != config_.filesInUse.end();) {
      it = it->second == program ? config_.filesInUse.erase(it) : std::next(it);
    }
  }
  return true;
}

// ---- environment ----

namespace {

// The simulated private folder: the same names and lifetime, without access lists or locks.
class SimPrivateFolder final : public installer::PrivateFolder {
 public:
  explicit SimPrivateFolder(std::string path) : path_(std::move(path)) {}
  ~SimPrivateFolder() override {
    for (const std::string& name : names_) os::DeleteFile(path_ + name);
    os::RemoveDir(path_);
  }
  const std::string& Path() const override { return path_; }
  bool WriteHeldFile(std::string_view name, const std::vector<std::uint8_t>& data) override {
    const std::string path = path_ + std::string(name);
    // A name is recorded only once its file has been created, so the destructor deletes just
    // these, even if the write later fails.
    const os::FileHandle h = os::FileOpen(path, os::fmCreateNew);
    if (h == os::kInvalidHandle) return false;
    names_.emplace_back(name);
    // Empty data skips the write. Otherwise every byte must be written, and a failed close also
    // fails the call.
    bool ok = data.empty() || os::FileWrite(h, data.data(), static_cast<std::uint32_t>(
                                                                data.size())) ==
                                  static_cast<std::int32_t>(data.size());
    ok = os::FileClose(h) && ok;
    return ok;
  }
  std::optional<std::vector<std::uint8_t>> ReadHeldFile(std::string_view name) override {
    std::vector<std::uint8_t> bytes;
    if (!os::ReadWholeFile(path_ + std::string(name), bytes)) return std::nullopt;
    return bytes;
  }

 private:
  std::string path_;
  std::vector<std::string> names_;
};

}  // namespace

std::unique_ptr<installer::PrivateFolder> SimPlatform::CreatePrivateFolder(
    std::string_view parent) {
  if (config_.privateFolderFails) return nullptr;
  // Names count up per simulation: "NQ Setup 1", "NQ Setup 2", and so on. No separator is added
  // after parent. An existing entry with the name fails the call, though the counter has already
  // advanced.
  const std::string path = std::string(parent) + "NQ Setup " + std::to_string(++privateFolders_);
  if (os::GetFileAttributes(path) != os::kNoAttributes || !os::CreateDir(path)) return nullptr;
  Note("private folder: " + path);
  // The trailing backslash lets held-file names be appended directly.
  return std::make_unique<SimPrivateFolder>(path + "\\");
}

std::optional<std::uint64_t> SimPlatform::FreeDiskSpace(std::string_view /*path*/) {
  return config_.freeDiskSpace;
}

bool SimPlatform::WriteProfileString(std::string_view file, std::string_view section,
                                     std::string_view key, std::string_view value) {
  // Through WriteProfileEntry the file is created or updated, and its other sections are kept.
  const bool ok = WriteProfileEntry(file, section, key, value);
  Note(std::string(ok ? "profile written: " : "profile NOT written: ") + std::string(file) +
       " [" + std::string(section) + "] " + std::string(key) + "=" + std::string(value));
  return ok;
}

std::optional<std::vector<std::uint8_t>> SimPlatform::LoadRcData(std::string_view name) {
  auto it = config_.rcData.find(std::string(name));
  if (it == config_.rcData.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<std::uint8_t>> SimPlatform::FormStoredData(FormId form,
                                                                     std::string_view component) {
  // The key is "Form.Component", the same form as SimConfig::formData.
  auto it = config_.formData.find(std::string(installer::FormName(form)) + "." + std::string(component));
  if (it == config_.formData.end()) return std::nullopt;
  return it->second;
}

}  // namespace nq::installer::sim
