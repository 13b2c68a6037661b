// The enumerations and event types of the unzip component. Every event's first argument is the
// component; an unassigned event is an empty std::function.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "archive/header_type.h"

namespace nq::engine {

class TUnZip;

enum TOverwriteMode : std::uint8_t { omOverwrite = 0, omSkip = 1 };
enum TDateAttribute : std::uint8_t { daFileDate = 0, daSysDate = 1, daMaxFileDate = 2 };
enum TCpuType : std::uint8_t { cptAuto = 0, cpt80386 = 1, cpt80486 = 2, cptPentium = 3 };

// Where decoded entries go: files below ExtractDir (the normal case), or OnOutputData only
// (testing an archive, or piping its contents), in which case no file or folder is touched.
enum TOutputKind : std::uint8_t { okFile = 0, okCallback = 1 };

using TNotifyEvent = std::function<void(TUnZip& sender)>;
using TOnBegin =
    std::function<void(TUnZip& sender, const std::string& fileName, int count, bool& extract)>;
using TOnCorruptZipHeader =
    std::function<void(TUnZip& sender, archive::THeaderTypeState headFlag, bool& cancel)>;
using TOnElapsedTime = std::function<void(TUnZip& sender, float elapsedTime)>;
using TOnEnd = std::function<void(TUnZip& sender, const std::string& fileName, bool crcPass)>;
using TOnError = std::function<void(TUnZip& sender, const std::string& fileName,
                                    const std::string& extendedMsg, const std::string& volumeId,
                                    int eCode)>;
using TOnExcludeFile = std::function<void(TUnZip& sender, const std::string& fileName)>;
using TUnBase_OnFileExists = std::function<void(TUnZip& sender, const std::string& fileName,
                                                std::string& newFileName,
                                                TOverwriteMode& overwriteMode)>;
using TOnGetPassword = std::function<void(TUnZip& sender, const std::string& fileName,
                                          std::string& password, bool& tryAgain)>;
using TOnGetZipFirstDisk = std::function<void(TUnZip& sender, bool& cancel)>;
using TOnGetZipLastDisk = std::function<void(TUnZip& sender, bool& cancel)>;
using TOnGetZipNextDisk =
    std::function<void(TUnZip& sender, const std::string& volumeName, bool& cancel)>;
using TOnNextVolume = std::function<void(TUnZip& sender, std::string& volumeName, int volumeId,
                                         bool fExists, bool& cancel)>;
using TOnProgress = std::function<void(TUnZip& sender, std::uint8_t byFile, std::uint8_t byArchive)>;
using TOnRenameFile =
    std::function<void(TUnZip& sender, const std::string& fileName, std::string& newFileName)>;
// Receives every block of decoded output when OutputKind is okCallback; false = write failed.
using TOnOutputData = std::function<bool(TUnZip& sender, const std::uint8_t* data, std::uint32_t count)>;

// Host hooks: letting the user interface process its pending messages, and showing a raised
// error's text (a message box in the installer, standard error in a command-line tool).
using TProcessMessagesHook = std::function<void()>;
using TShowMessageHook = std::function<void(const std::string& text)>;

}  // namespace nq::engine
