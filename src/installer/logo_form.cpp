/*
 * Runs the wizard window's opening sequence and handles its close request. Showing the window
 * enables the first timer. Its tick plays the first transition with the foreground picture shown.
 * When that transition ends, the second timer starts. Its tick plays the second transition with
 * the foreground hidden. When that one ends, the welcome container is shown. Timer and transition
 * events arrive by name through TimerTick and TransitionFinished. Intervals and transition
 * settings come from the layout table.
 */
#include "installer/logo_form.h"

#include "installer/additional_functions.h"
#include "installer/form_layout.h"
#include "installer/installer.h"

namespace nq::installer {
namespace {

// With no layout entry the TransitionSpec defaults stay: Blend, 0 ms, radius 0. The duration is
// taken from the entry's interval field.
TransitionSpec SpecOf(const ControlId& transition) {
  TransitionSpec spec;
  if (const ControlSpec* s = FindControlSpec(transition)) {
    spec.kind = s->transition;
    spec.durationMs = static_cast<std::uint32_t>(s->interval);
    spec.radius = s->radius;
  }
  return spec;
}

std::uint32_t IntervalOf(const ControlId& timer) {
  const ControlSpec* s = FindControlSpec(timer);
  return s != nullptr ? static_cast<std::uint32_t>(s->interval) : 0;
}

}  // namespace

void TLogoForm::FormCreate() { installer_.CreatePages(); }

void TLogoForm::FormShow() {
  installer_.platform().timers.SetTimer(ctl::LogoTimer1, IntervalOf(ctl::LogoTimer1), true);
}

void TLogoForm::Timer1Timer() {
  Platform& p = installer_.platform();
  // Disabling the timer first makes each step run once; otherwise the timer would keep ticking and
  // replay the transition.
  p.timers.SetTimer(ctl::LogoTimer1, IntervalOf(ctl::LogoTimer1), false);
  // Prepare comes before the visibility change, so the start picture is the surface's look before
  // the foreground switches.
  p.transitions.Prepare(ctl::LogoTransition1, ctl::LogoSurface, SpecOf(ctl::LogoTransition1));
  p.transitions.SetForegroundVisible(ctl::LogoSurface, true);
  p.transitions.Execute(ctl::LogoTransition1, ctl::LogoSurface);
}

void TLogoForm::Transition1AfterTransition() {
  installer_.platform().timers.SetTimer(ctl::LogoTimer2, IntervalOf(ctl::LogoTimer2), true);
}

void TLogoForm::Timer2Timer() {
  Platform& p = installer_.platform();
  p.timers.SetTimer(ctl::LogoTimer2, IntervalOf(ctl::LogoTimer2), false);
  p.transitions.Prepare(ctl::LogoTransition2, ctl::LogoSurface, SpecOf(ctl::LogoTransition2));
  p.transitions.SetForegroundVisible(ctl::LogoSurface, false);
  p.transitions.Execute(ctl::LogoTransition2, ctl::LogoSurface);
}

void TLogoForm::Transition2AfterTransition() {
  installer_.platform().windows.SetVisible(ctl::WelcomeContainer, true);
}

void TLogoForm::FormCloseCommand() {
  // /NOCANCEL: once the install runs (a silent run goes straight to it) it cannot be stopped.
  const RunOutcome& run = installer_.outcome();
  if (installer_.options().NoCancel && (run.started || installer_.options().AnySilent()) &&
      !run.completed && !run.failed) {
    installer_.log().Line("Close ignored: /NOCANCEL");
    return;
  }
  // A confirmed quit sets quitConfirmed. The progress page reads it to stop a running extraction
  // and to keep later errors out of sight.
  if (ConfirmQuit(installer_.platform().dialogs, installer_.state())) {
    installer_.outcome().quitConfirmed = true;
    FormClose();
  }
}

void TLogoForm::FormClose() {
  Platform& p = installer_.platform();
  p.windows.Hide(FormId::LogoForm);
  PauseWithMessages(p.system, 200);
  RequestEnd(p.app);
}

// Names that match neither timer are ignored.
void TLogoForm::TimerTick(std::string_view timer) {
  if (timer == ctl::LogoTimer1.name) Timer1Timer();
  else if (timer == ctl::LogoTimer2.name) Timer2Timer();
}

void TLogoForm::TransitionFinished(std::string_view transition) {
  if (transition == ctl::LogoTransition1.name) Transition1AfterTransition();
  else if (transition == ctl::LogoTransition2.name) Transition2AfterTransition();
}

}  // namespace nq::installer
