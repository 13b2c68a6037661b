// TCustomDClass: the extraction driver (Extract and its run), the per-entry begin and end
// steps with the overwrite decision, the password search and the CRC verdict.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/file_spec.h"
#include "engine/zip_common.h"

namespace nq::engine {

// A name for a temporary file in the folder of fileName, and such a file created new.
// sequence: the caller's state for the next name (0 = not started).
std::string TemporaryNameBeside(const std::string& fileName, std::uint32_t& sequence);
std::unique_ptr<codecs::TFileStream32> CreateTemporaryBeside(const std::string& fileName,
                                                             std::string& tempName,
                                                             std::uint32_t& sequence);

class TCustomDClass : public TZipCommon {
 public:
  // The target of the link to be made at path once the files are written (empty: none).
  std::string PendingLinkTarget(const std::string& path) const {
    for (auto it = PendingLinks_.rbegin(); it != PendingLinks_.rend(); ++it)
      if (it->Path == path) return it->Target;
    return {};
  }
  // ---- published (storage for what TUnZip publishes is kept here, where it is used) ----
  TCpuType CpuType = cptAuto;
  bool RecurseDirs = true;
  bool ConfirmOverwrites = false;
  bool CreateStoredDirs = false;
  TDateAttribute DateAttribute = daFileDate;
  TOverwriteMode OverwriteMode = omOverwrite;
  std::int32_t PasswordAttempts = 3;
  StringList Passwords;
  StringList FileSpec;
  bool RestoreFileAttr = true;
  bool UseStoredDirs = true;
  // Threads the run may use: 1 keeps everything on the caller's thread; more lets a large
  // entry's CRC and writing run beside its decoding, and independent entries of a tree decode
  // on worker threads. Events always come on the caller's thread, in entry order.
  std::int32_t Threads = 1;
  // Entries made on Unix keep setuid, setgid and sticky only when this is set.
  bool KeepSetuid = false;
  // An entry that replaces a file is written under a temporary name beside it and moved over
  // it once checked, so that a failure leaves the old file as it was; true writes in place
  // (for a host that needs the file's own name from the first byte on).
  bool WriteInPlace = false;

  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TOnBegin OnBegin;
  TOnEnd OnEnd;
  TUnBase_OnFileExists OnFileExists;
  TOnGetPassword OnGetPassword;
  TOnRenameFile OnRenameFile;

  // Destination folder; a non-empty value always ends in "\".
  const std::string& ExtractDir() const { return ExtractDir_; }
  void SetExtractDir(const std::string& value);

  // Decodes every selected entry and writes it below ExtractDir; the number of files written.
  std::int32_t Extract();

  // ---- steps, public for hosts and tests that drive them one by one ----
  bool OpenArchive();
  void CloseArchive();
  void ResetRun();
  std::int32_t RunExtraction();

  bool BeginEntry(bool isFolder);
  bool OpenOutput();
  // False when closing the output failed (reported as 25138).
  bool EndEntry(const std::string& name, std::uint32_t attributes, std::uint32_t stamp);
  bool CloseOutput();
  virtual bool VerifyEntry(std::uint8_t crcKind, std::uint32_t storedCrc);
  void SkipEntryProgress();
  std::uint32_t FileDateFor(std::uint32_t stamp) const;
  // The password test of an encrypted entry with the traditional cipher: reads its 12-byte
  // header and searches for a password that fits. A header cut short is reported (27043) and
  // concerns this entry alone; a search without a fitting password fails the rest of the run's
  // encrypted entries (PasswordFailed).
  enum class TPasswordCheck { Fits, NoPasswordFits, HeaderShort };
  TPasswordCheck CheckPassword();
  virtual bool CheckPasswordHeader(std::uint8_t* buffer);
  // The bytes before an encrypted entry's data that CheckPassword reads and tests.
  static constexpr std::uint32_t kMaxEncryptionHeader = 18;
  virtual std::uint32_t EncryptionHeaderSize() const { return 12; }
  // The search itself, for any cipher: the password in use, the Passwords list, then the host.
  // fits() answers whether Password opens the entry (a failed verifier is a wrong password).
  // When none fits and nobody can be asked: 27000 "Wrong password" once a password was tried,
  // else 25270 with "OnGetPassword".
  bool SearchPassword(const std::function<bool()>& fits);

  static bool ForceDirs(const std::string& path);
  // Makes the folder and every missing level below root (which ends in "\"), replacing a link
  // that stands where a folder of the path belongs, so that nothing is written through one.
  // Outside root it is ForceDirs.
  static bool ForceFolderBelow(const std::string& root, const std::string& folder);
  static bool DirExists(const std::string& path);
  static bool PathExists(const std::string& name);

 protected:
  TCustomDClass() = default;

  virtual void ExtractArchive() {}
  // Split and spanned archives: the drive holding the archive must answer first.
  virtual bool CheckVolume();

  std::string ExtractDir_;
  // The current entry's exact modification time from its extra field, when it has one; with
  // daFileDate it stands in for the DOS date-time.
  bool HasExactTime_ = false;
  std::int64_t ExactTime_ = 0;  // seconds since 1970-01-01 UTC
  std::uint32_t ExactNanos_ = 0;
  // The current entry's permission bits (0: the DOS attribute rule) and whether it is a
  // symbolic link (its data, the link's target, go to a temporary file first).
  std::uint32_t UnixMode_ = 0;
  bool LinkEntry_ = false;

  // After the output is closed: moves a temporary file into place when the entry checked out
  // (good), or drops it, leaving the old file. False when the entry's output did not arrive.
  bool CommitOutput(bool good);
  // A temporary file written elsewhere (by a worker) for FileName_, for CommitOutput.
  void AdoptTemporaryOutput(std::string temp) { OutputTemp_ = std::move(temp); }
  // Whether the output goes to a temporary file beside FileName_ (something stood there).
  bool WritingBeside() const { return !OutputTemp_.empty(); }
  // A folder entry: its mode and time are given once its contents are written.
  void RememberFolder(const std::string& folder, std::uint32_t stamp);
  // At the end of the run: the symbolic links, then the folders' modes and times.
  void FinishLinksAndFolders();

 private:
  // ForceDirs, remembering the folder for the rest of the run when it exists afterwards.
  void ForceKnownFolder(const std::string& folder);

  // Output folders this run has made or found (cleared when a run starts and ends).
  std::unordered_set<std::string> KnownFolders_;
  // The temporary file being written in place of FileName_ (empty: writing FileName_ itself).
  std::string OutputTemp_;
  std::uint32_t TempSequence_ = 0;

  struct TPendingLink {
    std::string Path;        // where the link goes
    std::string DataFile;    // the temporary file that holds its target
    std::string Target;
    std::string StoredName;
  };
  struct TPendingFolder {
    std::string Path;  // without its final "\"
    std::uint32_t UnixMode = 0;
    bool Exact = false;
    std::int64_t Seconds = 0;
    std::uint32_t Nanos = 0;
    std::uint32_t DosStamp = 0;
  };
  std::vector<TPendingLink> PendingLinks_;
  std::vector<TPendingFolder> PendingFolders_;
  void CreatePendingLink(const TPendingLink& link);
};

}  // namespace nq::engine
