/*
 * Builds and runs the installer's windows from the static form and control tables. Win32Windows
 * creates each form and its controls, keeps each control's state (text, font, visibility, check,
 * selection, gauge value) in its Control record as well as in any window, and routes every message
 * of its registered classes through the static WindowProc into Handle. Handle paints forms and
 * custom controls off-screen and turns clicks, selection changes, timer ticks and close commands
 * into calls on the UiEvents sink. Controls without a window still keep their state, so the same
 * calls work in a run with no display. Forms are indexed in forms_; controls are searched linearly
 * in controls_, which owns them.
 */
#include "installer/win32/win32_windows.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "installer/win32/dll_function.h"
#include "installer/win32/wide_text.h"
#include "installer/win32/win32_dpi.h"

namespace nq::installer::win32 {
namespace {

using installer::ControlKind;

// Classes registered by RegisterClasses next to the forms' own; all of them route to WindowProc.
constexpr wchar_t kContainerClass[] = L"TTransitionContainer";
constexpr wchar_t kSurfaceClass[] = L"TTEImage";
constexpr wchar_t kGaugeClass[] = L"TsGauge";
constexpr wchar_t kTimerClass[] = L"NqTimerWindow";
constexpr wchar_t kApplicationClass[] = L"TApplication";

COLORREF Ref(installer::Rgb c) { return RGB(c.r, c.g, c.b); }

// Read position for ReadRichStream; bytes is not owned and must outlive the stream-in call.
struct RichStreamSource {
  const std::vector<std::uint8_t>* bytes;
  std::size_t offset;
};

// Called by the rich edit control until it gets 0 bytes, each call copying at most wanted bytes
// from offset on. With 10000 bytes and 4096 wanted it hands over 4096, 4096, 1808, then 0, which
// ends the read. A negative request counts as 0, and returning 0 means no error.
DWORD CALLBACK ReadRichStream(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
  auto* source = reinterpret_cast<RichStreamSource*>(cookie);
  std::size_t left = source->bytes->size() - source->offset;
  std::size_t n = std::min<std::size_t>(left, std::size_t(std::max<LONG>(wanted, 0)));
  std::copy_n(source->bytes->data() + source->offset, n, buffer);
  source->offset += n;
  *got = LONG(n);
  return 0;
}

// Loading the library registers its window class; the name returned is the one that library
// provides.
const wchar_t* RichEditClass() {
  // The newer control first; both read RTF the same way. From System32 only.
  if (SystemLibrary(L"msftedit.dll")) return L"RICHEDIT50W";
  SystemLibrary(L"riched20.dll");
  return RICHEDIT_CLASSW;
}

// Neither library is imported (none is a KnownDLL): they come from System32 (the common
// controls from the side-by-side store the manifest names) once the search is restricted.
void InitCommonControlClasses() {
  using InitFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  // When comctl32 or the function cannot be resolved, the classes are not registered here and
  // creation goes on.
  if (const auto init = SystemFunction<InitFn>(L"comctl32.dll", "InitCommonControlsEx")) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    init(&icc);
  }
}

// An empty application name and class list keep any visual style from applying, so the control
// draws in the classic look and follows the WM_CTLCOLORSTATIC colours.
void RemoveTheme(HWND window) {
  using SetThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
  if (const auto set = SystemFunction<SetThemeFn>(L"uxtheme.dll", "SetWindowTheme"))
    set(window, L"", L"");
}

}  // namespace

Win32Windows::Win32Windows(HINSTANCE instance)
    : instance_(instance),
      panel_brush_(CreateSolidBrush(RGB(71, 70, 70))),
      edit_brush_(CreateSolidBrush(RGB(207, 226, 241))) {
  // The manifest asks for per-monitor awareness; this covers a copy started without it.
  EnablePerMonitorDpiAwareness();
  InitCommonControlClasses();
  // The classes must exist before the windows below are made.
  RegisterClasses();
  forms_.resize(installer::kFormCount);
  // forms_ is indexed by FormId, so each form id must be below kFormCount.
  for (const installer::FormSpec& spec : installer::FormSpecs()) forms_[std::size_t(spec.id)].spec = &spec;
  // HWND_MESSAGE makes a message-only window: it is never shown and receives the WM_TIMER messages
  // of control timers. Passing this as the creation parameter lets WindowProc find this object.
  timer_window_ = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  instance_, this);
  // The application window: of no size, it owns the forms and alone carries the program's
  // taskbar button, whose text is the application title. It is shown with the first form, so
  // a refused start or a run without windows has no taskbar button.
  app_window_ = CreateWindowExW(0, kApplicationClass, L"", WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                WS_MINIMIZEBOX, 0, 0, 0, 0, nullptr, nullptr, instance_, this);
}

