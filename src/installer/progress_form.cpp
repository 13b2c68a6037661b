#include "installer/progress_form.h"

#include <algorithm>
#include <random>

#include "installer/additional_functions.h"
#include "installer/form_layout.h"
#include "installer/install_error.h"
#include "installer/installer.h"
#include "installer/system_integration.h"
#include "installer/trusted_record.h"
#include "installer/welcome_form.h"
#include "engine/engine_messages.h"
#include "os/os.h"

namespace nq::installer {
namespace {

constexpr int kGaugeMax = 100;

std::uint32_t IntervalOf(const ControlId& timer) {
  const ControlSpec* s = FindControlSpec(timer);
  return s != nullptr ? static_cast<std::uint32_t>(s->interval) : 0;
}

std::string_view FileSpecText() {
  const ControlSpec* s = FindControlSpec(ctl::ProgressFileSpec);
  return s != nullptr ? s->text : std::string_view("*.*");
}

// The engine's report as one line for the error box: its message, then the files it names.
std::int64_t FileSizeOf(const std::string& path) {
  os::File f(path, os::fmOpenRead | os::fmShareDenyNone);
  return f.IsOpen() ? os::FileSize(f.Handle()) : -1;
}

std::string ExtractionErrorText(const std::string& FileName, const std::string& ExtendedMsg,
                                const std::string& VolumeID, int ECode) {
  std::string text = engine::MessageText(ECode);
  auto add = [&text](const std::string& part) {
    if (!part.empty()) text += (text.empty() ? "" : ": ") + part;
  };
  if (ECode == engine::kMsgDiskFull) {
    // Reported with the archive first and the file being written second; only the latter is
    // on the disk that filled up.
    add(ExtendedMsg.empty() ? FileName : ExtendedMsg);
    return text;
  }
  add(FileName);
  add(ExtendedMsg);
  // The decoders report volume "0" when no volume is involved: nothing to show.
  if (VolumeID != "0") add(VolumeID);
  return text;
}

// Removes a folder and everything below it; a link to a folder is removed, never followed.
void RemoveTree(const std::string& folder) {
  constexpr std::uint32_t kReparsePoint = 0x400;
  for (const os::DirEntry& e : os::FindFiles(folder + "*")) {
    const std::string path = folder + e.name;
    if ((e.attributes & os::faDirectory) != 0 && (e.attributes & kReparsePoint) == 0) {
      RemoveTree(path + "\\");
    } else if ((e.attributes & os::faDirectory) != 0) {
      os::RemoveDir(path);
    } else {
      os::SetFileAttributes(path, os::faArchive);
      os::DeleteFile(path);
    }
  }
  os::RemoveDir(folder);
}

std::string RandomHex() {
  std::random_device device;
  std::uint64_t n = (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ os::TickCount();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (int i = 0; i < 12; ++i, n >>= 4) hex.push_back(kHex[n & 15]);
  return hex;
}

// Windows' file names: ASCII letters in either case are the same.
bool SamePath(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t sep = path.find_last_of('\\');
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

}  // namespace

TProgressForm::TProgressForm(Installer& installer)
    : ProgrammFilesStorage(this), installer_(installer) {
  LoadFormStorage(installer, FormId::ProgressForm, "ProgrammFilesStorage", ProgrammFilesStorage);
  ProgrammFilesStorage.OnExtracted = [this](storage::TObject& sender, const std::string& file,
                                            std::int32_t size, bool ok) {
    ProgrammFilesStorageExtracted(sender, file, size, ok);
  };
  UnZip1.Passwords = {installer.settings().payloadPassword};
  UnZip1.CpuType = engine::cptAuto;
  UnZip1.OnEnd = [this](engine::TUnZip& s, const std::string& f, bool pass) {
    UnZip1End(s, f, pass);
  };
  UnZip1.OnElapsedTime = [this](engine::TUnZip& s, float t) { UnZip1ElapsedTime(s, t); };
  UnZip1.OnError = [this](engine::TUnZip& s, const std::string& f, const std::string& m,
                          const std::string& v, int code) { UnZip1Error(s, f, m, v, code); };
  Platform& p = installer.platform();
  UnZip1.OnProcessMessages = [this, &p] {
    p.app.ProcessMessages();
    // A quit confirmed meanwhile stops the pass at once; what it wrote is undone.
    if (QuitRequested()) UnZip1.SetCancel(true);
  };
  // The drive holding the archive cannot be read: the user may put the disk back and retry.
  UnZip1.DiskManager.OnQueryFailed = [&p](const std::string& question) {
    return p.dialogs.RetryCancel(question);
  };
}

std::string TProgressForm::TempArchive() const {
  return private_ ? private_->Path() + "Setup files.zip" : std::string();
}

bool TProgressForm::QuitRequested() const {
  return installer_.outcome().quitConfirmed ||
         (installer_.outcome().started && installer_.platform().app.EndRequested());
}

bool TProgressForm::PayloadIntact(const std::vector<std::uint8_t>& bytes) const {
  const std::string& expected = installer_.settings().payloadSha256;
  return expected.empty() || Sha256Hex(bytes.data(), bytes.size()) == expected;
}

void TProgressForm::SetGauge(int value) {
  gauge_ = std::clamp(value, 0, kGaugeMax);
  installer_.platform().windows.SetGaugeValue(ctl::ProgressGauge, gauge_);
}

void TProgressForm::SysTimerTimer() {
  Platform& p = installer_.platform();
  p.timers.SetTimer(ctl::ProgressSysTimer, IntervalOf(ctl::ProgressSysTimer), false);
  installer_.outcome().started = true;
  installer_.log().Line("Installing into " + installer_.state().DestinationFolder);
  SetGauge(gauge_ + 5);
  extractedFired_ = false;
  const storage::TStoredFile* payload = nullptr;
  for (const auto& f : ProgrammFilesStorage.Files()) {
    if (f->Name == "Setup files.zip") {
      payload = f.get();
      break;
    }
  }
  if (payload == nullptr) {
    // The page's stored data holds no payload (missing or damaged form data).
    Fail(InstallFailure::TempArchiveWrite, "Setup files.zip: not in the installer's data");
    return;
  }
  // Nothing is written before the payload has proved to be the one built in.
  if (!PayloadIntact(payload->Data)) {
    installer_.log().Line("The payload does not match its digest");
    Fail(InstallFailure::Damaged, "");
    return;
  }
  // A folder of its own that no other process may change, and the archive held open in it so
  // that it cannot be replaced while it is read.
  const std::string temp = TempFolder(p.env);
  private_ = p.env.CreatePrivateFolder(temp);
  if (!private_ || !private_->WriteHeldFile("Setup files.zip", payload->Data)) {
    private_.reset();
    Fail(InstallFailure::TempArchiveWrite, temp + "Setup files.zip");
    return;
  }
  std::optional<std::vector<std::uint8_t>> written =
      private_->ReadHeldFile("Setup files.zip");
  if (!written || !PayloadIntact(*written)) {
    installer_.log().Line("The temporary archive changed after it was written");
    Fail(InstallFailure::Damaged, "");
    return;
  }
  // The engine reads these very bytes: nothing another process does to any file can reach it.
  verified_ = std::make_shared<archive::MemoryByteSource>(std::move(*written));
  ProgrammFilesStorageExtracted(ProgrammFilesStorage, TempArchive(),
                                static_cast<std::int32_t>(payload->Size), true);
}

void TProgressForm::ProgrammFilesStorageExtracted(storage::TObject& /*Sender*/,
                                                  const std::string& /*FileName*/,
                                                  std::int32_t /*FileSize*/, bool Successfully) {
  extractedFired_ = true;
  const std::string archive = TempArchive();
  if (!Successfully) {
    // Going on would extract whatever stale copy lies there, or nothing at all.
    Fail(InstallFailure::TempArchiveWrite, archive);
    return;
  }
  installer_.log().Line("Temporary archive: " + archive);
  passEnded_ = false;
  extractionFailures_ = 0;
  firstExtractionError_.clear();
  stagedFiles_.clear();
  EndProductPrograms();
  AdoptEarlierRecord();

  UnZip1.OverwriteMode = engine::omOverwrite;
  if (verified_) UnZip1.SetArchiveSource(verified_, archive);
  else UnZip1.SetArchiveFile(archive);
  UnZip1.FileSpec.clear();
  UnZip1.FileSpec.emplace_back(FileSpecText());
  UnZip1.SetExtractDir(installer_.state().ExtractionFolder);
  {
    std::vector<std::string> made;
    CreateDirectoryChain(UnZip1.ExtractDir(), &made);
    for (const std::string& folder : made) {
      installer_.changes().FolderCreated(folder);
      installer_.record().AddFolder(folder);
      installer_.log().Line("Folder: " + folder);
    }
    extractionFolders_ = made;
  }
  if (!EnoughSpace() || !MakeStagingFolder()) return;
  // Everything is extracted and checked beside the product first; only then does anything
  // of an earlier copy get replaced.
  UnZip1.SetExtractDir(staging_);
  UnZip1.SetCancel(false);
  UnZip1.Extract();

  if (QuitRequested()) {
    installer_.log().Line("Cancelled during the install");
    RollBack();
    return;
  }
  if (!passEnded_) {
    // The archive could not be opened: the pass never started and no end event came.
    Fail(InstallFailure::ArchiveOpen,
         firstExtractionError_.empty() ? archive : firstExtractionError_);
  }
}

void TProgressForm::AdoptEarlierRecord() {
  // An earlier install's record is kept and extended, if the uninstall entry vouches for it.
  const std::string path =
      installer_.state().DestinationFolder + std::string(kInstallRecordName);
  std::string earlier;
  switch (ReadTrustedRecord(installer_.platform().registry, path, earlier)) {
    case RecordTrust::Trusted:
      installer_.record().Merge(earlier);
      installer_.log().Line("Installing over an earlier copy");
      break;
    case RecordTrust::Untrusted:
      installer_.log().Line("Ignored: an install record that the uninstall entry does not "
                            "vouch for: " + path);
      break;
    case RecordTrust::Missing: break;
  }
}

bool TProgressForm::EnoughSpace() {
  std::vector<engine::TEntryInfo> entries;
  if (!UnZip1.ListEntries(entries)) return true;  // the pass itself reports the archive
  std::uint64_t needed = 0;
  for (const engine::TEntryInfo& e : entries) {
    needed += static_cast<std::uint64_t>(std::max<std::int64_t>(e.UnpackedSize, 0));
  }
  // Room for the record, the links and the file system's own bookkeeping.
  needed += 1u << 20;
  const std::optional<std::uint64_t> free =
      installer_.platform().env.FreeDiskSpace(installer_.state().ExtractionFolder);
  if (!free || *free >= needed) return true;
  const auto mb = [](std::uint64_t bytes) { return std::to_string((bytes + 1048575) >> 20); };
  Fail(InstallFailure::DiskSpace, installer_.state().ExtractionFolder + ": " + mb(needed) +
                                      " MB needed, " + mb(*free) + " MB free");
  return false;
}

bool TProgressForm::MakeStagingFolder() {
  const std::string& parent = installer_.state().ExtractionFolder;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string folder = parent + "~NQ Setup " + RandomHex();
    // A name that exists already, whatever it is, is never taken over.
    if (os::GetFileAttributes(folder) != os::kNoAttributes) continue;
    if (!os::CreateDir(folder) || !os::DirectoryExists(folder)) break;
    staging_ = folder + "\\";
    installer_.log().Line("Staging folder: " + staging_);
    return true;
  }
  Fail(InstallFailure::Extraction, parent);
  return false;
}

void TProgressForm::UnZip1End(engine::TUnZip& /*Sender*/, const std::string& FileName,
                              bool CRC_PASS) {
  SetGauge(gauge_ + 1);
  const bool folder = !FileName.empty() && FileName.back() == '\\';
  if (!folder && os::FileExists(FileName)) {
    stagedFiles_.push_back(FileName);
    installer_.log().Line("Extracted: " + FileName + " (" +
                          std::to_string(FileSizeOf(FileName)) + " bytes)" +
                          (CRC_PASS ? "" : " - check FAILED"));
  }
  if (!CRC_PASS) {
    if (extractionFailures_++ == 0 && firstExtractionError_.empty()) {
      firstExtractionError_ = FileName;
    }
  }
}

void TProgressForm::UnZip1Error(engine::TUnZip& /*Sender*/, const std::string& FileName,
                                const std::string& ExtendedMsg, const std::string& VolumeID,
                                int ECode) {
  ++extractionFailures_;
  if (firstExtractionError_.empty()) {
    firstExtractionError_ = ExtractionErrorText(FileName, ExtendedMsg, VolumeID, ECode);
  }
}

void TProgressForm::UnZip1ElapsedTime(engine::TUnZip& Sender, float /*ElapsedTime*/) {
  passEnded_ = true;
  if (QuitRequested()) return;  // undone when Extract returns
  if (extractionFailures_ > 0) {
    Fail(InstallFailure::Extraction, firstExtractionError_);
    return;
  }
  if (Sender.Count() == 0) {
    // Not an archive, or one without files: nothing was installed.
    Fail(InstallFailure::Extraction, TempArchive());
    return;
  }
  if (!PlaceProductFiles()) return;
  Platform& p = installer_.platform();
  const SetupState& state = installer_.state();
  try {
    if (state.StartMenuGroup) {
      const std::string group =
          p.shell.SpecialFolderPath(SpecialFolder::Programs, FormId::ProgressForm)
              .value_or(std::string()) + "\\NQ Moltravix 3";
      const bool existed = os::DirectoryExists(group);
      // The group's links are made anew: the earlier ones are kept for an undo.
      for (const char* name : {"Moltravix 3.lnk", "Help.lnk", "Moltravix WebSite.lnk",
                               "Uninstall.lnk"}) {
        installer_.changes().KeepFile(group + "\\" + name);
      }
      CreateStartMenuGroup(p, state.DestinationFolder);
      if (!existed && os::DirectoryExists(group)) {
        installer_.changes().FolderCreated(group);
        installer_.record().AddFolder(group);
      }
    }
    GaugeStep();
    if (state.DesktopShortcut) {
      installer_.changes().KeepFile(
          p.shell.SpecialFolderPath(SpecialFolder::Desktop, FormId::ProgressForm)
              .value_or(std::string()) + "\\Moltravix 3.lnk");
      CreateDesktopShortcut(p, state.DestinationFolder);
    }
    GaugeStep();
    if (state.QuickLaunchShortcut) {
      CreateQuickLaunchShortcut(p, state.DestinationFolder, AppDataFolder(p.registry));
    }
    GaugeStep();
    RegisterUninstallEntry(p, state.DestinationFolder, "NQ Moltravix v3.0",
                           state.DestinationFolder + "Uninstall.exe");
    std::uint64_t bytes = 0;
    for (const std::string& f : installer_.record().Files()) {
      bytes += static_cast<std::uint64_t>(std::max<std::int64_t>(FileSizeOf(f), 0));
    }
    RegisterUninstallDetails(p, state.DestinationFolder,
                             static_cast<std::uint32_t>((bytes + 1023) / 1024));
    SaveRecord();
    p.timers.SetTimer(ctl::ProgressEndTimer, IntervalOf(ctl::ProgressEndTimer), true);
  } catch (const std::exception& e) {
    Fail(InstallFailure::Integration, e.what());
  }
}

std::vector<std::string> TProgressForm::ProgramsHolding(const std::vector<std::string>& targets,
                                                        std::vector<std::uint32_t>& started) {
  System& system = installer_.platform().system;
  started.clear();
  std::vector<std::string> names = targets.empty() ? std::vector<std::string>()
                                                   : system.ProgramsUsing(targets);
  // A program started from a file to replace holds that file; the Restart Manager may not say
  // so (Wine's reports nothing).
  if (const auto processes = system.Processes()) {
    for (const ProcessEntry& process : *processes) {
      for (const std::string& target : targets) {
        if (!SamePath(process.imagePath, target)) continue;
        started.push_back(process.processId);
        const std::string name = target.substr(target.find_last_of('\\') + 1);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
    }
  }
  return names;
}

bool TProgressForm::FreeFilesInUse(const std::vector<std::string>& targets) {
  Platform& p = installer_.platform();
  bool asked = false;
  for (;;) {
    std::vector<std::uint32_t> started;
    const std::vector<std::string> programs = ProgramsHolding(targets, started);
    if (programs.empty()) return true;
    std::string names, line;
    for (const std::string& name : programs) {
      names += "\r\n" + name;
      line += " " + name + ";";
    }
    if (!asked) {
      asked = true;
      const std::optional<bool> told = installer_.options().CloseApplications;
      bool close = false;
      if (told) close = *told;
      else if (installer_.options().AnySilent()) close = true;
      else close = p.dialogs.Confirm(
          std::string(CloseProgramsQuestion(installer_.state().LanguageIndex)) + "\r\n" + names);
      installer_.log().Line("Programs using files to replace:" + line +
                            (close ? " closing them" : " left running"));
      if (close) {
        if (!p.system.CloseProgramsUsing(targets)) {
          installer_.log().Line("The Restart Manager could not close them");
        }
        // What it left running from the files to replace (Wine's closes nothing) is ended.
        ProgramsHolding(targets, started);
        for (std::uint32_t id : started) p.system.TerminateProcessById(id);
        // An ended program is gone from the list a moment later.
        for (int wait = 0; wait < 30 && !ProgramsHolding(targets, started).empty(); ++wait) {
          PauseWithMessages(p.system, 100);
        }
        continue;
      }
    }
    // In the wizard the user has chosen: a file that then cannot be replaced gets its Retry /
    // Cancel box. An unattended run never replaces files under a running program: it cancels
    // and undoes.
    if (!installer_.options().AnySilent() && !QuitRequested()) {
      installer_.log().Line("Left running:" + line);
      return true;
    }
    installer_.log().Line("Error: files to replace are in use by:" + line);
    Fail(InstallFailure::FileInUse, names.substr(2));
    return false;
  }
}

bool TProgressForm::PlaceProductFiles() {
  Platform& p = installer_.platform();
  const std::string& root = installer_.state().ExtractionFolder;
  {
    std::vector<std::string> existing;
    for (const std::string& staged : stagedFiles_) {
      const std::string target = root + staged.substr(staging_.size());
      if (os::FileExists(target)) existing.push_back(target);
    }
    if (!FreeFilesInUse(existing)) return false;
  }
  for (const std::string& staged : stagedFiles_) {
    const std::string target = root + staged.substr(staging_.size());
    // The folders of the payload's files belong to the product.
    const std::string folder = ParentFolder(target);
    MakeFolders(folder);
    for (std::size_t sep = target.find('\\', root.size()); sep != std::string::npos;
         sep = target.find('\\', sep + 1)) {
      RecordProductFolder(target.substr(0, sep + 1));
    }
    const std::string digest = FileSha256Hex(staged);
    for (;;) {
      std::string why;
      if (PlaceFile(staged, target, why)) break;
      installer_.log().Line("Error: cannot replace " + target + ": " + why);
      const std::string text =
          std::string(InstallFailureText(installer_.state().LanguageIndex,
                                         InstallFailure::FileInUse)) + "\r\n" + target;
      // Unattended runs never wait on a file: they cancel and undo.
      if (QuitRequested() || installer_.options().AnySilent() || !p.dialogs.RetryCancel(text)) {
        Fail(InstallFailure::FileInUse, target + " (" + why + ")");
        return false;
      }
    }
    installer_.record().AddFile(target, digest);
    installer_.log().Line("File: " + target + " (" + std::to_string(FileSizeOf(target)) +
                          " bytes)");
  }
  stagedFiles_.clear();
  return true;
}

bool TProgressForm::PlaceFile(const std::string& staged, const std::string& target,
                              std::string& why) {
  const std::uint32_t attributes = os::GetFileAttributes(target);
  bool aside = false;
  if (attributes != os::kNoAttributes) {
    if ((attributes & os::faDirectory) != 0) {
      why = "a folder is in the way";
      return false;
    }
    if ((attributes & os::faReadOnly) != 0) {
      why = "the file is read-only";
      return false;
    }
    // The earlier file is moved aside, not overwritten, so that an undo can put it back.
    const std::string asideFolder = staging_ + "~aside\\";
    if (!os::DirectoryExists(asideFolder) && !os::CreateDir(asideFolder)) {
      why = os::LastErrorText();
      return false;
    }
    const std::string backup = asideFolder + std::to_string(++asideCount_);
    if (!os::RenameFile(target, backup)) {
      why = os::LastErrorText();
      return false;
    }
    installer_.changes().FileMovedAside(target, backup);
    aside = true;
  }
  if (!os::RenameFile(staged, target)) {
    why = os::LastErrorText();
    return false;
  }
  if (!aside) installer_.changes().FileCreated(target);
  return true;
}

void TProgressForm::GaugeStep() {
  if (gauge_ < kGaugeMax - 1) SetGauge(gauge_ + 1);
  installer_.platform().windows.Repaint(ctl::ProgressGauge);
}

void TProgressForm::EndTimerTimer() {
  Platform& p = installer_.platform();
  const SetupState& state = installer_.state();
  p.windows.Repaint(ctl::ProgressGauge);
  p.timers.SetTimer(ctl::ProgressEndTimer, IntervalOf(ctl::ProgressEndTimer), false);
  try {
    const std::string appData = AppDataFolder(p.registry);
    MakeFolders(appData + "Nequatra\\NQ Moltravix\\");
    MakeFolders(appData + "Nequatra\\NQ Moltravix\\Icons\\");
    BroadcastSettingChange(p);
    WriteOptionsFile(p, appData, state.LanguageIndex);
    p.windows.SetVisible(ctl::ProgressComplete, true);
    p.windows.SetEnabled(ctl::ProgressExit, true);
    SetGauge(kGaugeMax);
    SetFolderIcon(p, state.DestinationFolder, state.DestinationFolder + "MTIcons.dll", 0);
    SaveRecord();
    Commit();
    installer_.outcome().completed = true;
    installer_.log().Line("Install complete");
  } catch (const std::exception& e) {
    Fail(InstallFailure::Completion, e.what());
  }
  if (installer_.outcome().completed && installer_.options().AnySilent()) RequestEnd(p.app);
}

void TProgressForm::Fail(InstallFailure failure, const std::string& detail) {
  Platform& p = installer_.platform();
  std::string text(InstallFailureText(installer_.state().LanguageIndex, failure));
  if (!detail.empty()) text += "\r\n" + detail;
  RollBack();
  if (installer_.outcome().quitConfirmed) {
    // The user has quit and the wizard is gone: nothing more is shown.
    installer_.log().Line("Error after quitting (not shown): " + text);
    return;
  }
  installer_.outcome().failed = true;
  p.dialogs.ShowError(text);
  p.windows.SetEnabled(ctl::ProgressExit, true);
  if (installer_.options().AnySilent()) RequestEnd(p.app);
}

void TProgressForm::EndProductPrograms() {
  const std::string& dest = installer_.state().DestinationFolder;
  if (!os::FileExists(dest + "Moltravix3.exe")) return;  // no earlier copy here
  // Told to close nothing: a running program that holds a file to replace stops the run later.
  if (installer_.options().CloseApplications == false) return;
  for (const char* program : {"Moltravix3.exe", "Help.exe"}) {
    // Only the product's own programs, started from its folder.
    if (TerminateProcessesIn(installer_.platform().system, program, {dest}) != 0) {
      installer_.log().Line("Ended: " + std::string(program));
    }
  }
}

void TProgressForm::RecordProductFolder(const std::string& folder) {
  const std::size_t before = installer_.record().Folders().size();
  installer_.record().AddFolder(folder);
  if (installer_.record().Folders().size() != before) installer_.log().Line("Folder: " + folder);
}

void TProgressForm::MakeFolders(const std::string& path) {
  std::vector<std::string> made;
  CreateDirectoryChain(path, &made);
  for (const std::string& folder : made) {
    installer_.changes().FolderCreated(folder);
    installer_.record().AddFolder(folder);
    installer_.log().Line("Folder: " + folder);
  }
}

void TProgressForm::SaveRecord() {
  const std::string path =
      installer_.state().DestinationFolder + std::string(kInstallRecordName);
  if (!WriteTrustedRecord(installer_.platform().registry, installer_.changes(), path,
                          installer_.record().Text())) {
    throw InstallError("Unable to write to " + path);
  }
  installer_.log().Line("Install record: " + path);
}

void TProgressForm::RollBack() {
  if (rolledBack_ || !installer_.outcome().started) return;
  rolledBack_ = true;
  installer_.log().Line("Undoing this run's changes");
  if (!installer_.changes().RollBack()) {
    installer_.log().Line("Error: some changes could not be undone");
  }
  if (!staging_.empty()) RemoveTree(staging_);
  for (auto it = extractionFolders_.rbegin(); it != extractionFolders_.rend(); ++it) {
    os::RemoveDir(*it);
  }
  private_.reset();
  verified_.reset();
}

void TProgressForm::Commit() {
  const bool atRestart = installer_.changes().Commit();
  if (!staging_.empty()) {
    RemoveTree(staging_);
    // An earlier file still in use stays there until the next start; its folders go with it.
    if (atRestart && os::DirectoryExists(staging_)) {
      os::DeleteAtRestart(staging_ + "~aside");
      os::DeleteAtRestart(staging_.substr(0, staging_.size() - 1));
    }
  }
  staging_.clear();
  if (atRestart) {
    installer_.outcome().restartNeeded = true;
    installer_.log().Line("Restart needed: files in use are removed when Windows next starts");
  }
  // The temporary archive stays held until the program ends (ReleaseTemporaryFiles).
}

void TProgressForm::ReleaseTemporaryFiles() {
  private_.reset();
  verified_.reset();
}

void TProgressForm::Abandon() {
  if (installer_.outcome().started && !installer_.outcome().completed) RollBack();
}

void TProgressForm::IPhoneButton1Click() {
  Platform& p = installer_.platform();
  p.windows.Hide(FormId::ProgressForm);
  PauseWithMessages(p.system, 200);
  RequestEnd(p.app);
}

void TProgressForm::IPhoneButton2Click() {
  Platform& p = installer_.platform();
  const std::string& dest = installer_.state().DestinationFolder;
  p.shell.Open(dest + "start.bat", "", dest, ShowMode::Hidden);
  p.windows.Hide(FormId::ProgressForm);
  PauseWithMessages(p.system, 200);
  RequestEnd(p.app);
}

void TProgressForm::FormClose() { RequestEnd(installer_.platform().app); }

void TProgressForm::Click(std::string_view control) {
  if (control == ctl::ProgressExit.name) IPhoneButton1Click();
  else if (control == ctl::ProgressLaunch.name) IPhoneButton2Click();
}

void TProgressForm::TimerTick(std::string_view timer) {
  if (timer == ctl::ProgressSysTimer.name) SysTimerTimer();
  else if (timer == ctl::ProgressEndTimer.name) EndTimerTimer();
}

}  // namespace nq::installer
