// The installer's windows with the real Windows API: top-level forms, page windows inside
// their containers, and every control of the layout table, drawn to the designed look where a
// stock control cannot show it (labels with shadows, glyph buttons, gauge, picture surface).
// Timers and the picture transitions live here too, since they belong to these windows.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/platform.h"
#include "installer/win32/bitmap32.h"
#include "installer/win32/gdi_handles.h"
#include "installer/win32/picture_loader.h"

namespace nq::installer::win32 {

class Win32Windows final : public installer::Windows, public installer::Timers, public installer::Transitions {
 public:
  explicit Win32Windows(HINSTANCE instance);
  ~Win32Windows() override;
  Win32Windows(const Win32Windows&) = delete;
  Win32Windows& operator=(const Win32Windows&) = delete;

  // Windows
  void SetEventSink(installer::UiEvents& sink) override;
  void CreateForm(installer::FormId form) override;
  void CreatePage(installer::FormId page, const installer::ControlId& container) override;
  void Show(installer::FormId form) override;
  void ShowModal(installer::FormId form) override;
  void Hide(installer::FormId form) override;
  bool IsVisible(installer::FormId form) const override;
  void SetTop(installer::FormId form, int top) override;
  void SetCaption(installer::FormId form, std::string_view caption) override;
  void SetText(const installer::ControlId& control, std::string_view text) override;
  void SetFont(const installer::ControlId& control, const installer::FontSpec& font) override;
  void SetVisible(const installer::ControlId& control, bool visible) override;
  bool IsControlVisible(const installer::ControlId& control) const override;
  void SetEnabled(const installer::ControlId& control, bool enabled) override;
  void SetFocus(const installer::ControlId& control) override;
  void SetChecked(const installer::ControlId& control, bool checked) override;
  bool Checked(const installer::ControlId& control) const override;
  void SetItemIndex(const installer::ControlId& control, int index) override;
  int ItemIndex(const installer::ControlId& control) const override;
  void Repaint(const installer::ControlId& control) override;
  void SetSkin(const installer::ControlId& control, installer::Skin skin) override;
  void ClearRichText(const installer::ControlId& view) override;
  void LoadRichText(const installer::ControlId& view, const std::vector<std::uint8_t>& rtf) override;
  void SetGaugeValue(const installer::ControlId& gauge, int value) override;

  // Timers
  void SetTimer(const installer::ControlId& timer, std::uint32_t intervalMs, bool enabled) override;

  // Transitions
  void Prepare(const installer::ControlId& transition, const installer::ControlId& surface,
               const installer::TransitionSpec& spec) override;
  void SetForegroundVisible(const installer::ControlId& surface, bool visible) override;
  void Execute(const installer::ControlId& transition, const installer::ControlId& surface) override;

  // For the application object: the message loops end once this is set.
  void SetEndRequested() { end_requested_ = true; }
  bool EndRequested() const { return end_requested_; }
  // Runs the message loop until the end is requested.
  void RunLoop();
  HWND FormHandle(installer::FormId form) const;
  // The window a box or dialog should belong to: the active form, else the newest visible one.
  HWND ActiveOwner() const;
  void SetApplicationTitle(std::string_view title);
  std::wstring ApplicationTitle() const;

 private:
  struct Control {
    const installer::ControlSpec* spec = nullptr;
    installer::FormId form{};
    HWND hwnd = nullptr;
    RECT rect{};  // in the client coordinates of the form's window
    std::wstring text;
    installer::FontSpec font{};
    std::string font_face;  // keeps font.face alive when set at run time
    installer::Skin skin = installer::Skin::Default;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    int item_index = -1;           // lists: the choice, also where no window could be made
    int gauge = 0;
    bool foreground = false;       // picture surface: foreground shown
    UINT_PTR timer_id = 0;         // timers
    int command_id = 0;            // child-window identifier
  };
  struct Form {
    const installer::FormSpec* spec = nullptr;
    HWND hwnd = nullptr;
    bool visible = false;
    int dpi = installer::kDesignDpi;  // pages take their wizard window's
    HWND last_focus = nullptr;        // top-level forms: given back when activated again
    std::vector<Control*> controls;
  };
  struct RunningTransition {
    const installer::ControlSpec* transition = nullptr;
    Control* surface = nullptr;
    installer::TransitionSpec spec;
    Bitmap32 from, to, frame;
    DWORD started = 0;
    bool running = false;
  };