Win32Windows::~Win32Windows() {
  // Pages first (they live inside the wizard window), then the top-level windows.
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (it->hwnd && IsWindow(it->hwnd)) DestroyWindow(it->hwnd);
  if (timer_window_) DestroyWindow(timer_window_);
  if (app_window_) DestroyWindow(app_window_);
}

void Win32Windows::RegisterClasses() {
  // No class has a background brush: Handle answers WM_ERASEBKGND itself and its WM_PAINT covers
  // the whole client area. Icon resource 1 becomes every window's icon. The system keeps its own
  // copy of the class name, so the widened temporary need only last the call.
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
  // Up to 255 characters plus the terminator are read; a longer title is cut, and with no
  // application window the result is empty.
  wchar_t title[256] = {};
  if (app_window_) GetWindowTextW(app_window_, title, static_cast<int>(std::size(title)));
  return title;
}

// No bounds check: id must be a valid FormId.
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

// Owner for shell windows: this thread's active window, else the last visible bordered form in
// forms_, else null.
HWND Win32Windows::ActiveOwner() const {
  HWND active = GetActiveWindow();
  if (active) return active;
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if (it->hwnd && it->spec->border != installer::BorderStyle::None && IsWindowVisible(it->hwnd))
      return it->hwnd;
  return nullptr;
}

