// How the installer's windows look: skins as colour schemes, panels, frames and pictures on
// the window itself, and the owner-drawn labels, buttons, list items, gauge and surface.
#include <algorithm>
#include <string>

#include "installer/win32/win32_windows.h"

namespace nq::installer::win32 {
namespace {

using installer::ControlKind;

COLORREF Ref(installer::Rgb c) { return RGB(c.r, c.g, c.b); }

// Colour of step i out of n, per channel: i = 0 gives a, i = n - 1 gives b, and n <= 1 returns a
// without dividing. From 0 to 100 in 5 steps, i = 2 gives 0 + 100 * 2 / 4 = 50.
COLORREF Lerp(COLORREF a, COLORREF b, int i, int n) {
  auto ch = [&](int ca, int cb) { return n <= 1 ? ca : ca + (cb - ca) * i / (n - 1); };
  return RGB(ch(GetRValue(a), GetRValue(b)), ch(GetGValue(a), GetGValue(b)),
             ch(GetBValue(a), GetBValue(b)));
}

// Each fill makes its own brush, which GdiObject frees on return.
void FillColor(HDC dc, const RECT& r, COLORREF color) {
  GdiObject<HBRUSH> brush(CreateSolidBrush(color));
  FillRect(dc, &r, brush.Get());
}

// One-pixel rows, the last one exactly the bottom colour; a rect of zero or negative height draws
// nothing.
void VerticalGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
  const int h = r.bottom - r.top;
  for (int i = 0; i < h; ++i) {
    RECT line{r.left, r.top + i, r.right, r.top + i + 1};
    FillColor(dc, line, Lerp(top, bottom, i, h));
  }
}

struct ButtonColors {
  COLORREF light, mid, dark, border;
};

ButtonColors SkinColors(installer::Skin skin, bool enabled) {
  // Disabled buttons are grey whatever the skin; Default and any skin not listed get the neutral
  // grey scheme.
  if (!enabled) return {RGB(112, 112, 112), RGB(88, 88, 88), RGB(70, 70, 70), RGB(120, 120, 120)};
  switch (skin) {
    case installer::Skin::Garnet:
      return {RGB(196, 82, 92), RGB(146, 34, 46), RGB(96, 14, 24), RGB(220, 120, 128)};
    case installer::Skin::Topaz:
      return {RGB(112, 158, 210), RGB(52, 96, 150), RGB(26, 54, 94), RGB(150, 190, 230)};
    default:
      return {RGB(150, 150, 150), RGB(100, 100, 100), RGB(62, 62, 62), RGB(170, 170, 170)};
  }
}

void DrawTextShadowed(HDC dc, const std::wstring& text, RECT r, UINT format,
                      const installer::FontSpec& font, int dpi) {
  SetBkMode(dc, TRANSPARENT);
  // The shadow is drawn first, one scaled pixel right and down, so the text covers all but its
  // edge; the DC is left transparent with the text colour of the font.
  if (font.shadow) {
    RECT s = r;
    const int offset = installer::ScaleForDpi(1, dpi);
    OffsetRect(&s, offset, offset);
    SetTextColor(dc, Ref(font.shadowColor));
    DrawTextW(dc, text.c_str(), int(text.size()), &s, format);
  }
  SetTextColor(dc, Ref(font.color));
  DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
}

}  // namespace

void Win32Windows::PaintForm(Form& form, HDC dc) { PaintBackdrop(form, dc, 0, 0); }

