// Screen density: every length of the 96-dpi layout is scaled by the density of the window's
// monitor, at creation and again when the window moves to a monitor of another density.
#include "installer/win32/win32_dpi.h"
#include "installer/win32/win32_windows.h"

namespace nq::installer::win32 {

// Gives the top-level window's outer rectangle for the form's current dpi: the design client size
// is scaled, then grown by the caption and frame at that dpi. Without centering, left and top stay
// CW_USEDEFAULT, and right and bottom still lie w and h beyond them, so the width and height read
// from the result remain right.
RECT Win32Windows::FormWindowRect(const Form& form) const {
  const installer::FormSpec& spec = *form.spec;
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT r{0, 0, installer::ScaleForDpi(spec.clientWidth, form.dpi),
         installer::ScaleForDpi(spec.clientHeight, form.dpi)};
  AdjustWindowRectForDpi(r, style, WS_EX_DLGMODALFRAME, form.dpi);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (spec.centeredOnScreen) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Centering is on the work area, so the taskbar is left out; a 1920-wide work area at left 0
    // and a 620-wide window give x = (1920 - 620) / 2 = 650.
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  }
  return {x, y, x + w, y + h};
}

// AbsoluteRect gives the 96-dpi rectangle in form client coordinates; it is turned into left, top,
// width and height for ScaleForDpi, then back into a RECT.
RECT Win32Windows::ControlRect(const Control& c) const {
  const RECT design = AbsoluteRect(c.form, *c.spec);
  const installer::Rect scaled = installer::ScaleForDpi(
      installer::Rect{design.left, design.top, design.right - design.left,
                      design.bottom - design.top},
      FormOf(c.form).dpi);
  return {scaled.left, scaled.top, scaled.left + scaled.width, scaled.top + scaled.height};
}

void Win32Windows::PlaceControls(Form& form) {
  // Borderless forms are pages inside a container, so their window is sized to the scaled client
  // size with no frame added, and their position is left untouched.
  if (form.spec->border == installer::BorderStyle::None && form.hwnd)
    SetWindowPos(form.hwnd, nullptr, 0, 0, installer::ScaleForDpi(form.spec->clientWidth, form.dpi),
                 installer::ScaleForDpi(form.spec->clientHeight, form.dpi),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (Control* c : form.controls) {
    c->rect = ControlRect(*c);
    // A control without a window still keeps its new rect, because the backdrop painting draws
    // panels, pictures and group boxes from it.
    if (!c->hwnd) continue;
    const bool combo = c->spec->kind == installer::ControlKind::ComboBox;
    // A combo box window's height includes its drop-down list, so it gets a fixed 200 design
    // pixels; the spec's height sets the selection field below.
    const int height = combo ? Px(*c, 200) : c->rect.bottom - c->rect.top;
    SetWindowPos(c->hwnd, nullptr, c->rect.left, c->rect.top, c->rect.right - c->rect.left, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*c)), FALSE);
    if (combo) {
      // For combo boxes the spec's interval is the height of the list items, 22 design pixels when
      // unset.
      const int item = c->spec->interval > 0 ? c->spec->interval : 22;
      // Index -1 sets the selection field: the control's height less 6 scaled pixels, so a
      // 28-pixel box at 144 dpi is 42 tall and gets 42 - 9 = 33.
      SendMessageW(c->hwnd, CB_SETITEMHEIGHT, WPARAM(-1),
                   c->rect.bottom - c->rect.top - Px(*c, 6));
      SendMessageW(c->hwnd, CB_SETITEMHEIGHT, 0, Px(*c, item));
    }
    // Labels are fitted again, as their text width changes with the font at the new density.
    if (c->spec->kind == installer::ControlKind::Label) FitLabel(*c);
  }
}

void Win32Windows::ChangeDpi(Form& form, int dpi, const RECT& suggested) {
  // The dpi is stored before anything else, since PlaceControls, Px and FontOf all read it.
  form.dpi = dpi;
  SetWindowPos(form.hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  PlaceControls(form);
  // The pages live inside the wizard window and follow it.
  if (form.spec->id == installer::FormId::LogoForm)
    for (Form& page : forms_)
      if (page.spec->border == installer::BorderStyle::None) {
        // Every borderless form takes the wizard's dpi even before its window exists, so it is
        // later built at the right density.
        page.dpi = dpi;
        if (page.hwnd) PlaceControls(page);
      }
  // A transition under way keeps its frames; the surface shows the new size from the next one.
  RedrawWindow(form.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace nq::installer::win32