Win32Windows::Control* Win32Windows::Find(const installer::ControlId& id) {
  // Returns the first control, in creation order, whose form and name both match.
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

// Adds up the offsets along the parent chain from the design table; a parent that is not found
// ends the walk. A control at (10, 5) in a panel at (20, 30) on a frame at (0, 40) gives (30, 75),
// with its own size added.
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

HFONT Win32Windows::Font(const installer::FontSpec& font, int dpi) {
  // One cache entry per face, height, bold, Cyrillic flag and density: an empty face at 12 px,
  // bold, at 144 dpi gives the key /12/b@144. Colour is not a font property, so it is not in the
  // key.
  std::string key = std::string(font.face) + "/" + std::to_string(font.heightPx) + "/" +
                    (font.bold ? "b" : "") + (font.cyrillic ? "c" : "") + "@" + std::to_string(dpi);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second.Get();
  HFONT h = nullptr;
  // An empty face means the system message font at this density, with only the height and weight
  // changed when the spec sets them.
  if (font.face.empty()) {
    LOGFONTW lf = MessageFontForDpi(dpi);
    if (font.heightPx > 0) lf.lfHeight = -installer::ScaleForDpi(font.heightPx, dpi);
    if (font.bold) lf.lfWeight = FW_BOLD;
    h = CreateFontIndirectW(&lf);
  } else {
    // A negative height asks GDI for the character height without internal leading; a named face
    // with no height gets 13 design pixels.
    h = CreateFontW(-installer::ScaleForDpi(font.heightPx > 0 ? font.heightPx : 13, dpi), 0, 0, 0,
                    font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                    font.cyrillic ? RUSSIAN_CHARSET : DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS,
                    Widen(font.face).c_str());
  }
  // fonts_ owns every handle made, so the returned font lives as long as this object and callers
  // never delete it.
  return fonts_.emplace(key, GdiObject<HFONT>(h)).first->second.Get();
}

// ---- Creating windows -------------------------------------------------------------------------

void Win32Windows::CreateForm(installer::FormId id) {
  Form& form = FormOf(id);
  // Each form is made once; later calls keep the existing window.
  if (form.hwnd) return;
  const installer::FormSpec& spec = *form.spec;
  // With no thick frame or maximise box, and the size and maximise items removed from the system
  // menu below, forms keep their designed size.
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  form.dpi = SystemDpi();
  const RECT frame = FormWindowRect(form);
  // The forms belong to the application window; the wizard window belongs to the language
  // window, so it stays above it.
  HWND owner = id == installer::FormId::LanguageForm ? app_window_ : FormOf(installer::FormId::LanguageForm).hwnd;
  form.hwnd = CreateWindowExW(WS_EX_DLGMODALFRAME,
                              Widen(spec.className).c_str(), Widen(spec.caption).c_str(), style,
                              frame.left, frame.top, frame.right - frame.left,
                              frame.bottom - frame.top, owner, nullptr, instance_, this);
  // On a monitor of another density than the system's, the window takes the monitor's.
  if (const int dpi = DpiOfWindow(form.hwnd); dpi != form.dpi) {
    form.dpi = dpi;
    const RECT moved = FormWindowRect(form);
    SetWindowPos(form.hwnd, nullptr, moved.left, moved.top, moved.right - moved.left,
                 moved.bottom - moved.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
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
  // A page is built once, and only into a container control that exists.
  if (form.hwnd || !form.controls.empty() || !container) return;
  if (!container->hwnd) {
    // No window could be made (a session without a display): the page's controls still keep
    // their state and its timers still tick, so a very silent install runs all the same
    // rather than waiting for a tick that was never armed.
    form.dpi = FormOf(container->form).dpi;
    BuildControls(form);
    return;
  }
  const installer::FormSpec& spec = *form.spec;
  form.dpi = FormOf(container->form).dpi;
  form.hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, Widen(spec.className).c_str(),
                              Widen(spec.caption).c_str(),
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                              installer::ScaleForDpi(spec.clientWidth, form.dpi),
                              installer::ScaleForDpi(spec.clientHeight, form.dpi),
                              container->hwnd, nullptr, instance_, this);
  form.visible = true;  // shown inside its container; the container decides what the user sees
  BuildControls(form);
}

void Win32Windows::BuildControls(Form& form) {
  for (const installer::ControlSpec& spec : installer::ControlSpecsOf(form.spec->id)) {
    auto c = std::make_unique<Control>();
    c->spec = &spec;
    c->form = form.spec->id;
    c->rect = ControlRect(*c);
    c->text = Widen(spec.text);
    c->font = spec.font;
    c->skin = spec.skin;
    c->visible = spec.visible;
    c->enabled = spec.enabled;
    c->checked = spec.checked;
    // The command id is what WM_COMMAND and WM_DRAWITEM report, and ByCommand maps it back.
    // controls_ owns the control; form.controls lists the form's controls in table order.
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
  // Spec flags become the initial styles; a kind left to the default case makes no window and
  // leaves hwnd null.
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
      // A button with a glyph index is owner-drawn by DrawButton; one without is a plain push
      // button.
      style |= WS_TABSTOP | (spec.glyph >= 0 ? BS_OWNERDRAW : BS_PUSHBUTTON);
      break;
    case ControlKind::CheckBox:
      cls = L"BUTTON";
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ControlKind::Edit:
      cls = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | (spec.readOnly ? ES_READONLY : 0);
      // An editable field gets the sunken client edge, a read-only one a thin border.
      ex = spec.readOnly ? 0 : WS_EX_CLIENTEDGE;
      if (spec.readOnly) style |= WS_BORDER;
      break;
    case ControlKind::ComboBox:
      cls = L"COMBOBOX";
      // Owner-drawn with stored strings, so DrawComboItem can read each item's text back.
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
  const int height = spec.kind == ControlKind::ComboBox ? Px(c, 200) : r.bottom - r.top;
  // The command id travels in the menu argument, which for a child window is its identifier.
  c.hwnd = CreateWindowExW(ex, cls, c.text.c_str(), style | WS_CLIPSIBLINGS, r.left, r.top,
                           r.right - r.left, height, form.hwnd,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.command_id)), instance_,
                           this);
  if (!c.hwnd) return;
  // FALSE asks for no redraw, since the window has not been painted yet.
  SendMessageW(c.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(c)), FALSE);
  switch (spec.kind) {
    case ControlKind::CheckBox:
      // The theme would draw the caption black whatever colour the page asks for.
      RemoveTheme(c.hwnd);
      SendMessageW(c.hwnd, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::ComboBox: {
      const int item = spec.interval > 0 ? spec.interval : 22;
      // WPARAM -1 sets the selection field's height and 0 the list items'; these replace the
      // heights WM_MEASUREITEM gave during creation. An interval of 0 or less falls back to 22.
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, WPARAM(-1), r.bottom - r.top - Px(c, 6));
      SendMessageW(c.hwnd, CB_SETITEMHEIGHT, 0, Px(c, item));
      // Items are added in LanguageItems order, so an item index is a position in that list.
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
  // SW_SHOWNA shows the application window, and with it the taskbar button, without taking
  // activation from the form.
  if (app_window_ && !IsWindowVisible(app_window_)) ShowWindow(app_window_, SW_SHOWNA);
  ShowWindow(form.hwnd, SW_SHOW);
  // Borderless forms are shown but not brought to the foreground.
  if (form.spec->border != installer::BorderStyle::None) SetForegroundWindow(form.hwnd);
  // Paints at once, before the sink hears that the form is up.
  UpdateWindow(form.hwnd);
  form.visible = true;
  if (sink_) sink_->FormShown(id);
}

void Win32Windows::ShowModal(installer::FormId id) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  std::vector<HWND> disabled;
  // Only bordered forms that are enabled now are disabled and remembered, so ones already disabled
  // stay that way afterwards.
  for (Form& other : forms_)
    if (&other != &form && other.hwnd && other.spec->border != installer::BorderStyle::None &&
        IsWindowEnabled(other.hwnd)) {
      EnableWindow(other.hwnd, FALSE);
      disabled.push_back(other.hwnd);
    }
  Show(id);
  // Nested loop; it returns once end_requested_ is set, a WM_QUIT arrives or GetMessageW fails.
  RunLoop();
  // The other forms are enabled again before the modal form hides, so activation can pass to one
  // of them.
  for (HWND h : disabled) EnableWindow(h, TRUE);
  Hide(id);
}

void Win32Windows::RunLoop() {
  MSG msg;
  while (!end_requested_) {
    // Blocks until a message arrives. 0 means WM_QUIT, which is posted again so an enclosing loop
    // ends too; -1 is an error.
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    if (got < 0) break;
    // HandleKey sees each message first and consumes the ones it handles.
    if (HandleKey(msg)) continue;
    HWND top = GetAncestor(msg.hwnd, GA_ROOT);
    // IsDialogMessageW on the top-level window gives Tab, arrow and Enter navigation among its
    // controls.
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

// Reads the flag, not the window; pages count as visible once made.
bool Win32Windows::IsVisible(installer::FormId id) const { return FormOf(id).visible; }

void Win32Windows::SetTop(installer::FormId id, int top) {
  Form& form = FormOf(id);
  if (!form.hwnd) return;
  RECT r{};
  GetWindowRect(form.hwnd, &r);
  // Keeps the left edge; top is in screen coordinates.
  SetWindowPos(form.hwnd, nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Windows::SetCaption(installer::FormId id, std::string_view caption) {
  if (HWND h = FormOf(id).hwnd) SetWindowTextW(h, Widen(caption).c_str());
}

// ---- Controls ------------------------------------------------------------------------------

void Win32Windows::Invalidate(Control& c) {
  // A windowless control is drawn by its form, so the form repaints the control's rectangle
  // instead.
  if (c.hwnd) {
    InvalidateRect(c.hwnd, nullptr, TRUE);
    return;
  }
  if (HWND h = FormOf(c.form).hwnd) InvalidateRect(h, &c.rect, TRUE);
}

void Win32Windows::SetText(const installer::ControlId& id, std::string_view text) {
  Control* c = Find(id);
  if (!c) return;
  // The text is kept even without a window, for painting and later fitting.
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
  HGDIOBJ old = SelectObject(dc, FontOf(c));
  SIZE extent{};
  GetTextExtentPoint32W(dc, c.text.c_str(), int(c.text.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(c.hwnd, dc);
  // Measured against the design width, not the current one, so a shorter text shrinks the label
  // back: a design width of 80 with text 95 wide gives 95 plus the margin, and a short text gives
  // 80 again.
  const RECT design = ControlRect(c);
  const int width = std::max<int>(design.right - design.left, extent.cx + Px(c, 2));
  // c.rect follows, so Invalidate covers the whole grown label.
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
  // TRUE makes the control redraw with the new font.
  if (c->hwnd) SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*c)), TRUE);
  Invalidate(*c);
}

void Win32Windows::SetVisible(const installer::ControlId& id, bool visible) {
  Control* c = Find(id);
  if (!c) return;
  c->visible = visible;
  // A container being shown is raised above its siblings first, so it covers the picture surface.
  if (c->hwnd && visible && c->spec->kind == ControlKind::PageContainer)
    SetWindowPos(c->hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (c->hwnd) ShowWindow(c->hwnd, visible ? SW_SHOW : SW_HIDE);
  else Invalidate(*c);
  // The keyboard follows the page the user now sees.
  if (visible && c->spec->kind == ControlKind::PageContainer)
    if (Form* page = PageShownIn(FormOf(c->form))) FocusPage(*page);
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
  // A forward button that becomes available (Exit at the end) takes a focus that has nowhere
  // to be.
  if (enabled && c->spec->isDefault && c->hwnd && IsWindowVisible(c->hwnd)) {
    HWND focus = GetFocus();
    // The focus has nowhere to be when it is missing, outside this object's controls, hidden,
    // disabled or in another top-level window.
    if (!focus || !ByHandle(focus) || !IsWindowVisible(focus) || !IsWindowEnabled(focus) ||
        GetAncestor(focus, GA_ROOT) != GetAncestor(c->hwnd, GA_ROOT))
      ::SetFocus(c->hwnd);
  }
}

void Win32Windows::SetFocus(const installer::ControlId& id) {
  Control* c = Find(id);
  if (!c || !c->hwnd) return;
  // A control that lies under another (the language window's small edit under its list) takes
  // the focus as designed; once the user works with the keyboard, the focus goes to the control
  // that covers it, so that it stays visible.
  if (focus_cues_ && IsCovered(*c))
    for (Control* other : FormOf(c->form).controls)
      if (other != c && other->hwnd && IsWindowVisible(other->hwnd) && !IsCovered(*other)) {
        RECT a{}, b{};
        GetWindowRect(c->hwnd, &a);
        GetWindowRect(other->hwnd, &b);
        RECT both{};
        // other covers c when the overlap of the two window rects is the whole of c's rect.
        if (IntersectRect(&both, &a, &b) && EqualRect(&both, &a)) {
          ::SetFocus(other->hwnd);
          return;
        }
      }
  ::SetFocus(c->hwnd);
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
  // With a window, the control's own state counts, since the user may have changed it.
  if (c->hwnd) return SendMessageW(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
  return c->checked;
}

void Win32Windows::SetItemIndex(const installer::ControlId& id, int index) {
  Control* c = Find(id);
  if (!c) return;
  c->item_index = index;
  if (c->hwnd) SendMessageW(c->hwnd, CB_SETCURSEL, WPARAM(index), 0);
}

int Win32Windows::ItemIndex(const installer::ControlId& id) const {
  const Control* c = Find(id);
  if (!c) return -1;
  if (!c->hwnd) return c->item_index;
  // No selection gives CB_ERR, reported as -1, the same as a missing control.
  LRESULT r = SendMessageW(c->hwnd, CB_GETCURSEL, 0, 0);
  return r == CB_ERR ? -1 : int(r);
}

void Win32Windows::Repaint(const installer::ControlId& id) {
  Control* c = Find(id);
  if (!c) return;
  // RDW_UPDATENOW paints before returning instead of waiting for the queue.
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
  // With nothing to stream, the current text stays in place.
  if (!c || !c->hwnd || rtf.empty()) return;
  RichStreamSource source{&rtf, 0};
  EDITSTREAM stream{};
  stream.dwCookie = reinterpret_cast<DWORD_PTR>(&source);
  stream.pfnCallback = &ReadRichStream;
  // SF_RTF parses the bytes as RTF and replaces the whole content.
  SendMessageW(c->hwnd, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
  // Caret to the start and scrolled there, so the text shows from its top.
  SendMessageW(c->hwnd, EM_SETSEL, 0, 0);
  SendMessageW(c->hwnd, EM_SCROLLCARET, 0, 0);
}

void Win32Windows::SetGaugeValue(const installer::ControlId& id, int value) {
  Control* c = Find(id);
  if (!c) return;
  // Kept in 0..100: 130 becomes 100 and -5 becomes 0.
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
      // The system uses the low four bits of a system command, hence the mask.
      if ((wp & 0xFFF0) == SC_CLOSE) {
        // Closing from the taskbar is the close command of the form in front.
        const installer::FormId front = FormOf(installer::FormId::LogoForm).visible ? installer::FormId::LogoForm
                                                                        : installer::FormId::LanguageForm;
        if (sink_ && FormOf(front).hwnd) sink_->CloseCommand(front);
        return 0;
      }
      break;
    case WM_CLOSE:
      // Swallowed, so default handling never destroys the application window.
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Win32Windows::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WM_NCCREATE carries the this passed to CreateWindowExW, which is stored in the window's user
  // data for all later messages. Messages that arrive before it, and those of any window without a
  // stored pointer, get default handling.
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
      // wp is the timer id; only Timer controls are matched, and the first match wins.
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
  // A window is either a form or page, or one of this object's custom control windows; a form
  // match takes precedence.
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
        // Painting goes to an off-screen buffer of at least 1 by 1 and is copied to the window in
        // one blit; the buffer's scope ends before EndPaint.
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
    case WM_ACTIVATE:
      // Like a dialog, a form gives the focus back to the control that had it (after a
      // message box, say), or to the shown page's forward button.
      if (form && form->spec->border != installer::BorderStyle::None) {
        if (LOWORD(wp) == WA_INACTIVE) {
          HWND focus = GetFocus();
          // Only a focus inside this form is remembered; break leaves the deactivation to default
          // handling.
          if (focus && IsChild(hwnd, focus)) form->last_focus = focus;
          break;
        }
        // On activation, returning 0 after setting the focus keeps default handling from moving it
        // again.
        HWND last = form->last_focus;
        if (last && IsWindow(last) && IsChild(hwnd, last) && IsWindowVisible(last) &&
            IsWindowEnabled(last)) {
          ::SetFocus(last);
          return 0;
        }
        if (Form* page = PageShownIn(*form)) {
          FocusPage(*page);
          return 0;
        }
      }
      break;
    case WM_DPICHANGED:
      if (form && form->spec->border != installer::BorderStyle::None) {
        // LOWORD of wp is the new density and lp the rect the system suggests for it.
        ChangeDpi(*form, LOWORD(wp), *reinterpret_cast<const RECT*>(lp));
        return 0;
      }
      break;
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
      // LOWORD is the command id given at creation; without a control or a sink the message gets
      // default handling.
      Control* c = ByCommand(LOWORD(wp));
      if (!c || !sink_) break;
      const WORD code = HIWORD(wp);
      if ((c->spec->kind == ControlKind::Button || c->spec->kind == ControlKind::CheckBox) &&
          code == BN_CLICKED) {
        // The stored check is refreshed before Click, so a handler reading the record sees the new
        // state.
        if (c->spec->kind == ControlKind::CheckBox) c->checked = Checked(c->spec->id);
        sink_->Click(c->spec->id);
      } else if (c->spec->kind == ControlKind::ComboBox &&
                 (code == CBN_SELCHANGE || code == CBN_CLOSEUP)) {
        // Both a selection change and closing the list report a change.
        sink_->Change(c->spec->id);
      }
      return 0;
    }
    case WM_MEASUREITEM: {
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      if (item->CtlType == ODT_COMBOBOX) {
        // itemID -1 is the selection field, 20 design pixels high; items are 22. Without a form
        // the design density is used.
        const int dpi = form ? form->dpi : installer::kDesignDpi;
        item->itemHeight = UINT(installer::ScaleForDpi(item->itemID == UINT(-1) ? 20 : 22, dpi));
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
      // Every owner-drawn item of a known control is reported as drawn.
      return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
      Control* c = ByHandle(reinterpret_cast<HWND>(lp));
      HDC dc = reinterpret_cast<HDC>(wp);
      // Read-only and disabled edits, and check boxes, ask for their colours with this message:
      // edits with a background get the font colour on the spec's background and the edit brush,
      // and check boxes get the font colour on the panel grey.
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