// Paints the form's background and its window-less decorations so that form point (origin_x,
// origin_y) lands at the DC's 0,0. Owner-drawn controls pass their own rect's corner, so their
// buffer starts with exactly what lies behind them, which lets them look transparent. The old
// viewport origin is put back at the end.
void Win32Windows::PaintBackdrop(Form& form, HDC dc, int origin_x, int origin_y) {
  POINT old{};
  SetViewportOrgEx(dc, -origin_x, -origin_y, &old);
  const int dpi = form.dpi;
  RECT all{0, 0, installer::ScaleForDpi(form.spec->clientWidth, dpi),
           installer::ScaleForDpi(form.spec->clientHeight, dpi)};
  if (form.spec->id == installer::FormId::LanguageForm)
    VerticalGradient(dc, all, RGB(74, 74, 78), RGB(34, 34, 37));
  else if (form.spec->id == installer::FormId::LogoForm)
    FillColor(dc, all, RGB(0, 0, 0));
  else
    FillColor(dc, all, RGB(71, 70, 70));

  for (Control* c : form.controls) {
    const installer::ControlSpec& spec = *c->spec;
    const RECT& r = c->rect;
    // A hidden control leaves the backdrop beneath it showing.
    if (!c->visible) continue;
    switch (spec.kind) {
      case ControlKind::Panel:
        if (spec.hasBackground) {
          FillColor(dc, r, Ref(spec.background));
        } else {  // the top band, in the lighter skin
          VerticalGradient(dc, r, RGB(66, 92, 130), RGB(24, 36, 60));
          RECT line{r.left, r.bottom - 1, r.right, r.bottom};
          FillColor(dc, line, RGB(140, 170, 210));
        }
        break;
      case ControlKind::Picture: {
        // The picture is centred on its rect; one larger than the rect starts left of and above
        // it.
        const Bitmap32& bmp = pictures_.Get(spec.picture, dpi);
        PaintBlended(dc, bmp, r.left + (r.right - r.left - bmp.width) / 2,
                     r.top + (r.bottom - r.top - bmp.height) / 2);
        break;
      }
      // The frame starts at half the caption's height so the caption sits on its top line; two
      // frames one pixel apart make an etched edge.
      case ControlKind::GroupBox: {
        HGDIOBJ old_font = SelectObject(dc, FontOf(*c));
        SIZE extent{};
        GetTextExtentPoint32W(dc, c->text.c_str(), int(c->text.size()), &extent);
        const int mid = r.top + extent.cy / 2;
        RECT frame{r.left, mid, r.right, r.bottom};
        FrameRect(dc, &frame, GdiObject<HBRUSH>(CreateSolidBrush(RGB(40, 40, 40))).Get());
        OffsetRect(&frame, 1, 1);
        FrameRect(dc, &frame, GdiObject<HBRUSH>(CreateSolidBrush(RGB(120, 120, 120))).Get());
        RECT caption{r.left + Px(*c, 8), r.top, r.left + Px(*c, 12) + extent.cx,
                     r.top + extent.cy};
        // The caption's box, padded from 8 to 12 scaled pixels plus the text width, is filled with
        // the plain form colour to cut the frame line behind the text.
        FillColor(dc, caption, RGB(71, 70, 70));
        caption.left += Px(*c, 2);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, Ref(c->font.color));
        DrawTextW(dc, c->text.c_str(), int(c->text.size()), &caption, DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, old_font);
        break;
      }
      default:
        break;
    }
  }
  SetViewportOrgEx(dc, old.x, old.y, nullptr);
}

void Win32Windows::DrawLabel(Control& c, const DRAWITEMSTRUCT& item) {
  const int w = item.rcItem.right - item.rcItem.left, h = item.rcItem.bottom - item.rcItem.top;
  // The buffer is at least 1 by 1 so an empty item still gets a valid bitmap; the backdrop, then
  // the text, go into it, and one BitBlt shows the result without flicker.
  BufferDc buffer(item.hDC, std::max(w, 1), std::max(h, 1));
  HDC dc = buffer.Get();
  PaintBackdrop(FormOf(c.form), dc, c.rect.left, c.rect.top);
  HGDIOBJ old_font = SelectObject(dc, FontOf(c));
  RECT r{0, 0, w, h};
  DrawTextShadowed(dc, c.text, r,
                   DT_NOPREFIX | DT_SINGLELINE | (c.spec->centered ? DT_CENTER : DT_LEFT), c.font,
                   FormOf(c.form).dpi);
  SelectObject(dc, old_font);
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, dc, 0, 0, SRCCOPY);
}

void Win32Windows::DrawButton(Control& c, const DRAWITEMSTRUCT& item) {
  const int w = item.rcItem.right - item.rcItem.left, h = item.rcItem.bottom - item.rcItem.top;
  BufferDc buffer(item.hDC, std::max(w, 1), std::max(h, 1));
  HDC dc = buffer.Get();
  PaintBackdrop(FormOf(c.form), dc, c.rect.left, c.rect.top);
  const bool enabled = !(item.itemState & ODS_DISABLED);
  const bool pressed = (item.itemState & ODS_SELECTED) != 0;
  const ButtonColors colors = SkinColors(c.skin, enabled);

  // The region is one pixel wider and taller because CreateRoundRectRgn leaves out its right and
  // bottom edges; it clips the gradients, and the border is framed after the clip is lifted.
  GdiObject<HRGN> shape(CreateRoundRectRgn(0, 0, w + 1, h + 1, Px(c, 10), Px(c, 10)));
  SelectClipRgn(dc, shape.Get());
  RECT upper{0, 0, w, h / 2}, lower{0, h / 2, w, h};
  // Unpressed, the halves meet at mid colour, the upper going light to mid and the lower dark to
  // mid; pressed, the upper half darkens and the lower is flat.
  if (pressed) {
    VerticalGradient(dc, upper, colors.dark, colors.mid);
    VerticalGradient(dc, lower, colors.mid, colors.mid);
  } else {
    VerticalGradient(dc, upper, colors.light, colors.mid);
    VerticalGradient(dc, lower, colors.dark, colors.mid);
  }
  SelectClipRgn(dc, nullptr);
  FrameRgn(dc, shape.Get(), GdiObject<HBRUSH>(CreateSolidBrush(colors.border)).Get(), 1, 1);

  const Bitmap32* glyph = nullptr;
  const int dpi = FormOf(c.form).dpi;
  if (c.spec->glyph >= 0) glyph = &pictures_.Get("GLYPH_" + std::to_string(c.spec->glyph), dpi);
  // Pressed content moves one scaled pixel right and down.
  const int shift = pressed ? Px(c, 1) : 0;
  RECT text{Px(c, 8) + shift, shift, w - Px(c, 8) + shift, h + shift};
  // The glyph sits 12 scaled pixels in from its side and the text gives up the glyph's width plus
  // 8 on that side; a disabled glyph is blended at 110 of 255.
  if (glyph && !glyph->Empty()) {
    const int gy = (h - glyph->height) / 2 + shift;
    if (c.spec->glyphRight) {
      PaintBlended(dc, *glyph, w - Px(c, 12) - glyph->width + shift, gy, enabled ? 255 : 110);
      text.right -= glyph->width + Px(c, 8);
    } else {
      PaintBlended(dc, *glyph, Px(c, 12) + shift, gy, enabled ? 255 : 110);
      text.left += glyph->width + Px(c, 8);
    }
  }
  HGDIOBJ old_font = SelectObject(dc, FontOf(c));
  installer::FontSpec font = c.font;
  // Button text ignores the control's shadow settings: black shadow when enabled, grey with none
  // when disabled.
  if (!enabled) font.color = {170, 170, 170};
  font.shadow = enabled;
  font.shadowColor = {0, 0, 0};
  DrawTextShadowed(dc, c.text, text, DT_NOPREFIX | DT_SINGLELINE | DT_CENTER | DT_VCENTER, font,
                   dpi);
  SelectObject(dc, old_font);
  // The focus is drawn once the keyboard is in use, as Windows hides it from mouse users.
  if ((item.itemState & ODS_FOCUS) && focus_cues_) {
    const int inset = Px(c, 4);
    RECT focus{inset, inset, w - inset, h - inset};
    SetTextColor(dc, RGB(255, 255, 255));
    DrawFocusRect(dc, &focus);
  }
  BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, w, h, dc, 0, 0, SRCCOPY);
}

