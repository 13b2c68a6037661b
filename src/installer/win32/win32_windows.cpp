#include "installer/win32/win32_windows.h"

#include <commctrl.h>
#include <richedit.h>
#include <uxtheme.h>

#include <algorithm>

#include "installer/win32/wide_text.h"

namespace nq::installer::win32 {
namespace {

using installer::ControlKind;

constexpr wchar_t kContainerClass[] = L"TTransitionContainer";
constexpr wchar_t kSurfaceClass[] = L"TTEImage";
constexpr wchar_t kGaugeClass[] = L"TsGauge";
constexpr wchar_t kTimerClass[] = L"NqTimerWindow";
constexpr wchar_t kApplicationClass[] = L"TApplication";

COLORREF Ref(installer::Rgb c) { return RGB(c.r, c.g, c.b); }

struct RichStreamSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset;
};

DWORD CALLBACK ReadRichStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  auto* source = reinterpret_cast<RichStreamSource*>(cookie);
  std::size_t left = source->bytes->size() - source->offset;
  std::size_t n = std::min<std::size_t>(left, std::size_t(std::max<LONG>(wanted, 0)));
  std::copy_n(source->bytes->data() + source->offset, n, buffer);
  source->offset += n;
  *got = LONG(n);
  return 0;
}

const wchar_t* RichEditClass() {
  // The newer control first; both read RTF the same way.
  if (LoadLibraryW(L"msftedit.dll")) return L"RICHEDIT50W";
  LoadLibraryW(L"riched20.dll");
  return RICHEDIT_CLASSW;
}

}  // namespace

Win32Windows::Win32Windows(HINSTANCE instance)
    : instance_(instance),
      panel_brush_(CreateSolidBrush(RGB(71, 70, 70))),
      edit_brush_(CreateSolidBrush(RGB(207, 226, 241))) {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  RegisterClasses();
  forms_.resize(installer::kFormCount);
  for (const installer::FormSpec& spec : installer::FormSpecs()) forms_[std::size_t(spec.id)].spec = &spec;
  timer_window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance_, this);
  // The application window: shown but of no size, it owns the forms and alone carries the
  // program's taskbar button, whose text is the application title.
  app_window_ = CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                WS_MINIMIZEBOX | WS_VISIBLE, 0, 0, 0, 0, nullptr, nullptr,
                                instance_, this);
}

Win32Windows::~Win32Windows() {
  // Pages first (they live inside the wizard window), then the top-level windows.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (it->hwnd && IsWindow(it->hwnd)) DestroyWindow(it->hwnd);
  if (timer_window_) DestroyWindow(timer_window_);
  if (app_window_) DestroyWindow(app_window_);
}

void Win32Windows::RegisterClasses() {
  auto reg = [&](const wchar_t* name, HBRUSH background, UINT style = 0) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style;
    wc.lpfnWndProc = &Win32Windows::WindowProc;
    wc.hInstance = instance_;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = background;
    wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
  };
  for (const installer::FormSpec& spec : installer::FormSpecs()) reg(Widen(spec.className).c_str(), nullptr);
  reg(kContainerClass, nullptr);
  reg(kSurfaceClass, nullptr);
  reg(kGaugeClass, nullptr);
  reg(kTimerClass, nullptr);
  reg(kApplicationClass, nullptr);
}

void Win32Windows::SetEventSink(installer::UiEvents& sink) { sink_ = &sink; }

void Win32Windows::SetApplicationTitle(std::string_view title) {
  if (app_window_) SetWindowTextW(app_window_, Widen(title).c_str());
}

std::wstring Win32Windows::ApplicationTitle() const {
  wchar_t title[256] = {};
  if (app_window_) GetWindowTextW(app_window_, title, static_cast<int>(std::size(title)));
  return title;
}

Win32Windows::Form& Win32Windows::FormOf(installer::FormId id) { return forms_[std::size_t(id)]; }
const Win32Windows::Form& Win32Windows::FormOf(installer::FormId id) const {
  return forms_[std::size_t(id)];
}

