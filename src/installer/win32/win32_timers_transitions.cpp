// Timers and the picture surface's transitions: a blend, and a blur that blurs the old picture
// away and the new one in, stepped by a window timer on the user-interface thread.
#include <algorithm>
#include <cmath>

#include "installer/win32/win32_windows.h"

namespace nq::installer::win32 {
namespace {

constexpr UINT kTransitionFrameMs = 30;

}  // namespace

void Win32Windows::SetTimer(const installer::ControlId& id, std::uint32_t intervalMs, bool enabled) {
  Control* c = Find(id);
  if (!c) return;
  if (c->timer_id == 0) c->timer_id = next_timer_id_++;
  KillTimer(timer_window_, c->timer_id);
  if (enabled) ::SetTimer(timer_window_, c->timer_id, std::max<UINT>(intervalMs, 1), nullptr);
}

void Win32Windows::Prepare(const installer::ControlId& transition, const installer::ControlId& surface,
                           const installer::TransitionSpec& spec) {
  Control* s = Find(surface);
  const installer::ControlSpec* t = installer::FindControlSpec(transition);
  if (!s || !t) return;
  KillTimer(s->hwnd, kTransitionTimer);
  transition_.transition = t;
  transition_.surface = s;
  transition_.spec = spec;
  transition_.from = transition_.running ? transition_.frame : SurfaceLook(*s);
  transition_.running = false;
}

void Win32Windows::SetForegroundVisible(const installer::ControlId& surface, bool visible) {
  Control* s = Find(surface);
  if (!s) return;
  s->foreground = visible;
  // While a transition is prepared the surface keeps showing its frozen picture.
  if (transition_.surface != s) Invalidate(*s);
}

void Win32Windows::Execute(const installer::ControlId& transition, const installer::ControlId& surface) {
  Control* s = Find(surface);
  if (!s || transition_.surface != s || !transition_.transition ||
      !(transition_.transition->id == transition))
    return;
  transition_.to = SurfaceLook(*s);
  // The density changed since the transition was prepared: start from the old look, rescaled.
  if (transition_.from.width != transition_.to.width ||
      transition_.from.height != transition_.to.height)
    transition_.from = Resize(transition_.from, transition_.to.width, transition_.to.height);
  transition_.frame = transition_.from;
  transition_.started = GetTickCount();
  transition_.running = true;
  ::SetTimer(s->hwnd, kTransitionTimer, kTransitionFrameMs, nullptr);
}

void Win32Windows::TransitionStep() {
  RunningTransition& t = transition_;
  if (!t.running) return;
  const DWORD elapsed = GetTickCount() - t.started;
  const double duration = std::max<double>(t.spec.durationMs, 1);
  const double f = std::min(1.0, elapsed / duration);
  if (t.spec.kind == installer::TransitionKind::Blend) {
    t.frame = Mix(t.from, t.to, f);
  } else {
    // Blur the old picture away and the new one in, meeting at the full radius halfway.
    const int full = Px(*t.surface, t.spec.radius);
    const int radius = int(full * (1.0 - std::abs(2.0 * f - 1.0)) + 0.5);
    const double mix = std::clamp((f - 0.3) / 0.4, 0.0, 1.0);
    t.frame = mix <= 0 ? Blur(t.from, radius)
              : mix >= 1 ? Blur(t.to, radius)
                         : Mix(Blur(t.from, radius), Blur(t.to, radius), mix);
  }
  Control* surface = t.surface;
  RedrawWindow(surface->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  if (f < 1.0) return;
  KillTimer(surface->hwnd, kTransitionTimer);
  t.running = false;
  t.surface = nullptr;
  const installer::ControlSpec* done = t.transition;
  t.transition = nullptr;
  Invalidate(*surface);
  if (sink_) sink_->TransitionFinished(done->id);
}

Bitmap32 Win32Windows::SurfaceLook(const Control& surface) {
  const int w = surface.rect.right - surface.rect.left, h = surface.rect.bottom - surface.rect.top;
  Bitmap32 look(w, h, 0xFF000000u);
  const int dpi = FormOf(surface.form).dpi;
  const Bitmap32& back = pictures_.Get(surface.spec->picture, dpi);
  Compose(look, back, (w - back.width) / 2, (h - back.height) / 2);
  if (surface.foreground) {
    const Bitmap32& fore = pictures_.Get("LOGO_FORE", dpi);
    Compose(look, fore, (w - fore.width) / 2, (h - fore.height) / 2);
  }
  return look;
}

}  // namespace nq::installer::win32