void Win32Windows::DrawComboItem(Control& c, const DRAWITEMSTRUCT& item) {
  RECT r = item.rcItem;
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  // The background is filled before the index check, so an item index of -1 or one past the
  // language list still clears the field.
  FillColor(item.hDC, r, selected ? RGB(52, 96, 150) : RGB(255, 255, 255));
  const auto items = installer::LanguageItems();
  if (item.itemID == UINT(-1) || item.itemID >= items.size()) return;
  // The item index picks the flag from LanguageItems, so the combo's strings must be in the same
  // order as that list.
  const Bitmap32& flag = pictures_.Get(items[item.itemID].picture, FormOf(c.form).dpi);
  PaintBlended(item.hDC, flag, r.left + Px(c, 4), r.top + (r.bottom - r.top - flag.height) / 2);
  wchar_t text[128] = {};
  SendMessageW(c.hwnd, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text));
  HGDIOBJ old_font = SelectObject(item.hDC, FontOf(c));
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, selected ? RGB(255, 255, 255) : Ref(c.font.color));
  RECT t{r.left + Px(c, 26), r.top, r.right, r.bottom};
  DrawTextW(item.hDC, text, -1, &t, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
  SelectObject(item.hDC, old_font);
}

void Win32Windows::PaintGauge(Control& c, HDC dc) {
  // Drawn in the control's own coordinates, 0,0 at its top-left corner.
  RECT r{0, 0, c.rect.right - c.rect.left, c.rect.bottom - c.rect.top};
  FillColor(dc, r, RGB(24, 24, 26));
  RECT track{1, 1, r.right - 1, r.bottom - 1};
  VerticalGradient(dc, track, RGB(40, 40, 44), RGB(62, 62, 66));
  RECT bar = track;
  // The gauge value is a percentage of the track inside the one-pixel border: a 198-wide track at
  // 50 gives a 99-wide bar.
  bar.right = track.left + (track.right - track.left) * c.gauge / 100;
  if (bar.right > bar.left) {
    RECT top = bar, bottom = bar;
    top.bottom = bar.top + (bar.bottom - bar.top) / 2;
    bottom.top = top.bottom;
    VerticalGradient(dc, top, RGB(150, 220, 110), RGB(84, 170, 60));
    VerticalGradient(dc, bottom, RGB(56, 140, 40), RGB(84, 170, 60));
  }
  // The caption is the number followed by the control's text, in a fixed white font with a black
  // shadow.
  const std::wstring text = std::to_wstring(c.gauge) + std::wstring(c.text);
  const installer::FontSpec font{"Verdana", 13, true, false, {255, 255, 255}, true, {0, 0, 0}};
  HGDIOBJ old_font = SelectObject(dc, Font(font, FormOf(c.form).dpi));
  DrawTextShadowed(dc, text, r, DT_SINGLELINE | DT_CENTER | DT_VCENTER, font, FormOf(c.form).dpi);
  SelectObject(dc, old_font);
}

void Win32Windows::PaintSurface(Control& c, HDC dc) {
  // While a transition is prepared for this surface it shows the current frame once running and
  // the starting picture before that; otherwise SurfaceLook builds its look. Both are copied
  // without blending.
  if (transition_.surface == &c) {
    PaintOpaque(dc, transition_.running ? transition_.frame : transition_.from, 0, 0);
    return;
  }
  PaintOpaque(dc, SurfaceLook(c), 0, 0);
}

}  // namespace nq::installer::win32