Win32Windows::Form* Win32Windows::FormByHandle(HWND hwnd) {
  for (Form& f : forms_)
    if (f.hwnd == hwnd) return &f;
  return nullptr;
}

HWND Win32Windows::FormHandle(installer::FormId form) const { return FormOf(form).hwnd; }

HWND Win32Windows::ActiveOwner() const {
  HWND active = GetActiveWindow();
  if (active) return active;
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (it->hwnd && it->spec->border != installer::BorderStyle::None && IsWindowVisible(it->hwnd))
      return it->hwnd;
  return nullptr;
}

Win32Windows::Control* Win32Windows::Find(const installer::ControlId& id) {
  for (auto& c : controls_)
    if (c->form == id.form && c->spec->id.name == id.name) return c.get();
  return nullptr;
}
const Win32Windows::Control* Win32Windows::Find(const installer::ControlId& id) const {
  return const_cast<Win32Windows*>(this)->Find(id);
}
Win32Windows::Control* Win32Windows::ByCommand(int command_id) {
  for (auto& c : controls_)
    if (c->command_id == command_id) return c.get();
  return nullptr;
}
Win32Windows::Control* Win32Windows::ByHandle(HWND hwnd) {
  for (auto& c : controls_)
    if (c->hwnd == hwnd) return c.get();
  return nullptr;
}

RECT Win32Windows::AbsoluteRect(installer::FormId form, const installer::ControlSpec& spec) const {
  int x = spec.bounds.left, y = spec.bounds.top;
  std::string_view parent = spec.parent;
  while (!parent.empty()) {
    const installer::ControlSpec* p = installer::FindControlSpec({form, parent});
    if (!p) break;
    x += p->bounds.left;
    y += p->bounds.top;
    parent = p->parent;
  }
  return {x, y, x + spec.bounds.width, y + spec.bounds.height};
}

HFONT Win32Windows::Font(const installer::FontSpec& font) {
  std::string key = std::string(font.face) + "/" + std::to_string(font.heightPx) + "/" +
                    (font.bold ? "b" : "") + (font.cyrillic ? "c" : "");
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.Get();
  HFONT h = nullptr;
  if (font.face.empty()) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    LOGFONTW lf = metrics.lfMessageFont;
    if (font.heightPx > 0) lf.lfHeight = -font.heightPx;
    if (font.bold) lf.lfWeight = FW_BOLD;
    h = CreateFontIndirectW(&lf);
  } else {
    h = CreateFontW(-(font.heightPx > 0 ? font.heightPx : 13), 0, 0, 0,
                    font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                    font.cyrillic ? RUSSIAN_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                    Widen(font.face).c_str());
  }
  return fonts_.emplace(key, GdiObject<HFONT>(h)).first->second.Get();
}

// ---- Creating windows -------------------------------------------------------------------------

void Win32Windows::CreateForm(installer::FormId id) {
  Form& form = FormOf(id);
  if (form.hwnd) return;
  const installer::FormSpec& spec = *form.spec;
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT r{0, 0, spec.clientWidth, spec.clientHeight};
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_DLGMODALFRAME);
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  if (spec.centeredOnScreen) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  }
  // The forms belong to the application window; the wizard window belongs to the language
  // window, so it stays above it.
  HWND owner = id == installer::FormId::LanguageForm ? app_window_ : FormOf(installer::FormId::LanguageForm).hwnd;
  form.hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME,
                              Widen(spec.className).c_str(), Widen(spec.caption).c_str(), style,
                              x, y, w, h, owner, nullptr, instance_, this);
  HMENU menu = GetSystemMenu(form.hwnd, FALSE);
  if (menu) {
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  }
  BuildControls(form);
}

