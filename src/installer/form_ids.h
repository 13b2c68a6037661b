// Stable names of the installer's six windows and of every control, timer and transition the
// page logic touches. The logic and the platform speak only through these: the logic says
// "set the text of (FolderForm, Button1)", the platform finds its widget by the same pair.
#pragma once

#include <cstdint>
#include <string_view>

namespace nq::installer {

// The six single-instance windows, in their creation order.
enum class FormId : std::uint8_t {
  LanguageForm,
  LogoForm,
  InstallationWelcomeForm,
  LicenseForm,
  FolderForm,
  ProgressForm,
};
inline constexpr int kFormCount = 6;

std::string_view FormName(FormId form);  // "LanguageForm", ...

// A control (or a non-visual part: timer, transition, browse dialog) of one window, named as in
// the window's control table (form_layout.h). Two ids are equal when form and name are.
struct ControlId {
  FormId form = FormId::LanguageForm;
  std::string_view name;
  friend constexpr bool operator==(const ControlId& a, const ControlId& b) {
    return a.form == b.form && a.name == b.name;
  }
};

namespace ctl {
// Language window (main window).
inline constexpr ControlId LanguagePrompt{FormId::LanguageForm, "sLabelFX1"};
inline constexpr ControlId LanguageEmblem{FormId::LanguageForm, "Image1"};
inline constexpr ControlId LanguageCombo{FormId::LanguageForm, "spLanguageComboBox"};
inline constexpr ControlId LanguageFocusEdit{FormId::LanguageForm, "sEdit1"};
inline constexpr ControlId LanguageOk{FormId::LanguageForm, "IPhoneButton2"};
inline constexpr ControlId LanguageCancel{FormId::LanguageForm, "IPhoneButton1"};
inline constexpr ControlId LanguageOsName{FormId::LanguageForm, "Label2"};

// Wizard window.
inline constexpr ControlId LogoSurface{FormId::LogoForm, "TEImage1"};
inline constexpr ControlId WelcomeContainer{FormId::LogoForm, "InstallWelcomeFormContainer"};
inline constexpr ControlId LicenseContainer{FormId::LogoForm, "LicenseFormContainer"};
inline constexpr ControlId FolderContainer{FormId::LogoForm, "FolderFormContainer"};
inline constexpr ControlId ProgressContainer{FormId::LogoForm, "ProgressFormContainer"};
inline constexpr ControlId LogoTimer1{FormId::LogoForm, "Timer1"};
inline constexpr ControlId LogoTimer2{FormId::LogoForm, "Timer2"};
inline constexpr ControlId LogoTransition1{FormId::LogoForm, "Transition1"};
inline constexpr ControlId LogoTransition2{FormId::LogoForm, "Transition2"};

// Welcome page.
inline constexpr ControlId WelcomeHeading{FormId::InstallationWelcomeForm, "Label1"};
inline constexpr ControlId WelcomeSubheading{FormId::InstallationWelcomeForm, "Label2"};
inline constexpr ControlId WelcomeCancel{FormId::InstallationWelcomeForm, "IPhoneButton1"};
inline constexpr ControlId WelcomeNext{FormId::InstallationWelcomeForm, "IPhoneButton2"};
inline constexpr ControlId WelcomeDescription{FormId::InstallationWelcomeForm, "IPhoneButton3"};

// Licence page.
inline constexpr ControlId LicenseHeading1{FormId::LicenseForm, "Text1"};
inline constexpr ControlId LicenseHeading2{FormId::LicenseForm, "Text2"};
inline constexpr ControlId LicenseView{FormId::LicenseForm, "rve"};
inline constexpr ControlId LicenseHint1{FormId::LicenseForm, "Text6"};
inline constexpr ControlId LicenseHint2{FormId::LicenseForm, "Text7"};
inline constexpr ControlId LicenseCancel{FormId::LicenseForm, "IPhoneButton1"};
inline constexpr ControlId LicenseAccept{FormId::LicenseForm, "IPhoneButton2"};
inline constexpr ControlId LicenseBack{FormId::LicenseForm, "IPhoneButton3"};

// Folder page.
inline constexpr ControlId FolderHeading{FormId::FolderForm, "Text1"};
inline constexpr ControlId FolderLine1{FormId::FolderForm, "Text6"};
inline constexpr ControlId FolderLine2{FormId::FolderForm, "Text7"};
inline constexpr ControlId FolderLine3{FormId::FolderForm, "Text8"};
inline constexpr ControlId FolderFrame{FormId::FolderForm, "GroupBox1"};
inline constexpr ControlId FolderEdit{FormId::FolderForm, "spDirectoryEdit"};
inline constexpr ControlId FolderBrowse{FormId::FolderForm, "Button1"};
inline constexpr ControlId FolderDesktop{FormId::FolderForm, "CheckBox1"};
inline constexpr ControlId FolderStartMenu{FormId::FolderForm, "CheckBox2"};
inline constexpr ControlId FolderQuickLaunch{FormId::FolderForm, "CheckBox3"};
inline constexpr ControlId FolderCancel{FormId::FolderForm, "IPhoneButton1"};
inline constexpr ControlId FolderInstall{FormId::FolderForm, "IPhoneButton2"};
inline constexpr ControlId FolderBack{FormId::FolderForm, "IPhoneButton3"};
inline constexpr ControlId FolderExtractionLabel{FormId::FolderForm, "DirectoryLabel"};
inline constexpr ControlId FolderBrowseDialog{FormId::FolderForm, "LMDBrowseDlg1"};

// Progress page.
inline constexpr ControlId ProgressGauge{FormId::ProgressForm, "ProgressBar1"};
inline constexpr ControlId ProgressComplete{FormId::ProgressForm, "Text3"};
inline constexpr ControlId ProgressExit{FormId::ProgressForm, "IPhoneButton1"};
inline constexpr ControlId ProgressLaunch{FormId::ProgressForm, "IPhoneButton2"};
inline constexpr ControlId ProgressFileSpec{FormId::ProgressForm, "Edit4"};
inline constexpr ControlId ProgressSysTimer{FormId::ProgressForm, "SysTimer"};
inline constexpr ControlId ProgressEndTimer{FormId::ProgressForm, "EndTimer"};
}  // namespace ctl

}  // namespace nq::installer
