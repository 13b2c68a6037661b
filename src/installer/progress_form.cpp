#include "installer/progress_form.h"

#include <algorithm>

#include "installer/additional_functions.h"
#include "installer/form_layout.h"
#include "installer/install_error.h"
#include "installer/installer.h"
#include "installer/system_integration.h"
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
  UnZip1.OnProcessMessages = [&p] { p.app.ProcessMessages(); };
  // The drive holding the archive cannot be read: the user may put the disk back and retry.
  UnZip1.DiskManager.OnQueryFailed = [&p](const std::string& question) {
    return p.dialogs.RetryCancel(question);
  };
}

std::string TProgressForm::TempArchive() const {
  return TempFolder(installer_.platform().env) + "Setup files.zip";
}

void TProgressForm::SetGauge(int value) {
  gauge_ = std::clamp(value, 0, kGaugeMax);
  installer_.platform().windows.SetGaugeValue(ctl::ProgressGauge, gauge_);
}

void TProgressForm::SysTimerTimer() {
  installer_.platform().timers.SetTimer(ctl::ProgressSysTimer, IntervalOf(ctl::ProgressSysTimer),
                                        false);
  installer_.outcome().started = true;
  installer_.log().Line("Installing into " + installer_.state().DestinationFolder);
  SetGauge(gauge_ + 5);
  extractedFired_ = false;
  const bool written = ProgrammFilesStorage.ExtractFile("Setup files.zip", TempArchive());
  if (!written && !extractedFired_) {
    // The page's stored data holds no payload (missing or damaged form data): no event came.
    Fail(InstallFailure::TempArchiveWrite, "Setup files.zip: not in the installer's data");
  }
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
  EndProductPrograms();
  // An earlier install's record is kept and extended.
  std::vector<std::uint8_t> earlier;
  if (os::ReadWholeFile(installer_.state().DestinationFolder + std::string(kInstallRecordName),
                        earlier)) {
    installer_.record().Merge(std::string(earlier.begin(), earlier.end()));
    installer_.log().Line("Installing over an earlier copy");
  }

  UnZip1.OverwriteMode = engine::omOverwrite;
  UnZip1.SetArchiveFile(archive);
  UnZip1.FileSpec.clear();
  UnZip1.FileSpec.emplace_back(FileSpecText());
  UnZip1.SetExtractDir(installer_.state().ExtractionFolder);
  MakeFolders(UnZip1.ExtractDir());
  UnZip1.Extract();

  if (!passEnded_) {
    // The archive could not be opened: the pass never started and no end event came.
    Fail(InstallFailure::ArchiveOpen,
         firstExtractionError_.empty() ? archive : firstExtractionError_);
  }
}

void TProgressForm::UnZip1End(engine::TUnZip& /*Sender*/, const std::string& FileName,
                              bool CRC_PASS) {
  SetGauge(gauge_ + 1);
  if (!FileName.empty() && FileName.back() == '\\') {
    if (os::DirectoryExists(FileName)) RecordProductFolder(FileName);
  } else if (os::FileExists(FileName)) {
    // The folders of the payload's files belong to the product, also when the archive has no
    // entry of their own.
    const std::string& root = UnZip1.ExtractDir();
    for (std::size_t sep = FileName.find('\\', root.size()); sep != std::string::npos;
         sep = FileName.find('\\', sep + 1)) {
      RecordProductFolder(FileName.substr(0, sep + 1));
    }
    installer_.record().AddFile(FileName);
    installer_.log().Line("File: " + FileName + " (" + std::to_string(FileSizeOf(FileName)) +
                          " bytes)" + (CRC_PASS ? "" : " - check FAILED"));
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
  SaveRecord();
  if (extractionFailures_ > 0) {
    Fail(InstallFailure::Extraction, firstExtractionError_);
    return;
  }
  if (Sender.Count() == 0) {
    // Not an archive, or one without files: nothing was installed.
    Fail(InstallFailure::Extraction, TempArchive());
    return;
  }
  Platform& p = installer_.platform();
  const SetupState& state = installer_.state();
  try {
    if (state.StartMenuGroup) {
      const std::string group =
          p.shell.SpecialFolderPath(SpecialFolder::Programs, FormId::ProgressForm)
              .value_or(std::string()) + "\\NQ Moltravix 3";
      const bool existed = os::DirectoryExists(group);
      CreateStartMenuGroup(p, state.DestinationFolder);
      if (!existed) installer_.record().AddFolder(group);
    }
    GaugeStep();
    if (state.DesktopShortcut) CreateDesktopShortcut(p, state.DestinationFolder);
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
    p.timers.SetTimer(ctl::ProgressEndTimer, IntervalOf(ctl::ProgressEndTimer), true);
  } catch (const std::exception& e) {
    Fail(InstallFailure::Integration, e.what());
  }
  SaveRecord();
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
    os::DeleteFile(TempArchive());  // a failure is ignored
    const std::string appData = AppDataFolder(p.registry);
    MakeFolders(appData + "Nequatra\\NQ Moltravix\\");
    MakeFolders(appData + "Nequatra\\NQ Moltravix\\Icons\\");
    BroadcastSettingChange(p);
    WriteOptionsFile(p, appData, state.LanguageIndex);
    p.windows.SetVisible(ctl::ProgressComplete, true);
    p.windows.SetEnabled(ctl::ProgressExit, true);
    SetGauge(kGaugeMax);
    SetFolderIcon(p, state.DestinationFolder, state.DestinationFolder + "MTIcons.dll", 0);
    installer_.outcome().completed = true;
    installer_.log().Line("Install complete");
  } catch (const std::exception& e) {
    Fail(InstallFailure::Completion, e.what());
  }
  SaveRecord();
  if (installer_.outcome().completed && installer_.options().AnySilent()) RequestEnd(p.app);
}

void TProgressForm::Fail(InstallFailure failure, const std::string& detail) {
  Platform& p = installer_.platform();
  std::string text(InstallFailureText(installer_.state().LanguageIndex, failure));
  if (!detail.empty()) text += "\r\n" + detail;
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
  for (const char* program : {"Moltravix3.exe", "Help.exe"}) {
    if (TerminateProcessesNamed(installer_.platform().system, program) != 0) {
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
    installer_.record().AddFolder(folder);
    installer_.log().Line("Folder: " + folder);
  }
}

void TProgressForm::SaveRecord() {
  const std::string path =
      installer_.state().DestinationFolder + std::string(kInstallRecordName);
  if (!os::DirectoryExists(installer_.state().DestinationFolder)) return;
  const std::string text = installer_.record().Text();
  if (os::WriteWholeFile(path, text.data(), text.size())) {
    installer_.log().Line("Install record: " + path);
  } else {
    installer_.log().Line("Error: the install record could not be written: " + path);
  }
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