void Win32Windows::CreatePage(installer::FormId page, const installer::ControlId& container_id) {
  Form& form = FormOf(page);
  Control* container = Find(container_id);
  if (form.hwnd || !container || !container->hwnd) return;
  const installer::FormSpec& spec = *form.spec;
  form.hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, Widen(spec.className).c_str(),
                              Widen(spec.caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                              spec.clientWidth, spec.clientHeight, container->hwnd, nullptr,
                              instance_, this);
  form.visible = true;  // shown inside its container; the container decides what the user sees
  BuildControls(form);
}

void Win32Windows::BuildControls(Form& form) {
  for (const installer::ControlSpec& spec : installer::ControlSpecsOf(form.spec->id)) {
    auto c = std::make_unique<Control>();
    c->spec = &spec;
    c->form = form.spec->id;
    c->rect = AbsoluteRect(form.spec->id, spec);
    c->text = Widen(spec.text);
    c->font = spec.font;
    c->skin = spec.skin;
    c->visible = spec.visible;
    c->enabled = spec.enabled;
    c->checked = spec.checked;
    c->command_id = next_command_id_++;
    CreateChild(form, *c);
    form.controls.push_back(c.get());
    controls_.push_back(std::move(c));
  }
  // A control made later lies above those made before it (new child windows would otherwise
  // go to the bottom), so the page containers cover the picture surface and the language
  // list covers the small edit behind it.
  for (Control* c : form.controls)
    if (c->hwnd)
      SetWindowPos(c->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Windows::CreateChild(Form& form, Control& c) {
  const installer::ControlSpec& spec = *c.spec;
  const RECT& r = c.rect;
  DWORD style = WS_CHILD | (c.visible ? WS_VISIBLE : 0) | (c.enabled ? 0 : WS_DISABLED);
  DWORD ex = 0;
  const wchar_t* cls = nullptr;
  switch (spec.kind) {
    case ControlKind::Label:
      cls = L"STATIC";
      style |= SS_OWNERDRAW | SS_NOPREFIX;
      break;
    case ControlKind::Button:
      cls = L"BUTTON";
      style |= WS_TABSTOP | (spec.glyph >= 0 ? BS_OWNERDRAW : BS_PUSHBUTTON);
      break;
    case ControlKind::CheckBox:
      cls = L"BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ControlKind::Edit:
      cls = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | (spec.readOnly ? ES_READONLY : 0);
      ex = spec.readOnly ? 0 : WS_EX_CLIENTEDGE;
      if (spec.readOnly) style |= WS_BORDER;
      break;
    case ControlKind::ComboBox:
      cls = L"COMBOBOX";
      style |= WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS;
      break;
    case ControlKind::RichView:
      cls = RichEditClass();
      style |= WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | (spec.readOnly ? ES_READONLY : 0);
      ex = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Gauge:
      cls = kGaugeClass;
      break;
    case ControlKind::PictureSurface:
      cls = kSurfaceClass;
      break;
    case ControlKind::PageContainer:
      cls = kContainerClass;
      style |= WS_CLIPCHILDREN;
      ex = WS_EX_CONTROLPARENT;
      break;
    default:
      return;  // panels, pictures and frames are drawn by the window; timers have no window
  }
  // The combo box's drop-down part needs room below the field.
  const int height = spec.kind == ControlKind::ComboBox ? 200 : r.bottom - r.top;
  c.hwnd = CreateWindowExW(ex, cls, c.text.c_str(), style | WS_CLIPSIBLINGS, r.left, r.top,
                           r.right - r.left, height, form.hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.command_id)), instance_,
                           this);
  if (!c.hwnd) return;
  SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c.font)), FALSE);
  switch (spec.kind) {
    case ControlKind::CheckBox:
      // The theme would draw the caption black whatever colour the page asks for.
      SetWindowTheme(c.hwnd, L"", L"");
      SendMessageW(c.hwnd, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ComboBox: {
      const int item = spec.interval > 0 ? spec.interval : 22;
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, WPARAM(-1), r.bottom - r.top - 6);
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, 0, item);
      for (const installer::LanguageItem& li : installer::LanguageItems())
        SendMessageW(c.hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(li.text).c_str()));
      break;
    }
    case ControlKind::Label:
      FitLabel(c);
      break;
    case ControlKind::RichView:
      SendMessageW(c.hwnd, EM_SETBKGNDCOLOR, 0, Ref(spec.background));
      break;
    default:
      break;
  }
}

