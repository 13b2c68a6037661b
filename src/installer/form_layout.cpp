/*
 * Holds the installer's window layout as compile-time tables. kForms has one FormSpec per window,
 * kControls one ControlSpec row per control, timer, transition or dialog, and kLanguageItems feeds
 * the language list. Rows are built by constexpr helpers that start from Make and add a few
 * fields. Wrappers such as Forward, Cancel, Hidden and Disabled take a row by value and return a
 * changed copy, so they nest. The lookups below only read these tables: GetFormSpec and FormName
 * index by the FormId value, ControlSpecsOf needs each form's rows to be contiguous, and
 * FindControlSpec scans for an exact form-and-name match.
 */
#include "installer/form_layout.h"

#include <array>

namespace nq::installer {
namespace {

using K = ControlKind;
using F = FormId;

// Named colours shared by the font and panel rows; kPageGrey is the background every Panel row
// gets.
constexpr Rgb kPageGrey{71, 70, 70};
constexpr Rgb kYellow{255, 255, 0};
constexpr Rgb kNavy{0, 0, 128};
constexpr Rgb kSilver{192, 192, 192};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kHeadingGrey{157, 157, 157};
constexpr Rgb kGreen{0, 128, 0};

constexpr FontSpec kVerdana{"Verdana", 13, false, true, kSilver};
constexpr FontSpec kPromptFont{"Verdana", 13, true, false, kYellow, true, kGrey};
constexpr FontSpec kWelcomeHeading{"Verdana", 16, true, true, kHeadingGrey, true, kGreen};
constexpr FontSpec kBandHeading{"Verdana", 13, true, true, kYellow, true, kNavy};
constexpr FontSpec kExplanation{"Verdana", 12, false, true, kSilver};
constexpr FontSpec kCheckFont{"Verdana", 12, false, true, kGrey};
constexpr FontSpec kButtonFont{"Verdana", 12, true, true, kWhite};
constexpr FontSpec kFrameFont{"", 0, true, false, kWhite};
// Keeps every FontSpec default; the hidden labels and the Browse button use it.
constexpr FontSpec kDialogFont{};
constexpr FontSpec kComboFont{"Verdana", 13, true, false, {0, 0, 0}};
constexpr FontSpec kCompleteFont{"Verdana", 15, false, true, kYellow, true, kYellow};

// Sets only identity, kind, parent name, bounds and text, and every other field keeps its
// ControlSpec default. Each helper below adds just what its kind needs.
constexpr ControlSpec Make(ControlId id, ControlKind kind, std::string_view parent, Rect bounds,
                           std::string_view text) {
  ControlSpec s;
  s.id = id;
  s.kind = kind;
  s.parent = parent;
  s.bounds = bounds;
  s.text = text;
  return s;
}

// Shorthands for the common kinds of row.
constexpr ControlSpec Button(F f, std::string_view name, std::string_view parent, Rect r,
                             std::string_view text, int glyph, Skin skin = Skin::Garnet) {
  // Every button gets the shared white button font, plus the skin argument's default unless one is
  // passed; glyph is stored unchanged.
  ControlSpec s = Make({f, name}, K::Button, parent, r, text);
  s.glyph = glyph;
  s.font = kButtonFont;
  s.skin = skin;
  return s;
}
constexpr ControlSpec Label(F f, std::string_view name, std::string_view parent, Rect r,
                            std::string_view text, FontSpec font, bool centered) {
  ControlSpec s = Make({f, name}, K::Label, parent, r, text);
  s.font = font;
  s.centered = centered;
  return s;
}
constexpr ControlSpec Picture(F f, std::string_view name, std::string_view parent, Rect r,
                              std::string_view picture) {
  ControlSpec s = Make({f, name}, K::Picture, parent, r, {});
  s.picture = picture;
  return s;
}
// Forward and Cancel mark a page's default and cancel button. Each copy flips only its own flag,
// so Forward(Disabled(Button(...))) stays disabled.
constexpr ControlSpec Forward(ControlSpec s) {
  s.isDefault = true;
  return s;
}
constexpr ControlSpec Cancel(ControlSpec s) {
  s.isCancel = true;
  return s;
}
// A panel has no parent, so it sits directly on its page form, and it always paints kPageGrey.
constexpr ControlSpec Panel(F f, std::string_view name, Rect r, Skin skin = Skin::Default) {
  ControlSpec s = Make({f, name}, K::Panel, {}, r, {});
  s.background = kPageGrey;
  s.hasBackground = true;
  s.skin = skin;
  return s;
}
constexpr ControlSpec Hidden(ControlSpec s) {
  s.visible = false;
  return s;
}
constexpr ControlSpec Disabled(ControlSpec s) {
  s.enabled = false;
  return s;
}
// Timers start disabled; page code such as the folder page's Install handler turns them on with
// the interval stored here.
constexpr ControlSpec Timer(F f, std::string_view name, int interval) {
  ControlSpec s = Make({f, name}, K::Timer, {}, {}, {});
  s.interval = interval;
  s.enabled = false;
  return s;
}
constexpr ControlSpec Transition(F f, std::string_view name, TransitionKind kind, int duration,
                                 int radius) {
  // Transitions attach to "TEImage1", the wizard's picture surface, and reuse interval as their
  // duration.
  ControlSpec s = Make({f, name}, K::Transition, "TEImage1", {}, {});
  s.transition = kind;
  s.interval = duration;
  s.radius = radius;
  return s;
}
constexpr ControlSpec Container(std::string_view name, std::string_view hosted) {
  // Each container spans the full 666 by 444 wizard area and starts hidden. hostedForm names the
  // page form shown inside it, and the page handlers switch pages by toggling these containers'
  // visibility.
  ControlSpec s = Make({F::LogoForm, name}, K::PageContainer, {}, {0, 0, 666, 444}, {});
  s.visible = false;
  s.hostedForm = hosted;
  return s;
}
constexpr ControlSpec CheckBox(std::string_view name, int top, std::string_view text) {
  // The three shortcut boxes share Panel2, x 24 and size 400 by 21, and start checked. Their tops
  // of 193, 223 and 253 put the rows 30 units apart.
  ControlSpec s = Make({F::FolderForm, name}, K::CheckBox, "Panel2", {24, top, 400, 21}, text);
  s.checked = true;
  s.font = kCheckFont;
  return s;
}

constexpr ControlSpec LanguageCombo() {
  ControlSpec s = Make({F::LanguageForm, "spLanguageComboBox"}, K::ComboBox, {}, {80, 45, 225, 26}, {});
  s.font = kComboFont;
  s.readOnly = true;
  s.interval = 22;  // item height
  return s;
}
constexpr ControlSpec Surface() {
  ControlSpec s = Make({F::LogoForm, "TEImage1"}, K::PictureSurface, {}, {0, 0, 666, 444}, {});
  s.picture = "LOGO_BACK";  // foreground: "LOGO_FORE", centred, hidden at first
  return s;
}
constexpr ControlSpec LicenseView() {
  ControlSpec s = Make({F::LicenseForm, "rve"}, K::RichView, "Panel2", {39, 12, 588, 241}, {});
  s.readOnly = true;
  s.background = kWhite;
  s.hasBackground = true;
  s.skin = Skin::Topaz;
  return s;
}
constexpr ControlSpec FolderEdit() {
  // Read-only, so the destination changes only through Browse or a /DIR value.
  ControlSpec s = Make({F::FolderForm, "spDirectoryEdit"}, K::Edit, "GroupBox1", {16, 32, 487, 21}, {});
  s.readOnly = true;
  s.background = {207, 226, 241};
  s.hasBackground = true;
  s.font = {"", 0, false, false, {36, 44, 53}};
  s.skin = Skin::Topaz;
  return s;
}
constexpr ControlSpec FolderFrame() {
  ControlSpec s = Make({F::FolderForm, "GroupBox1"}, K::GroupBox, "Panel2", {25, 109, 617, 65},
                "Директория назначения");
  s.font = kFrameFont;
  return s;
}
constexpr ControlSpec Gauge() {
  ControlSpec s = Make({F::ProgressForm, "ProgressBar1"}, K::Gauge, "Panel1", {101, 207, 464, 30}, "%");
  return s;
}
constexpr ControlSpec FileSpecEdit() {
  ControlSpec s = Make({F::ProgressForm, "Edit4"}, K::Edit, "Panel1", {0, 0, 121, 21}, "*.*");
  s.visible = false;
  s.hint = "Compressed Files";
  return s;
}
constexpr ControlSpec Band(F f) {
  // The band takes the top 73 units of a page, and each Panel2 row starts at y 73 with height 371,
  // so the two fill the 444-high page. Page buttons on Panel2 sit at y 332 with height 35, ending
  // at 367 inside it.
  ControlSpec s = Make({f, "Panel1"}, K::Panel, {}, {0, 0, 666, 73}, {});
  s.skin = Skin::Topaz;
  return s;
}

// Picture resource names: EMBLEM (55 x 55 product emblem), LOGO_BACK / LOGO_FORE (662 x 441
// wizard pictures), WELCOME_1..3, PROGRESS_1; the flags FLAG_RU, FLAG_EN (20 x 20).
constexpr std::array kControls{
    // Language window.
    Label(F::LanguageForm, "sLabelFX1", {}, {72, 22, 165, 21}, "Please select the language:",
          kPromptFont, false),
    Picture(F::LanguageForm, "Image1", {}, {6, 40, 55, 55}, "EMBLEM"),
    Make({F::LanguageForm, "sEdit1"}, K::Edit, {}, {96, 48, 25, 21}, {}),
    LanguageCombo(),
    Forward(Button(F::LanguageForm, "IPhoneButton2", {}, {80, 89, 105, 29}, "ОК", 0, Skin::Topaz)),
    Cancel(Button(F::LanguageForm, "IPhoneButton1", {}, {200, 89, 105, 29}, "Cancel", 1,
                  Skin::Topaz)),
    Hidden(Label(F::LanguageForm, "Label2", {}, {32, 104, 60, 13}, "Label2", kDialogFont, false)),

    // Wizard window: the picture surface under the four page containers.
    Surface(),
    Container("InstallWelcomeFormContainer", "InstallationWelcomeForm"),
    Container("LicenseFormContainer", "LicenseForm"),
    Container("FolderFormContainer", "FolderForm"),
    Container("ProgressFormContainer", "ProgressForm"),
    Timer(F::LogoForm, "Timer1", 1000),
    Timer(F::LogoForm, "Timer2", 2000),
    Transition(F::LogoForm, "Transition1", TransitionKind::Blend, 1400, 0),
    Transition(F::LogoForm, "Transition2", TransitionKind::Blur, 1000, 50),

    // Welcome page.
    Panel(F::InstallationWelcomeForm, "Panel1", {0, 0, 666, 444}),
    Label(F::InstallationWelcomeForm, "Label1", "Panel1", {0, 33, 665, 26},
          "Вас приветствует мастер установки NQ Moltravix", kWelcomeHeading, true),
    Label(F::InstallationWelcomeForm, "Label2", "Panel1", {1, 68, 665, 26},
          "Эта программа установит NQ Moltravix на ваш компьютер", kWelcomeHeading, true),
    Picture(F::InstallationWelcomeForm, "Image1", "Panel1", {148, 169, 128, 128}, "WELCOME_1"),
    Picture(F::InstallationWelcomeForm, "Image2", "Panel1", {283, 207, 64, 64}, "WELCOME_2"),
    Picture(F::InstallationWelcomeForm, "Image3", "Panel1", {328, 144, 170, 170}, "WELCOME_3"),
    Button(F::InstallationWelcomeForm, "IPhoneButton3", "Panel1", {9, 405, 142, 35}, "Описание",
           2),
    [] {
      // Built inline because the Next button needs its glyph on the right as well as the default
      // flag, which Forward alone does not set.
      ControlSpec s = Button(F::InstallationWelcomeForm, "IPhoneButton2", "Panel1",
                             {312, 405, 191, 35}, "Далее ", 3);
      s.glyphRight = true;
      s.isDefault = true;
      return s;
    }(),
    Cancel(Button(F::InstallationWelcomeForm, "IPhoneButton1", "Panel1", {512, 405, 145, 35},
                  "Отмена", 1)),

    // Licence page: top band, lower panel.
    Band(F::LicenseForm),
    Panel(F::LicenseForm, "Panel2", {0, 73, 666, 371}),
    Picture(F::LicenseForm, "Image1", "Panel1", {8, 12, 55, 55}, "EMBLEM"),
    Label(F::LicenseForm, "Text1", "Panel1", {0, 19, 665, 21},
          "Прочтите условия лицензионного соглашения", kBandHeading, true),
    Label(F::LicenseForm, "Text2", "Panel1", {1, 40, 665, 21}, "перед установкой NQ Moltravix",
          kBandHeading, true),
    LicenseView(),
    Label(F::LicenseForm, "Text6", "Panel2", {0, 257, 666, 28},
          "Если вы принимаете условия соглашения, нажмите кнопку Принимаю", kVerdana, true),
    Label(F::LicenseForm, "Text7", "Panel2", {0, 279, 666, 28},
          "Чтобы установить NQ Moltravix, вы должны принять условия соглашения.", kVerdana, true),
    Button(F::LicenseForm, "IPhoneButton3", "Panel2", {158, 332, 145, 35}, "Назад", 4),
    Forward(Button(F::LicenseForm, "IPhoneButton2", "Panel2", {312, 332, 191, 35}, "Принимаю", 0)),
    Cancel(Button(F::LicenseForm, "IPhoneButton1", "Panel2", {512, 332, 145, 35}, "Отмена", 1)),

    // Folder page: top band, lower panel, the frame round the folder field.
    Band(F::FolderForm),
    Panel(F::FolderForm, "Panel2", {0, 73, 666, 371}),
    Picture(F::FolderForm, "Image1", "Panel1", {8, 12, 55, 55}, "EMBLEM"),
    Label(F::FolderForm, "Text1", "Panel1", {0, 30, 665, 21},
          "Выберите папку для установки NQ Moltravix", kBandHeading, true),
    Label(F::FolderForm, "Text6", "Panel2", {32, 13, 497, 28},
          "Программа установки установит NQ Moltravix в указанную директорию.", kExplanation,
          false),
    Label(F::FolderForm, "Text7", "Panel2", {32, 37, 490, 28},
          "Для того чтобы установить программу в другую директорию, нажмите Обзор и",
          kExplanation, false),
    Label(F::FolderForm, "Text8", "Panel2", {32, 61, 490, 28},
          "укажите нужную директорию. Чтобы установить программу нажмите Установить",
          kExplanation, false),
    FolderFrame(),
    FolderEdit(),
    [] {
      // Made with Make rather than Button, so it gets the dialog font and keeps the default glyph
      // and skin.
      ControlSpec s = Make({F::FolderForm, "Button1"}, K::Button, "GroupBox1", {511, 30, 89, 25},
                    "Обзор ...");
      s.font = kDialogFont;
      return s;
    }(),
    CheckBox("CheckBox1", 193, "Создать ярлык на рабочем столе"),
    CheckBox("CheckBox2", 223, "Поместить в Пуск-Программы"),
    CheckBox("CheckBox3", 253, "Поместить в быстрый запуск"),
    Button(F::FolderForm, "IPhoneButton3", "Panel2", {158, 332, 145, 35}, "Назад", 4),
    Forward(Button(F::FolderForm, "IPhoneButton2", "Panel2", {312, 332, 191, 35}, "Установить", 0)),
    Cancel(Button(F::FolderForm, "IPhoneButton1", "Panel2", {512, 332, 145, 35}, "Отмена", 1)),
    Hidden(Label(F::FolderForm, "DirectoryLabel", "Panel2", {0, 0, 0, 0}, {}, kDialogFont,
                 false)),
    Make({F::FolderForm, "LMDBrowseDlg1"}, K::BrowseDialog, {}, {}, "Выберите папку"),

    // Progress page.
    Panel(F::ProgressForm, "Panel1", {0, 0, 666, 444}),
    Picture(F::ProgressForm, "Image1", "Panel1", {252, 20, 160, 160}, "PROGRESS_1"),
    Gauge(),
    Hidden(Label(F::ProgressForm, "Text3", "Panel1", {1, 246, 665, 28}, "Установка завершена",
                 kCompleteFont, true)),
    Forward(Disabled(Button(F::ProgressForm, "IPhoneButton1", "Panel1", {440, 405, 217, 35},
                            "Закрыть", 6))),
    Hidden(Disabled(Button(F::ProgressForm, "IPhoneButton2", "Panel1", {296, 405, 207, 35},
                           "Запуск программы", 5))),
    FileSpecEdit(),
    Timer(F::ProgressForm, "SysTimer", 100),
    Timer(F::ProgressForm, "EndTimer", 1000),
};

// Rows follow FormId order because GetFormSpec indexes this array with the enum value; a row out
// of place would return another window's spec.
constexpr std::array kForms{
    FormSpec{F::LanguageForm, "TLanguageForm", 319, 122, "Install Language",
             BorderStyle::SingleFixed, true, Skin::TvB},
    FormSpec{F::LogoForm, "TLogoForm", 666, 444, "Установка NQ Moltravix",
             BorderStyle::SingleFixed, true, Skin::TvB},
    FormSpec{F::InstallationWelcomeForm, "TInstallationWelcomeForm", 666, 444,
             "Установка NQ Moltravix", BorderStyle::None, false, Skin::TvB},
    FormSpec{F::LicenseForm, "TLicenseForm", 666, 444, "Установка NQ Moltravix",
             BorderStyle::None, false, Skin::TvB},
    FormSpec{F::FolderForm, "TFolderForm", 666, 444, "Установка NQ Moltravix",
             BorderStyle::None, false, Skin::TvB},
    FormSpec{F::ProgressForm, "TProgressForm", 666, 444, "Ход установки", BorderStyle::None,
             false, Skin::TvB},
};

// The FLAG_RU item is index 0 and the FLAG_EN item index 1, the same numbers ParseCommandLine
// stores for /LANG=ru and /LANG=en.
constexpr std::array kLanguageItems{
    LanguageItem{"  Русский", "FLAG_RU"},
    LanguageItem{"  English (USA)", "FLAG_EN"},
};

}  // namespace

std::string_view FormName(FormId form) {
  // Listed in FormId order, since the index is the enum value.
  static constexpr std::array<std::string_view, kFormCount> kNames{
      "LanguageForm", "LogoForm",   "InstallationWelcomeForm",
      "LicenseForm",  "FolderForm", "ProgressForm"};
  return kNames[static_cast<std::size_t>(form)];
}

// Skin::Default, like any value the switch does not list, maps to an empty view.
std::string_view SkinName(Skin skin) {
  switch (skin) {
    case Skin::TvB: return "TV-b (internal)";
    case Skin::Topaz: return "Topaz (internal)";
    case Skin::Garnet: return "Garnet (internal)";
    case Skin::Default: break;
  }
  return {};
}

std::span<const FormSpec> FormSpecs() { return kForms; }

// Indexes directly by the enum value, relying on kForms holding one row per FormId in order.
const FormSpec& GetFormSpec(FormId form) { return kForms[static_cast<std::size_t>(form)]; }

std::span<const ControlSpec> ControlSpecs() { return kControls; }

// Finds the form's first row, then extends while rows keep that form. A form with no rows leaves
// first and last at the table size, giving an empty span. Rows of one form placed apart would be
// cut at the first gap.
std::span<const ControlSpec> ControlSpecsOf(FormId form) {
  std::size_t first = 0;
  while (first < kControls.size() && kControls[first].id.form != form) ++first;
  std::size_t last = first;
  while (last < kControls.size() && kControls[last].id.form == form) ++last;
  return std::span<const ControlSpec>(kControls).subspan(first, last - first);
}

// Linear scan in which the first exact match of form and name wins. nullptr tells the caller the
// row is absent, as the folder page's Install handler checks.
const ControlSpec* FindControlSpec(const ControlId& id) {
  for (const ControlSpec& s : kControls) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

std::span<const LanguageItem> LanguageItems() { return kLanguageItems; }

}  // namespace nq::installer
