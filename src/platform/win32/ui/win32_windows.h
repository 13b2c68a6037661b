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

#include "app/platform.h"
#include "platform/win32/ui/bitmap32.h"
#include "platform/win32/ui/gdi_handles.h"
#include "platform/win32/ui/picture_loader.h"

namespace nq::win32ui {

class Win32Windows final : public app::Windows, public app::Timers, public app::Transitions {
 public:
  explicit Win32Windows(HINSTANCE instance);
  ~Win32Windows() override;
  Win32Windows(const Win32Windows&) = delete;
  Win32Windows& operator=(const Win32Windows&) = delete;

  // Windows
  void SetEventSink(app::UiEvents& sink) override;
  void CreateForm(app::FormId form) override;
  void CreatePage(app::FormId page, const app::ControlId& container) override;
  void Show(app::FormId form) override;
  void ShowModal(app::FormId form) override;
  void Hide(app::FormId form) override;
  bool IsVisible(app::FormId form) const override;
  void SetTop(app::FormId form, int top) override;
  void SetCaption(app::FormId form, std::string_view caption) override;
  void SetText(const app::ControlId& control, std::string_view text) override;
  void SetFont(const app::ControlId& control, const app::FontSpec& font) override;
  void SetVisible(const app::ControlId& control, bool visible) override;
  bool IsControlVisible(const app::ControlId& control) const override;
  void SetEnabled(const app::ControlId& control, bool enabled) override;
  void SetFocus(const app::ControlId& control) override;
  void SetChecked(const app::ControlId& control, bool checked) override;
  bool Checked(const app::ControlId& control) const override;
  void SetItemIndex(const app::ControlId& control, int index) override;
  int ItemIndex(const app::ControlId& control) const override;
  void Repaint(const app::ControlId& control) override;
  void SetSkin(const app::ControlId& control, app::Skin skin) override;
  void ClearRichText(const app::ControlId& view) override;
  void LoadRichText(const app::ControlId& view, const std::vector<std::uint8_t>& rtf) override;
  void SetGaugeValue(const app::ControlId& gauge, int value) override;

  // Timers
  void SetTimer(const app::ControlId& timer, std::uint32_t intervalMs, bool enabled) override;

  // Transitions
  void Prepare(const app::ControlId& transition, const app::ControlId& surface,
               const app::TransitionSpec& spec) override;
  void SetForegroundVisible(const app::ControlId& surface, bool visible) override;
  void Execute(const app::ControlId& transition, const app::ControlId& surface) override;

  // For the application object: the message loops end once this is set.
  void SetEndRequested() { end_requested_ = true; }
  bool EndRequested() const { return end_requested_; }
  // Runs the message loop until the end is requested.
  void RunLoop();
  HWND FormHandle(app::FormId form) const;
  // The window a box or dialog should belong to: the active form, else the newest visible one.
  HWND ActiveOwner() const;
  void SetApplicationTitle(std::string_view title);

 private:
  struct Control {
    const app::ControlSpec* spec = nullptr;
    app::FormId form{};
    HWND hwnd = nullptr;
    RECT rect{};  // in the client coordinates of the form's window
    std::wstring text;
    app::FontSpec font{};
    std::string font_face;  // keeps font.face alive when set at run time
    app::Skin skin = app::Skin::Default;
    bool visible = true;
    bool enabled = true;
    bool checked = false;
    int gauge = 0;
    bool foreground = false;       // picture surface: foreground shown
    UINT_PTR timer_id = 0;         // timers
    int command_id = 0;            // child-window identifier
  };
  struct Form {
    const app::FormSpec* spec = nullptr;
    HWND hwnd = nullptr;
    bool visible = false;
    std::vector<Control*> controls;
  };
  struct RunningTransition {
    const app::ControlSpec* transition = nullptr;
    Control* surface = nullptr;
    app::TransitionSpec spec;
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
  Form& FormOf(app::FormId id);
  const Form& FormOf(app::FormId id) const;
  Form* FormByHandle(HWND hwnd);
  Control* Find(const app::ControlId& id);
  const Control* Find(const app::ControlId& id) const;
  Control* ByCommand(int command_id);
  Control* ByHandle(HWND hwnd);
  RECT AbsoluteRect(app::FormId form, const app::ControlSpec& spec) const;
  HFONT Font(const app::FontSpec& font);
  void Invalidate(Control& c);
  void FitLabel(Control& c);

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
  app::UiEvents* sink_ = nullptr;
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
};

}  // namespace nq::win32ui
