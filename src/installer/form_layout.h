// The designed layout of the installer's six windows: one table of windows and one table of
// controls, so that a platform can build every window without knowing the page logic.
//
// Coordinates are client pixels relative to the parent named in ControlSpec::parent (empty =
// the window's client area). The texts are the designed ones; the page logic overwrites every
// language-dependent text before its page is first shown (language_texts.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "installer/form_ids.h"

namespace nq::installer {

struct Rect {
  int left = 0, top = 0, width = 0, height = 0;
};

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

enum class ControlKind : std::uint8_t {
  Panel,           // a plain coloured panel (page background, top band)
  Label,           // static text; shadow/colour in the font fields
  Picture,         // a static picture (resource named by `picture`)
  ComboBox,        // read-only drop-down list with a picture per item (`items`)
  Edit,            // single-line edit; `readOnly` forbids typing
  Button,          // push button with a glyph from the shared button image list
  CheckBox,
  GroupBox,        // a frame with a caption; children name it as their parent
  RichView,        // read-only rich-text view with a vertical scroll bar
  Gauge,           // progress gauge 0..100 showing "<value>%"
  PictureSurface,  // background + foreground picture with transitions (wizard window)
  PageContainer,   // hosts one page window, borderless, filling the client area
  Timer,           // non-visual: `interval` ms, `enabled` is the initial state
  Transition,      // non-visual: blend or blur on `parent` (a PictureSurface)
  BrowseDialog,    // non-visual: the browse-for-folder dialog
};

enum class TransitionKind : std::uint8_t { Blend, Blur };

// Skins of the skin library; the platform maps them to its own look.
enum class Skin : std::uint8_t { Default, TvB, Topaz, Garnet };
std::string_view SkinName(Skin skin);  // "TV-b (internal)", "Topaz (internal)", ...

struct FontSpec {
  std::string_view face;  // empty = the default dialog font (MS Sans Serif, default charset)
  int heightPx = 0;       // 0 = the face's default size
  bool bold = false;
  bool cyrillic = false;  // draw with the Cyrillic character set
  Rgb color{};
  bool shadow = false;
  Rgb shadowColor{};
};

struct ControlSpec {
  ControlId id{};
  ControlKind kind = ControlKind::Label;
  std::string_view parent;  // name of the parent panel/frame/band on the same form; "" = client
  Rect bounds;              // empty for non-visual parts and "fills the parent"
  std::string_view text;    // designed caption/text
  bool visible = true;
  bool enabled = true;
  bool checked = false;     // check boxes
  bool readOnly = false;    // edits, rich views
  bool centered = false;    // labels: centre the text
  int glyph = -1;           // buttons: index into the shared seven-glyph list; -1 none
  bool glyphRight = false;  // glyph drawn right of the text
  std::string_view picture;  // pictures / surfaces: resource name of the picture
  FontSpec font{};
  Rgb background{};          // panels, edits, rich views
  bool hasBackground = false;
  Skin skin = Skin::Default;
  int interval = 0;          // timers: ms; transitions: duration ms
  TransitionKind transition = TransitionKind::Blend;
  int radius = 0;            // blur transitions
  std::string_view hostedForm;  // page containers: the page window they host
  std::string_view hint;
  bool isDefault = false;    // buttons: the page's forward button, pressed by Enter
  bool isCancel = false;     // buttons: the page's Cancel, pressed by Esc
};

enum class BorderStyle : std::uint8_t {
  SingleFixed,  // caption, system menu, minimise box, no maximise, not resizable
  None,         // page windows: borderless, embedded in a container
};

struct FormSpec {
  FormId id;
  std::string_view className;  // "TLanguageForm", ...
  int clientWidth = 0, clientHeight = 0;
  std::string_view caption;    // designed caption
  BorderStyle border = BorderStyle::SingleFixed;
  bool centeredOnScreen = true;
  Skin skin = Skin::TvB;
};

// Screen density. The layout above is in pixels at 96 dots per inch; a platform that draws at
// another density multiplies every length by dpi / 96, rounded to the nearest pixel.
inline constexpr int kDesignDpi = 96;
constexpr int ScaleForDpi(int value, int dpi) {
  const long long scaled = static_cast<long long>(value) * dpi;
  return static_cast<int>(scaled >= 0 ? (scaled + kDesignDpi / 2) / kDesignDpi
                                      : -((-scaled + kDesignDpi / 2) / kDesignDpi));
}
// A rectangle scaled by its edges, so that controls that touch at 96 dpi still touch.
constexpr Rect ScaleForDpi(Rect r, int dpi) {
  const int left = ScaleForDpi(r.left, dpi), top = ScaleForDpi(r.top, dpi);
  return {left, top, ScaleForDpi(r.left + r.width, dpi) - left,
          ScaleForDpi(r.top + r.height, dpi) - top};
}

std::span<const FormSpec> FormSpecs();        // all six, in FormId order
const FormSpec& GetFormSpec(FormId form);
std::span<const ControlSpec> ControlSpecs();  // every control of every window, parents first
std::span<const ControlSpec> ControlSpecsOf(FormId form);
const ControlSpec* FindControlSpec(const ControlId& id);  // nullptr when unknown

// The two items of the language list (each text begins with two spaces) and their pictures.
struct LanguageItem {
  std::string_view text;
  std::string_view picture;
};
std::span<const LanguageItem> LanguageItems();

}  // namespace nq::installer
