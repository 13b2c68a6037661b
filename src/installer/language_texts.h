// The wizard's language-dependent texts: the thirty rows that the language choice writes, and
// the texts of the install run's error box, each in Russian (index 0) and English (index 1).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "installer/form_ids.h"

namespace nq::installer {

inline constexpr int kRussian = 0;
inline constexpr int kEnglish = 1;
inline constexpr std::size_t kLanguageTextRows = 30;

// Where a row's text goes.
enum class TextTarget : unsigned char {
  FormCaption,       // the window's caption
  ControlText,       // caption/text of the control
  BrowsePrompt,      // the prompt of the folder page's browse dialog
  QuitConfirmation,  // the text of the quit-confirmation box (SetupState)
};

struct TextRow {
  TextTarget target;
  ControlId control;  // the window alone matters for FormCaption
};

// Rows 1 to 30, in order.
const std::array<TextRow, kLanguageTextRows>& LanguageTextRows();
// The texts of rows 1 to 30 for a language index; nullptr for any other index.
const std::array<std::string_view, kLanguageTextRows>* LanguageTexts(int languageIndex);

// The texts that no language choice changes.
inline constexpr std::string_view kApplicationTitle = "Setup";
inline constexpr std::string_view kUnsupportedOsText = "This operating system is not supported";
inline constexpr std::string_view kNotAdministratorText =
    "You must be an administrator of this PC\r       to install NQ Moltravix !";

// What the install run reports when it cannot finish.
enum class InstallFailure : unsigned char {
  TempArchiveWrite,  // the payload could not be written to the temporary folder
  ArchiveOpen,       // the temporary archive could not be opened
  Extraction,        // an entry could not be extracted or failed its check
  Integration,       // shortcuts or the uninstall entry could not be made
  Completion,        // the last step (per-user folders, options file) failed
  Damaged,           // the payload does not match the digest built into the installer
  DiskSpace,         // the product does not fit on the target drive
  FileInUse,         // a product file could not be replaced (in use, read-only)
};
// The question asked before programs holding product files are closed, in the chosen language
// (English for an index other than 0 or 1); the programs' names follow it, one a line.
std::string_view CloseProgramsQuestion(int languageIndex);

// The error box's first line for a failure in the chosen language (English for an index other
// than 0 or 1).
std::string_view InstallFailureText(int languageIndex, InstallFailure failure);

}  // namespace nq::installer
