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
  SetGauge(gauge_ + 5);
  ProgrammFilesStorage.ExtractFile("Setup files.zip", TempArchive());
}

void TProgressForm::ProgrammFilesStorageExtracted(storage::TObject& /*Sender*/,
                                                  const std::string& /*FileName*/,
                                                  std::int32_t /*FileSize*/, bool Successfully) {
  const std::string archive = TempArchive();
  if (!Successfully) {
    // Going on would extract whatever stale copy lies there, or nothing at all.
    Fail(InstallFailure::TempArchiveWrite, archive);
    return;
  }
  passEnded_ = false;
  extractionFailures_ = 0;
  firstExtractionError_.clear();

  UnZip1.OverwriteMode = engine::omOverwrite;
  UnZip1.SetArchiveFile(archive);
  UnZip1.FileSpec.clear();
  UnZip1.FileSpec.emplace_back(FileSpecText());
  UnZip1.SetExtractDir(installer_.state().ExtractionFolder);
  CreateDirectoryChain(UnZip1.ExtractDir());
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
    if (state.StartMenuGroup) CreateStartMenuGroup(p, state.DestinationFolder);
    GaugeStep();
    if (state.DesktopShortcut) CreateDesktopShortcut(p, state.DestinationFolder);
    GaugeStep();
    if (state.QuickLaunchShortcut) {
      CreateQuickLaunchShortcut(p, state.DestinationFolder, AppDataFolder(p.registry));
    }
    GaugeStep();
    RegisterUninstallEntry(p, state.DestinationFolder, "NQ Moltravix v3.0",
                           state.DestinationFolder + "Uninstall.exe");
    p.timers.SetTimer(ctl::ProgressEndTimer, IntervalOf(ctl::ProgressEndTimer), true);
  } catch (const std::exception& e) {
    Fail(InstallFailure::Integration, e.what());
  }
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
    CreateDirectoryChain(appData + "Nequatra\\NQ Moltravix\\");
    CreateDirectoryChain(appData + "Nequatra\\NQ Moltravix\\Icons\\");
    BroadcastSettingChange(p);
    WriteOptionsFile(p, appData, state.LanguageIndex);
    p.windows.SetVisible(ctl::ProgressComplete, true);
    p.windows.SetEnabled(ctl::ProgressExit, true);
    SetGauge(kGaugeMax);
    SetFolderIcon(p, state.DestinationFolder, state.DestinationFolder + "MTIcons.dll", 0);
    installer_.outcome().completed = true;
  } catch (const std::exception& e) {
    Fail(InstallFailure::Completion, e.what());
  }
}

void TProgressForm::Fail(InstallFailure failure, const std::string& detail) {
  Platform& p = installer_.platform();
  installer_.outcome().failed = true;
  std::string text(InstallFailureText(installer_.state().LanguageIndex, failure));
  if (!detail.empty()) text += "\r\n" + detail;
  p.dialogs.ShowError(text);
  p.windows.SetEnabled(ctl::ProgressExit, true);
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
