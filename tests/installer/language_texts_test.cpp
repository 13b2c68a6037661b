// The language choice: every text row in both languages lands on its control.
#include "installer/folder_form.h"
#include "installer/language_texts.h"
#include "installer_test_support.h"

namespace nq::installer::testing {
namespace {

// One control together with its expected text in each language; the three Cancel rows share their
// text but sit on different controls.
struct Row {
  ControlId control;
  const char* russian;
  const char* english;
};

// Rows 2 to 29 that are control texts (row 1 is the caption, 26 the prompt, 30 the question).
const Row kControlRows[] = {
    {ctl::WelcomeHeading, "Вас приветствует мастер установки NQ Moltravix",
     "Welcome to the NQ Moltravix Setup Wizard"},
    {ctl::WelcomeSubheading, "Эта программа установит NQ Moltravix на ваш компьютер",
     "This program will install NQ Moltravix on your computer"},
    {ctl::WelcomeCancel, "Отмена", "Cancel"},
    {ctl::WelcomeNext, "Далее", "Next"},
    {ctl::WelcomeDescription, "Описание", "Description"},
    {ctl::LicenseHeading1, "Прочтите условия лицензионного соглашения",
     "Please read the License terms"},
    {ctl::LicenseHeading2, "перед установкой NQ Moltravix", "before install NQ Moltravix"},
    {ctl::LicenseCancel, "Отмена", "Cancel"},
    {ctl::LicenseAccept, "Принимаю", "Accept"},
    {ctl::LicenseBack, "Назад", "Back"},
    {ctl::LicenseHint1, "Если вы принимаете условия соглашения, нажмите кнопку Принимаю",
     "If you accept the License terms click Accept"},
    {ctl::LicenseHint2, "Чтобы установить NQ Moltravix, вы должны принять условия соглашения.",
     "You must accept the License terms to install NQ Moltravix"},
    {ctl::FolderHeading, "Выберите папку для установки NQ Moltravix",
     "Choose the folder in which to install NQ Moltravix"},
    {ctl::FolderCancel, "Отмена", "Cancel"},
    {ctl::FolderInstall, "Установить", "Install"},
    {ctl::FolderBack, "Назад", "Back"},
    {ctl::FolderLine1, "Программа установки установит NQ Moltravix в указанную директорию.",
     "Setup will install NQ Moltravix in the following folder."},
    {ctl::FolderLine2,
     "Для того чтобы установить программу в другую директорию, нажмите Обзор и",
     "To install in a different folder, click Browse and select another"},
    {ctl::FolderLine3,
     "укажите нужную директорию. Чтобы установить программу нажмите Установить",
     "folder. Click install to continue."},
    {ctl::FolderFrame, "Директория назначения", "Destination folder"},
    {ctl::FolderBrowse, "Обзор ...", "Browse ..."},
    {ctl::FolderDesktop, "Создать ярлык на рабочем столе", "Desktop Icon"},
    {ctl::FolderStartMenu, "Поместить в Пуск-Программы", "Start Menu Group"},
    {ctl::FolderQuickLaunch, "Поместить в быстрый запуск", "QuickLaunch Icon"},
    {ctl::ProgressExit, "Выход", "Exit"},
    {ctl::ProgressLaunch, "Запуск программы", "Launch the program"},
    {ctl::ProgressComplete, "Установка завершена", "Install complete"},
};

// The three texts that are not on a control (the wizard caption, the folder browser's prompt and
// the quit question), plus the index passed to ChooseLanguage.
struct Language {
  int index;
  const char* caption;
  const char* prompt;
  const char* question;
};

class LanguageTextsTest : public SimulatedMachineTest,
                          public ::testing::WithParamInterface<Language> {};
class LanguageChoiceTest : public SimulatedMachineTest {};

// The run never reaches the progress page, yet that page's rows are checked too, because the texts
// are written when the language is chosen.
TEST_P(LanguageTextsTest, EveryRowIsWritten) {
  const Language& lang = GetParam();
  Machine m(DefaultConfig(FreshRoot()));
  // Choose, go to the folder page, open the browser, then quit through the wizard's close box.
  m.Actions({ChooseLanguage(lang.index), Click(ctl::LanguageOk), Click(ctl::WelcomeNext),
             Click(ctl::LicenseAccept), Click(ctl::FolderBrowse), Browse("", true),
             Close(FormId::LogoForm), Answer("yes")});
  // The browser is cancelled so that only its prompt is recorded; closing the wizard and answering
  // yes then ends the run.
  m.Run();

  for (const Row& row : kControlRows) {
    // Index 0 selects the Russian column; any other index selects the English one.
    EXPECT_EQ(m.sim->ControlText(row.control), lang.index == 0 ? row.russian : row.english)
        << row.control.name;
  }
  EXPECT_EQ(m.sim->FormCaption(FormId::LogoForm), lang.caption);
  EXPECT_EQ(m.sim->LastBrowsePrompt(), lang.prompt);
  // The quit question is both kept in the installer's state and shown as the run's last message
  // box, prefixed with "confirm: ".
  EXPECT_EQ(m.installer->state().QuitConfirmation, lang.question);
  EXPECT_EQ(m.sim->MessageBoxes().back(), std::string("confirm: ") + lang.question);
  EXPECT_EQ(m.installer->state().LanguageIndex, lang.index);
}

// Test names come from the index: 0 is Russian and 1 is English.
INSTANTIATE_TEST_SUITE_P(
    BothLanguages, LanguageTextsTest,
    ::testing::Values(
        Language{0, "Установка NQ Moltravix", "Выберите папку",
                 "Вы уверены, что хотите отменить установку NQ Moltravix ?"},
        Language{1, "NQ Moltravix Setup", "Select directory",
                 "Are you sure you want to quit NQ Moltravix Setup ?"}),
    [](const auto& info) { return info.param.index == 0 ? "Russian" : "English"; });

TEST(LanguageTextsTableTest, ThirtyRowsInBothLanguagesAndNoOther) {
  // Only kRussian and kEnglish have a table; 2 and -1 return null. Every text in both tables must
  // be non-empty.
  ASSERT_NE(LanguageTexts(kRussian), nullptr);
  ASSERT_NE(LanguageTexts(kEnglish), nullptr);
  EXPECT_EQ(LanguageTexts(2), nullptr);
  EXPECT_EQ(LanguageTexts(-1), nullptr);
  for (int lang : {kRussian, kEnglish}) {
    for (std::string_view text : *LanguageTexts(lang)) EXPECT_FALSE(text.empty());
  }
}

TEST(LanguageTextsTableTest, FailureTextsExistInBothLanguages) {
  // Each of the five failure kinds needs a non-empty text in both languages, and the two texts
  // must differ, so an untranslated copy fails.
  for (InstallFailure f : {InstallFailure::TempArchiveWrite, InstallFailure::ArchiveOpen,
                           InstallFailure::Extraction, InstallFailure::Integration,
                           InstallFailure::Completion}) {
    const std::string_view ru = InstallFailureText(kRussian, f);
    const std::string_view en = InstallFailureText(kEnglish, f);
    EXPECT_FALSE(ru.empty());
    EXPECT_FALSE(en.empty());
    EXPECT_NE(ru, en);
  }
}

// Clicking OK without choosing a language keeps the default, English: the Next button reads Next,
// and the licence view holds the English RTF byte for byte.
TEST_F(LanguageChoiceTest, UnchangedSelectionGivesEnglishAndTheEnglishLicence) {
  Machine m(DefaultConfig(FreshRoot()));
  m.Actions({Click(ctl::LanguageOk), Click(ctl::WelcomeNext), Close(FormId::LogoForm),
             Answer("yes")});
  m.Run();
  EXPECT_EQ(m.sim->ControlText(ctl::WelcomeNext), "Next");
  EXPECT_EQ(m.sim->RichText(), ReadText(SourceDir() + "/resources/license_en.rtf"));
}

}  // namespace
}  // namespace nq::installer::testing
