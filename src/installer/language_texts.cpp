/*
 * Holds the wizard's text tables. kRows says where each of the thirty texts goes, and the Russian
 * and English arrays give the texts in the same order, so entry i of a language array belongs to
 * row i. The failure arrays are indexed by the value of InstallFailure. Lookups choose Russian for
 * index 0 and English otherwise, except LanguageTexts, which returns null for any index but 0 and
 * 1.
 */
#include "installer/language_texts.h"

namespace nq::installer {
namespace {

using T = TextTarget;

// Position defines the pairing. Moving or inserting a row here needs the same change at the same
// place in kRussianTexts and kEnglishTexts. If a language array had fewer entries, it would still
// compile, because the missing trailing entries become empty string_views.
constexpr std::array<TextRow, kLanguageTextRows> kRows{{
    {T::FormCaption, {FormId::LogoForm, {}}},
    {T::ControlText, ctl::WelcomeHeading},
    {T::ControlText, ctl::WelcomeSubheading},
    {T::ControlText, ctl::WelcomeCancel},
    {T::ControlText, ctl::WelcomeNext},
    {T::ControlText, ctl::WelcomeDescription},
    {T::ControlText, ctl::LicenseHeading1},
    {T::ControlText, ctl::LicenseHeading2},
    {T::ControlText, ctl::LicenseCancel},
    {T::ControlText, ctl::LicenseAccept},
    {T::ControlText, ctl::LicenseBack},
    {T::ControlText, ctl::LicenseHint1},
    {T::ControlText, ctl::LicenseHint2},
    {T::ControlText, ctl::FolderHeading},
    {T::ControlText, ctl::FolderCancel},
    {T::ControlText, ctl::FolderInstall},
    {T::ControlText, ctl::FolderBack},
    {T::ControlText, ctl::FolderLine1},
    {T::ControlText, ctl::FolderLine2},
    {T::ControlText, ctl::FolderLine3},
    {T::ControlText, ctl::FolderFrame},
    {T::ControlText, ctl::FolderBrowse},
    {T::ControlText, ctl::FolderDesktop},
    {T::ControlText, ctl::FolderStartMenu},
    {T::ControlText, ctl::FolderQuickLaunch},
    {T::BrowsePrompt, ctl::FolderBrowseDialog},
    {T::ControlText, ctl::ProgressExit},
    {T::ControlText, ctl::ProgressLaunch},
    {T::ControlText, ctl::ProgressComplete},
    {T::QuitConfirmation, {FormId::LanguageForm, "QuitConfirmation"}},
}};

// Russian texts, used for language index 0. For example, entry 3, "Отмена", is the text of
// ctl::WelcomeCancel.
constexpr std::array<std::string_view, kLanguageTextRows> kRussianTexts{
    "Установка NQ Moltravix",
    "Вас приветствует мастер установки NQ Moltravix",
    "Эта программа установит NQ Moltravix на ваш компьютер",
    "Отмена",
    "Далее",
    "Описание",
    "Прочтите условия лицензионного соглашения",
    "перед установкой NQ Moltravix",
    "Отмена",
    "Принимаю",
    "Назад",
    "Если вы принимаете условия соглашения, нажмите кнопку Принимаю",
    "Чтобы установить NQ Moltravix, вы должны принять условия соглашения.",
    "Выберите папку для установки NQ Moltravix",
    "Отмена",
    "Установить",
    "Назад",
    "Программа установки установит NQ Moltravix в указанную директорию.",
    "Для того чтобы установить программу в другую директорию, нажмите Обзор и",
    "укажите нужную директорию. Чтобы установить программу нажмите Установить",
    "Директория назначения",
    "Обзор ...",
    "Создать ярлык на рабочем столе",
    "Поместить в Пуск-Программы",
    "Поместить в быстрый запуск",
    "Выберите папку",
    "Выход",
    "Запуск программы",
    "Установка завершена",
    "Вы уверены, что хотите отменить установку NQ Moltravix ?",
};

// English texts in the same order. For example, entry 29, the last, is the quit question stored in
// SetupState.
constexpr std::array<std::string_view, kLanguageTextRows> kEnglishTexts{
    "NQ Moltravix Setup",
    "Welcome to the NQ Moltravix Setup Wizard",
    "This program will install NQ Moltravix on your computer",
    "Cancel",
    "Next",
    "Description",
    "Please read the License terms",
    "before install NQ Moltravix",
    "Cancel",
    "Accept",
    "Back",
    "If you accept the License terms click Accept",
    "You must accept the License terms to install NQ Moltravix",
    "Choose the folder in which to install NQ Moltravix",
    "Cancel",
    "Install",
    "Back",
    "Setup will install NQ Moltravix in the following folder.",
    "To install in a different folder, click Browse and select another",
    "folder. Click install to continue.",
    "Destination folder",
    "Browse ...",
    "Desktop Icon",
    "Start Menu Group",
    "QuickLaunch Icon",
    "Select directory",
    "Exit",
    "Launch the program",
    "Install complete",
    "Are you sure you want to quit NQ Moltravix Setup ?",
};

// Indexed by the InstallFailure value: TempArchiveWrite is 0 and FileInUse is 7. The eight entries
// therefore follow the enum's order.
constexpr std::array<std::string_view, 8> kRussianFailures{
    "Не удалось записать файлы установки во временную папку.",
    "Не удалось открыть архив с файлами установки.",
    "Не удалось распаковать файлы NQ Moltravix.",
    "Не удалось создать ярлыки или запись для удаления программы.",
    "Не удалось завершить установку NQ Moltravix.",
    "Программа установки повреждена: загрузите её заново",
    "На диске недостаточно места для NQ Moltravix.",
    "Файл NQ Moltravix занят другой программой или не может быть заменён.",
};

// English failure texts, in the same order as the Russian ones.
constexpr std::array<std::string_view, 8> kEnglishFailures{
    "The setup files could not be written to the temporary folder.",
    "The archive of setup files could not be opened.",
    "The files of NQ Moltravix could not be extracted.",
    "The shortcuts or the uninstall entry could not be created.",
    "Setup could not finish installing NQ Moltravix.",
    "The installer is damaged: download it again",
    "There is not enough free disk space for NQ Moltravix.",
    "A file of NQ Moltravix is in use or cannot be replaced.",
};

}  // namespace

const std::array<TextRow, kLanguageTextRows>& LanguageTextRows() { return kRows; }

// Only indexes 0 and 1 have a table; any other index returns null.
const std::array<std::string_view, kLanguageTextRows>* LanguageTexts(int languageIndex) {
  if (languageIndex == kRussian) return &kRussianTexts;
  if (languageIndex == kEnglish) return &kEnglishTexts;
  return nullptr;
}

// Any index but kRussian, including an index outside 0 and 1, gets the English question.
std::string_view CloseProgramsQuestion(int languageIndex) {
  return languageIndex == kRussian
             ? "Эти программы используют файлы NQ Moltravix, которые нужно заменить. Закрыть их?"
             : "These programs use files of NQ Moltravix that must be replaced. Close them?";
}

// Falls back to English in the same way as CloseProgramsQuestion. The failure's value indexes the
// array directly, so it must be one of the eight enumerators.
std::string_view InstallFailureText(int languageIndex, InstallFailure failure) {
  const auto& texts = languageIndex == kRussian ? kRussianFailures : kEnglishFailures;
  return texts[static_cast<std::size_t>(failure)];
}

}  // namespace nq::installer
