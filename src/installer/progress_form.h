// The progress page: the install run. SysTimer checks the payload against the digest built in
// and writes it into a private temporary folder, UnZip1 extracts it into a staging folder beside
// the product folder, the end of the pass moves the checked files into place and makes the
// shortcuts and the uninstall entry, and EndTimer completes the install and enables Exit.
// Every change is journalled: a failure or a cancel undoes them all, then the error box says
// what failed and Exit is enabled.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "installer/language_texts.h"
#include "installer/platform.h"
#include "archive/byte_source.h"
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
  // The payload archive in its private temporary folder ("" before it is written).
  std::string TempArchive() const;
  // The run was left before it completed: what it changed is undone.
  void Abandon();
  // The temporary archive and its private folder go (when the program ends).
  void ReleaseTemporaryFiles();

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
  bool PayloadIntact(const std::vector<std::uint8_t>& bytes) const;
  void AdoptEarlierRecord();
  bool EnoughSpace();
  bool MakeStagingFolder();
  // Moves the extracted files from the staging folder into place; false when the run stopped.
  bool PlaceProductFiles();
  // Programs holding files about to be replaced are closed: asked first unless silent or told
  // by the command line.
  // The programs holding files that are about to be replaced are closed (asked first unless
  // silent or told); false, after the error, when an unattended run finds some still holding
  // them.
  bool FreeFilesInUse(const std::vector<std::string>& targets);
  // The names of the programs that hold any of `targets`; `started` gets the ids of those
  // running from one of them (found even where the Restart Manager cannot tell).
  std::vector<std::string> ProgramsHolding(const std::vector<std::string>& targets,
                                           std::vector<std::uint32_t>& started);
  bool PlaceFile(const std::string& staged, const std::string& target, std::string& why);
  bool QuitRequested() const;
  void RollBack();
  void Commit();

  Installer& installer_;
  int gauge_ = 0;
  bool passEnded_ = false;          // OnElapsedTime fired for this run
  bool extractedFired_ = false;     // OnExtracted fired for the payload
  int extractionFailures_ = 0;      // errors reported and entries failing their check
  std::string firstExtractionError_;
  std::unique_ptr<PrivateFolder> private_;  // holds the payload archive
  // The archive's bytes as read back from the held file and checked: what the engine reads.
  std::shared_ptr<archive::ByteSource> verified_;
  std::string staging_;                     // beside the product, with its trailing "\"
  std::vector<std::string> stagedFiles_;    // extracted and checked, not yet in place
  std::vector<std::string> extractionFolders_;  // made for the extraction folder itself
  int asideCount_ = 0;
  bool rolledBack_ = false;
};

}  // namespace nq::installer