// ---- Forms --------------------------------------------------------------------------------

void Win32Windows::Show(installer::FormId id) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  ShowWindow(form.hwnd, SW_SHOW);
  if (form.spec->border != installer::BorderStyle::None) SetForegroundWindow(form.hwnd);
  UpdateWindow(form.hwnd);
  form.visible = true;
  if (sink_) sink_->FormShown(id);
}

void Win32Windows::ShowModal(installer::FormId id) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  std::vector<HWND> disabled;
  for (Form& other : forms_)
    if (&other != &form && other.hwnd && other.spec->border != installer::BorderStyle::None &&
        IsWindowEnabled(other.hwnd)) {
      EnableWindow(other.hwnd, FALSE);
      disabled.push_back(other.hwnd);
    }
  Show(id);
  RunLoop();
  for (HWND h : disabled) EnableWindow(h, TRUE);
  Hide(id);
}

void Win32Windows::RunLoop() {
  MSG msg;
  while (!end_requested_) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (got < 0) break;
    HWND top = GetAncestor(msg.hwnd, GA_ROOT);
    if (top && IsDialogMessageW(top, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Win32Windows::Hide(installer::FormId id) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  ShowWindow(form.hwnd, SW_HIDE);
  form.visible = false;
}

bool Win32Windows::IsVisible(installer::FormId id) const { return FormOf(id).visible; }

void Win32Windows::SetTop(installer::FormId id, int top) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  RECT r{};
  GetWindowRect(form.hwnd, &r);
  SetWindowPos(form.hwnd, nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Windows::SetCaption(installer::FormId id, std::string_view caption) {
  if (HWND h = FormOf(id).hwnd) SetWindowTextW(h, Widen(caption).c_str());
}

// ---- Controls ------------------------------------------------------------------------------

void Win32Windows::Invalidate(Control& c) {
  if (c.hwnd) {
    InvalidateRect(c.hwnd, nullptr, TRUE);
    return;
  }
  if (HWND h = FormOf(c.form).hwnd) InvalidateRect(h, &c.rect, TRUE);
}

void Win32Windows::SetText(const installer::ControlId& id, std::string_view text) {
  Control* c = Find(id);
  if (!c) return;
  c->text = Widen(text);
  if (c->hwnd) SetWindowTextW(c->hwnd, c->text.c_str());
  if (c->spec->kind == ControlKind::Label) FitLabel(*c);
  Invalidate(*c);
}

void Win32Windows::FitLabel(Control& c) {
  // A left-aligned label grows to its text, as the toolkit's auto-sized labels do, so a font
  // wider than the designed one does not cut the text.
  if (!c.hwnd || c.spec->centered) return;
  HDC dc = GetDC(c.hwnd);
  HGDIOBJ old = SelectObject(dc, Font(c.font));
  SIZE extent{};
  GetTextExtentPoint32W(dc, c.text.c_str(), int(c.text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  const int width = std::max<int>(c.spec->bounds.width, extent.cx + 2);
  c.rect.right = c.rect.left + width;
  SetWindowPos(c.hwnd, nullptr, 0, 0, width, c.rect.bottom - c.rect.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Windows::SetFont(const installer::ControlId& id, const installer::FontSpec& font) {
  Control* c = Find(id);
  if (!c) return;
  c->font_face = std::string(font.face);
  c->font = font;
  c->font.face = c->font_face;
  if (c->hwnd) SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(Font(c->font)), TRUE);
  Invalidate(*c);
}

void Win32Windows::SetVisible(const installer::ControlId& id, bool visible) {
  Control* c = Find(id);
  if (!c) return;
  c->visible = visible;
  if (c->hwnd && visible && c->spec->kind == ControlKind::PageContainer)
    SetWindowPos(c->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (c->hwnd) ShowWindow(c->hwnd, visible ? SW_SHOW : SW_HIDE);
  else Invalidate(*c);
}

bool Win32Windows::IsControlVisible(const installer::ControlId& id) const {
  const Control* c = Find(id);
  return c && c->visible;
}

void Win32Windows::SetEnabled(const installer::ControlId& id, bool enabled) {
  Control* c = Find(id);
  if (!c) return;
  c->enabled = enabled;
  if (c->hwnd) EnableWindow(c->hwnd, enabled);
  Invalidate(*c);
}

void Win32Windows::SetFocus(const installer::ControlId& id) {
  Control* c = Find(id);
  if (c && c->hwnd) ::SetFocus(c->hwnd);
}

void Win32Windows::SetChecked(const installer::ControlId& id, bool checked) {
  Control* c = Find(id);
  if (!c) return;
  c->checked = checked;
  if (c->hwnd) SendMessageW(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Windows::Checked(const installer::ControlId& id) const {
  const Control* c = Find(id);
  if (!c) return false;
  if (c->hwnd) return SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return c->checked;
}

void Win32Windows::SetItemIndex(const installer::ControlId& id, int index) {
  Control* c = Find(id);
  if (c && c->hwnd) SendMessageW(c->hwnd, CB_SETCURSEL, WPARAM(index), 0);
}

int Win32Windows::ItemIndex(const installer::ControlId& id) const {
  const Control* c = Find(id);
  if (!c || !c->hwnd) return -1;
  LRESULT r = SendMessageW(c->hwnd, CB_GETCURSEL, 0, 0);
  return r == CB_ERR ? -1 : int(r);
}

void Win32Windows::Repaint(const installer::ControlId& id) {
  Control* c = Find(id);
  if (!c) return;
  if (c->hwnd) RedrawWindow(c->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  else if (HWND h = FormOf(c->form).hwnd)
    RedrawWindow(h, &c->rect, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32Windows::SetSkin(const installer::ControlId& id, installer::Skin skin) {
  Control* c = Find(id);
  if (!c) return;
  c->skin = skin;
  Invalidate(*c);
}

void Win32Windows::ClearRichText(const installer::ControlId& id) {
  Control* c = Find(id);
  if (c && c->hwnd) SetWindowTextW(c->hwnd, L"");
}

void Win32Windows::LoadRichText(const installer::ControlId& id, const std::vector<std::uint8_t>& rtf) {
  Control* c = Find(id);
  if (!c || !c->hwnd || rtf.empty()) return;
  RichStreamSource source{&rtf, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = &ReadRichStream;
  SendMessageW(c->hwnd, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  SendMessageW(c->hwnd, EM_SETSEL, 0, 0);
  SendMessageW(c->hwnd, EM_SCROLLCARET, 0, 0);
}

void Win32Windows::SetGaugeValue(const installer::ControlId& id, int value) {
  Control* c = Find(id);
  if (!c) return;
  c->gauge = std::clamp(value, 0, 100);
  Invalidate(*c);
}

// ---- Messages -----------------------------------------------------------------------------

LRESULT Win32Windows::HandleApplicationWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ACTIVATE:
      // The taskbar button activates this window; hand the activation to the form in front.
      if (LOWORD(wp) != WA_INACTIVE && !HIWORD(wp)) {
        HWND popup = GetLastActivePopup(hwnd);
        if (popup && popup != hwnd && IsWindowVisible(popup) && IsWindowEnabled(popup))
          SetActiveWindow(popup);
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) == SC_CLOSE) {
        // Closing from the taskbar is the close command of the form in front.
        const installer::FormId front = FormOf(installer::FormId::LogoForm).visible ? installer::FormId::LogoForm
                                                                        : installer::FormId::LanguageForm;
        if (sink_ && FormOf(front).hwnd) sink_->CloseCommand(front);
        return 0;
      }
      break;
    case WM_CLOSE:
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Windows::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32Windows*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  return self->Handle(hwnd, msg, wp, lp);
}

LRESULT Win32Windows::Handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (hwnd == timer_window_) {
    if (msg == WM_TIMER) {
      for (auto& c : controls_)
        if (c->timer_id == wp && c->spec->kind == ControlKind::Timer) {
          if (sink_) sink_->TimerTick(c->spec->id);
          break;
        }
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  if (hwnd == app_window_) return HandleApplicationWindow(hwnd, msg, wp, lp);
  Form* form = FormByHandle(hwnd);
  Control* self = form ? nullptr : ByHandle(hwnd);
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // every window here paints its whole area itself
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client{};
      GetClientRect(hwnd, &client);
      {
        BufferDc buffer(dc, std::max<LONG>(client.right, 1), std::max<LONG>(client.bottom, 1));
        if (form) PaintForm(*form, buffer.Get());
        else if (self && self->spec->kind == ControlKind::Gauge) PaintGauge(*self, buffer.Get());
        else if (self && self->spec->kind == ControlKind::PictureSurface)
          PaintSurface(*self, buffer.Get());
        else FillRect(buffer.Get(), &client, panel_brush_.Get());
        BitBlt(dc, 0, 0, client.right, client.bottom, buffer.Get(), 0, 0, SRCCOPY);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wp == kTransitionTimer) TransitionStep();
      return 0;
    case WM_SYSCOMMAND:
      if (form && (wp & 0xFFF0) == SC_CLOSE) {
        if (sink_) sink_->CloseCommand(form->spec->id);
        return 0;
      }
      if (form && (wp & 0xFFF0) == SC_MINIMIZE && app_window_) {
        // Minimising a form minimises the program: its windows go with the taskbar button.
        ShowWindow(app_window_, SW_MINIMIZE);
        return 0;
      }
      break;
    case WM_CLOSE:
      if (form) {
        if (sink_) sink_->CloseCommand(form->spec->id);
        return 0;
      }
      break;
    case WM_COMMAND: {
      Control* c = ByCommand(LOWORD(wp));
      if (!c || !sink_) break;
      const WORD code = HIWORD(wp);
      if ((c->spec->kind == ControlKind::Button || c->spec->kind == ControlKind::CheckBox) &&
          code == BN_CLICKED) {
        if (c->spec->kind == ControlKind::CheckBox) c->checked = Checked(c->spec->id);
        sink_->Click(c->spec->id);
      } else if (c->spec->kind == ControlKind::ComboBox &&
                 (code == CBN_SELCHANGE || code == CBN_CLOSEUP)) {
        sink_->Change(c->spec->id);
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (item->CtlType == ODT_COMBOBOX) {
        item->itemHeight = item->itemID == UINT(-1) ? 20 : 22;
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      Control* c = ByCommand(int(item->CtlID));
      if (!c) break;
      if (item->CtlType == ODT_STATIC) DrawLabel(*c, *item);
      else if (item->CtlType == ODT_BUTTON) DrawButton(*c, *item);
      else if (item->CtlType == ODT_COMBOBOX) DrawComboItem(*c, *item);
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      Control* c = ByHandle(reinterpret_cast<HWND>(lp));
      HDC dc = reinterpret_cast<HDC>(wp);
      if (c && c->spec->kind == ControlKind::Edit && c->spec->hasBackground) {
        SetTextColor(dc, Ref(c->font.color));
        SetBkColor(dc, Ref(c->spec->background));
        return reinterpret_cast<LRESULT>(edit_brush_.Get());
      }
      if (c && c->spec->kind == ControlKind::CheckBox) {
        SetTextColor(dc, Ref(c->font.color));
        SetBkColor(dc, RGB(71, 70, 70));
        return reinterpret_cast<LRESULT>(panel_brush_.Get());
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace nq::installer::win32
