/*
 * Handles the language window. At creation it preselects English, shows the OS name and runs the
 * OS and administrator checks. The combo box stores the choice in SetupState. OK writes that
 * language's texts into the wizard windows and shows the logo window modally, while Cancel and the
 * close box end the program without asking. ApplyTexts walks the row table and the chosen
 * language's texts side by side, sending each text where its row says.
 */
#include "installer/language_form.h"

#include "installer/additional_functions.h"
#include "installer/folder_form.h"
#include "installer/installer.h"
#include "installer/language_texts.h"
#include "installer/os_checks.h"

namespace nq::installer {
namespace {

// At most 255 characters (code points), as the field holds.
std::string LimitChars(std::string_view text, std::size_t maxChars) {
  // Counts code points by counting the bytes that are not UTF-8 continuation bytes (10xxxxxx).
  // When the lead byte of code point maxChars+1 is reached, the text is cut just before it, so a
  // character is never split. Example: "Вы" is four bytes; with maxChars 1, the second lead byte
  // at index 2 returns the first two bytes.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) return std::string(text.substr(0, i));
      ++chars;
    }
  }
  return std::string(text);
}

}  // namespace

bool TLanguageForm::FormCreate() {
  Platform& p = installer_.platform();
  installer_.state().LanguageIndex = 1;  // English preselected
  p.windows.SetItemIndex(ctl::LanguageCombo, 1);
  p.app.SetTitle(kApplicationTitle);
  const std::string_view osName = GetOsName(p.system);
  p.windows.SetText(ctl::LanguageOsName, osName);
  // The OS name is already in its label when the refusal box appears. Each refusal requests the
  // end and returns false, and the administrator check runs only on an OS that was not refused.
  if (IsRefusedOsName(osName)) {
    p.dialogs.ShowError(kUnsupportedOsText);
    RequestEnd(p.app);
    return false;
  }
  if (!IsAdministrator(p.system)) {
    p.dialogs.ShowError(kNotAdministratorText);
    RequestEnd(p.app);
    return false;
  }
  return true;
}

void TLanguageForm::FormShow() { installer_.platform().windows.SetFocus(ctl::LanguageFocusEdit); }

void TLanguageForm::spLanguageComboBoxChange() {
  Platform& p = installer_.platform();
  installer_.state().LanguageIndex = p.windows.ItemIndex(ctl::LanguageCombo);
  p.windows.SetFocus(ctl::LanguageFocusEdit);
}

void TLanguageForm::IPhoneButton2Click() { ApplyLanguage(); }

void TLanguageForm::IPhoneButton1Click() { CloseMainWindow(); }

void TLanguageForm::FormCloseCommand() { CloseMainWindow(); }

void TLanguageForm::CloseMainWindow() {
  // Closing the main window ends the program; no confirmation is asked here.
  Platform& p = installer_.platform();
  p.windows.Hide(FormId::LanguageForm);
  RequestEnd(p.app);
}

void TLanguageForm::ApplyLanguage() {
  Platform& p = installer_.platform();
  ApplyTexts();
  // Puts the language window far off screen (top -5000) while the modal logo window runs. It is
  // hidden only after ShowModal returns.
  p.windows.SetTop(FormId::LanguageForm, -5000);
  p.windows.ShowModal(FormId::LogoForm);  // returns when the program is ending
  p.windows.Hide(FormId::LanguageForm);
}

void TLanguageForm::ApplyTexts() {
  Platform& p = installer_.platform();
  SetupState& state = installer_.state();
  // The index is read again from the combo box rather than taken from state, so the texts match
  // what the combo box shows.
  state.LanguageIndex = p.windows.ItemIndex(ctl::LanguageCombo);

  // An index other than 0 or 1 gets no table, and then no text is written.
  if (const auto* texts = LanguageTexts(state.LanguageIndex)) {
    const auto& rows = LanguageTextRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      // Text i of the language array belongs to row i of the table; both have kLanguageTextRows
      // entries.
      const std::string_view text = (*texts)[i];
      switch (rows[i].target) {
        case TextTarget::FormCaption: p.windows.SetCaption(rows[i].control.form, text); break;
        case TextTarget::ControlText: p.windows.SetText(rows[i].control, text); break;
        case TextTarget::BrowsePrompt: installer_.FolderForm().SetBrowsePrompt(text); break;
        case TextTarget::QuitConfirmation:
          // A longer confirmation text is cut to kQuitConfirmationMaxChars code points by
          // LimitChars.
          state.QuitConfirmation = LimitChars(text, kQuitConfirmationMaxChars);
          break;
      }
    }
  }
}

// Any control name other than OK or Cancel is ignored.
void TLanguageForm::Click(std::string_view control) {
  if (control == ctl::LanguageOk.name) IPhoneButton2Click();
  else if (control == ctl::LanguageCancel.name) IPhoneButton1Click();
}

}  // namespace nq::installer