  static constexpr UINT_PTR kTransitionTimer = 1;  // the surface's frame timer

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT HandleApplicationWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void RegisterClasses();
  void BuildControls(Form& form);
  void CreateChild(Form& form, Control& c);
  Form& FormOf(installer::FormId id);
  const Form& FormOf(installer::FormId id) const;
  Form* FormByHandle(HWND hwnd);
  Control* Find(const installer::ControlId& id);
  const Control* Find(const installer::ControlId& id) const;
  Control* ByCommand(int command_id);
  Control* ByHandle(HWND hwnd);
  RECT AbsoluteRect(installer::FormId form, const installer::ControlSpec& spec) const;
  HFONT Font(const installer::FontSpec& font, int dpi);
  HFONT FontOf(const Control& c) { return Font(c.font, FormOf(c.form).dpi); }
  // A length of the 96-dpi layout at the density of the control's window.
  int Px(const Control& c, int value) const {
    return installer::ScaleForDpi(value, FormOf(c.form).dpi);
  }
  void Invalidate(Control& c);
  void FitLabel(Control& c);

  // Screen density (win32_windows_dpi.cpp): the window's frame at its density, every control
  // placed and given its font again when the density changes (WM_DPICHANGED).
  RECT FormWindowRect(const Form& form) const;
  RECT ControlRect(const Control& c) const;  // scaled, in the form's client coordinates
  void PlaceControls(Form& form);
  void ChangeDpi(Form& form, int dpi, const RECT& suggested);

  // Keyboard (win32_keyboard.cpp): Tab and Shift+Tab in reading order, Enter for the forward
  // button, Esc for Cancel; focus cues once the keyboard has been used.
  bool HandleKey(const MSG& msg);
  Form* PageShownIn(Form& top);
  Form* KeyboardForm(HWND any);
  std::vector<Control*> TabOrder(Form& form);
  Control* PageButton(Form& form, bool forward);
  bool IsCovered(const Control& c) const;
  void FocusPage(Form& page);
  void ShowFocusCues(HWND root);

  // Painting (window_painting.cpp).
  void PaintBackdrop(Form& form, HDC dc, int origin_x, int origin_y);
  void PaintForm(Form& form, HDC dc);
  void DrawLabel(Control& c, const DRAWITEMSTRUCT& item);
  void DrawButton(Control& c, const DRAWITEMSTRUCT& item);
  void DrawComboItem(Control& c, const DRAWITEMSTRUCT& item);
  void PaintGauge(Control& c, HDC dc);
  void PaintSurface(Control& c, HDC dc);
  Bitmap32 SurfaceLook(const Control& surface);
  void TransitionStep();

  HINSTANCE instance_;
  installer::UiEvents* sink_ = nullptr;
  PictureLoader pictures_;
  std::vector<std::unique_ptr<Control>> controls_;
  std::vector<Form> forms_;
  std::map<std::string, GdiObject<HFONT>> fonts_;
  GdiObject<HBRUSH> panel_brush_;
  GdiObject<HBRUSH> edit_brush_;
  HWND timer_window_ = nullptr;
  HWND app_window_ = nullptr;
  RunningTransition transition_;
  int next_command_id_ = 1000;
  UINT_PTR next_timer_id_ = 100;
  bool end_requested_ = false;
  bool focus_cues_ = false;  // set by the first key: from then on the focus is drawn
};

}  // namespace nq::installer::win32
