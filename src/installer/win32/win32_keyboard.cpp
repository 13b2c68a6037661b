// The wizard without a mouse: Tab and Shift+Tab move through the page's controls in reading
// order (the layout table's order), Enter presses the focused push button or else the page's
// forward button, Esc presses the page's Cancel. Space on a check box or button is the
// control's own. The focus is drawn from the first key on, as Windows does.
#include "installer/win32/win32_windows.h"

namespace nq::installer::win32 {
namespace {

using installer::ControlKind;

bool TakesFocus(ControlKind kind) {
  return kind == ControlKind::Button || kind == ControlKind::CheckBox ||
         kind == ControlKind::Edit || kind == ControlKind::ComboBox ||
         kind == ControlKind::RichView;
}

bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

}  // namespace

Win32Windows::Form* Win32Windows::PageShownIn(Form& top) {
  for (Control* c : top.controls)
    if (c->spec->kind == ControlKind::PageContainer && c->visible)
      for (Form& page : forms_)
        if (installer::FormName(page.spec->id) == c->spec->hostedForm) return &page;
  return nullptr;
}

Win32Windows::Form* Win32Windows::KeyboardForm(HWND any) {
  Form* top = FormByHandle(GetAncestor(any, GA_ROOT));
  if (!top || top->spec->border == installer::BorderStyle::None) return nullptr;
  if (Form* page = PageShownIn(*top)) return page;
  return top;
}

bool Win32Windows::IsCovered(const Control& c) const {
  // Covered: wholly inside a visible control made after it (which lies above it).
  const Form& form = FormOf(c.form);
  bool after = false;
  for (const Control* other : form.controls) {
    if (other == &c) {
      after = true;
      continue;
    }
    if (!after || !other->hwnd || !other->visible) continue;
    const RECT& a = c.rect;
    const RECT& b = other->rect;
    if (a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom)
      return true;
  }
  return false;
}

std::vector<Win32Windows::Control*> Win32Windows::TabOrder(Form& form) {
  std::vector<Control*> order;
  for (Control* c : form.controls)
    if (c->hwnd && TakesFocus(c->spec->kind) && IsWindowVisible(c->hwnd) &&
        IsWindowEnabled(c->hwnd) && !IsCovered(*c))
      order.push_back(c);
  return order;
}

Win32Windows::Control* Win32Windows::PageButton(Form& form, bool forward) {
  for (Control* c : form.controls)
    if (c->hwnd && (forward ? c->spec->isDefault : c->spec->isCancel) && IsWindowVisible(c->hwnd) &&
        IsWindowEnabled(c->hwnd))
      return c;
  return nullptr;
}

void Win32Windows::FocusPage(Form& page) {
  if (Control* forward = PageButton(page, true)) {
    ::SetFocus(forward->hwnd);
    return;
  }
  const std::vector<Control*> order = TabOrder(page);
  if (!order.empty()) ::SetFocus(order.front()->hwnd);
  else if (page.hwnd) ::SetFocus(page.hwnd);
}

void Win32Windows::ShowFocusCues(HWND root) {
  if (focus_cues_) return;
  focus_cues_ = true;
  SendMessageW(root, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  if (HWND focus = GetFocus()) InvalidateRect(focus, nullptr, TRUE);
}

bool Win32Windows::HandleKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  Form* form = KeyboardForm(msg.hwnd);
  if (!form) return false;
  ShowFocusCues(GetAncestor(msg.hwnd, GA_ROOT));
  if (msg.message != WM_KEYDOWN || Down(VK_MENU) || Down(VK_CONTROL)) return false;
  const Control* focused = ByHandle(GetFocus());
  const bool dropped = focused && focused->spec->kind == ControlKind::ComboBox &&
                       SendMessageW(focused->hwnd, CB_GETDROPPEDSTATE, 0, 0);
  const bool repeat = (msg.lParam & (1 << 30)) != 0;
  switch (msg.wParam) {
    case VK_TAB: {
      const std::vector<Control*> order = TabOrder(*form);
      if (order.empty()) return true;
      std::size_t at = order.size();
      for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i] == focused) at = i;
      const std::size_t n = order.size();
      std::size_t next = 0;
      if (Down(VK_SHIFT)) next = at == n ? n - 1 : (at + n - 1) % n;
      else next = at == n ? 0 : (at + 1) % n;
      ::SetFocus(order[next]->hwnd);
      return true;
    }
    case VK_RETURN:
    case VK_ESCAPE: {
      if (dropped) return false;  // the open list takes its own Enter and Esc
      if (repeat) return true;    // one press, one action
      const Control* target = nullptr;
      if (msg.wParam == VK_RETURN && focused && focused->form == form->spec->id &&
          focused->spec->kind == ControlKind::Button && IsWindowEnabled(focused->hwnd))
        target = focused;  // Enter on a push button presses that button, as in any dialog
      else
        target = PageButton(*form, msg.wParam == VK_RETURN);
      if (target) PostMessageW(target->hwnd, BM_CLICK, 0, 0);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace nq::installer::win32
