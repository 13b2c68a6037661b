// The progress page: the install run. SysTimer writes the payload archive to the temporary
// folder, UnZip1 extracts it, the end of the pass makes the shortcuts and the uninstall entry,
// and EndTimer completes the install and enables Exit. Any failure along the way shows an error
// box that says what failed, and enables Exit.
#pragma once

#include <string>
#include <string_view>

#include "installer/language_texts.h"
#include "engine/unzip.h"
#include "storage/file_storage.h"

namespace nq::installer {

class Installer;

class TProgressForm : public storage::TObject {
 public:
  explicit TProgressForm(Installer& installer);

  void SysTimerTimer();
  void ProgrammFilesStorageExtracted(storage::TObject& Sender, const std::string& FileName,
                                     std::int32_t FileSize, bool Successfully);
  void UnZip1End(engine::TUnZip& Sender, const std::string& FileName, bool CRC_PASS);
  void UnZip1Error(engine::TUnZip& Sender, const std::string& FileName,
                   const std::string& ExtendedMsg, const std::string& VolumeID, int ECode);
  void UnZip1ElapsedTime(engine::TUnZip& Sender, float ElapsedTime);
  void GaugeStep();
  void EndTimerTimer();
  void IPhoneButton1Click();  // Exit
  void IPhoneButton2Click();  // launch (never shown)
  void FormClose();

  void Click(std::string_view control);
  void TimerTick(std::string_view timer);

  int GaugeValue() const { return gauge_; }
  std::string TempArchive() const;

  storage::TFileStorage ProgrammFilesStorage;  // holds "Setup files.zip"
  engine::TUnZip UnZip1;

 private:
  void SetGauge(int value);
  void Fail(InstallFailure failure, const std::string& detail);
  // An install over an earlier copy: ends the product's running programs first.
  void EndProductPrograms();
  // Creates the folder chain, recording and logging each folder made.
  void MakeFolders(const std::string& path);
  void SaveRecord();
  void RecordProductFolder(const std::string& folder);

  Installer& installer_;
  int gauge_ = 0;
  bool passEnded_ = false;          // OnElapsedTime fired for this run
  bool extractedFired_ = false;     // OnExtracted fired for the payload
  int extractionFailures_ = 0;      // errors reported and entries failing their check
  std::string firstExtractionError_;
};

}  // namespace nq::installer
