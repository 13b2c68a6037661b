// The simulated message loop: the virtual clock, timers, transitions and the scripted user.
#include <algorithm>

#include "installer/sim/sim_platform.h"

namespace nq::installer::sim {

namespace {
// Message pumping from inside handlers nests; a runaway nesting is cut off here.
constexpr int kMaxLoopDepth = 16;
}  // namespace

void SimPlatform::Initialize() { Note("application initialised (COM single-threaded apartment)"); }

void SimPlatform::SetTitle(std::string_view title) {
  title_ = title;
  Note("application title: " + title_);
}

void SimPlatform::Run(FormId mainForm) {
  Show(mainForm);
  RunLoop();
}

void SimPlatform::RunWithoutWindow() {
  Note("running without a window");
  RunLoop();
}

// Only the first request is noted. Later calls leave the flag set without a new line.
void SimPlatform::RequestEnd() {
  if (!endRequested_) Note("end requested");
  endRequested_ = true;
}

void SimPlatform::ProcessMessages() { DispatchPendingMessages(); }

void SimPlatform::QueueAction(UserAction action) { actions_.push_back(std::move(action)); }

// timers_, timerIds_ and prepared_ are keyed by this "Form.name" string.
std::string SimPlatform::Key(const ControlId& c) {
  return std::string(installer::FormName(c.form)) + "." + std::string(c.name);
}

// This restarts the timer: the next tick is due a full interval from now, even if it was already
// running. A disabled timer keeps its entry, but NextDue and DispatchDue skip it.
void SimPlatform::SetTimer(const ControlId& timer, std::uint32_t intervalMs, bool enabled) {
  TimerState& t = timers_[Key(timer)];
  timerIds_[Key(timer)] = timer;
  t.interval = intervalMs;
  t.enabled = enabled;
  t.due = now_ + intervalMs;
}

// Preparing again drops a pending run of the same transition, so the earlier Execute never reports
// TransitionFinished.
void SimPlatform::Prepare(const ControlId& transition, const ControlId& /*surface*/,
                          const installer::TransitionSpec& spec) {
  transitions_.erase(std::remove_if(transitions_.begin(), transitions_.end(),
                                    [&](const PendingTransition& t) {
                                      return t.transition == transition;
                                    }),
                     transitions_.end());
  prepared_[Key(transition)] = spec;
}

void SimPlatform::SetForegroundVisible(const ControlId& /*surface*/, bool visible) {
  foreground_ = visible;
}

// operator[] gives an unprepared transition a default spec. A 300 ms spec executed at 1000
// finishes once the clock reaches 1300.
void SimPlatform::Execute(const ControlId& transition, const ControlId& /*surface*/) {
  const installer::TransitionSpec spec = prepared_[Key(transition)];
  Note(std::string("transition ") + std::string(transition.name) + " (" +
       (spec.kind == installer::TransitionKind::Blend ? "blend" : "blur") + ", " +
       std::to_string(spec.durationMs) + " ms) at " + std::to_string(now_) + " ms");
  transitions_.push_back(PendingTransition{transition, now_ + spec.durationMs});
}

std::optional<std::uint64_t> SimPlatform::NextDue() const {
  std::optional<std::uint64_t> next;
  for (const auto& [key, t] : timers_) {
    if (t.enabled && (!next || t.due < *next)) next = t.due;
  }
  for (const PendingTransition& t : transitions_) {
    if (!next || t.due < *next) next = t.due;
  }
  return next;
}

// Fires at most one event, then returns, because the handler may change timers or transitions.
// Callers loop until it returns false.
bool SimPlatform::DispatchDue() {
  // Timers first, then transitions, each in order of their due time.
  for (auto& [key, t] : timers_) {
    if (t.enabled && t.due <= now_) {
      // The next due time is set before the handler runs, so a SetTimer call inside the handler
      // overrides it. The minimum of 1 ms keeps a zero-interval timer from firing forever at one
      // instant.
      t.due = now_ + std::max<std::uint32_t>(t.interval, 1);
      const ControlId id = timerIds_[key];
      if (events_ != nullptr) events_->TimerTick(id);
      return true;
    }
  }
  for (std::size_t i = 0; i < transitions_.size(); ++i) {
    if (transitions_[i].due <= now_) {
      const ControlId id = transitions_[i].transition;
      // The entry is erased before the callback, so a handler that executes the same transition
      // again queues a fresh entry.
      transitions_.erase(transitions_.begin() + static_cast<std::ptrdiff_t>(i));
      if (events_ != nullptr) events_->TransitionFinished(id);
      return true;
    }
  }
  return false;
}

std::uint32_t SimPlatform::TickCount() {
  // Truncation to 32 bits makes it wrap like a real tick count. With startTick 1,000,000 and now
  // 500, it returns 1,000,500.
  return static_cast<std::uint32_t>(config_.startTick + now_);
}

namespace {
class SimWaitEvent final : public installer::WaitEvent {};
}  // namespace

std::unique_ptr<installer::WaitEvent> SimPlatform::CreateWaitEvent() {
  return std::make_unique<SimWaitEvent>();
}

// Nothing sleeps. With now 0, a timer due at 40 and a timeout of 100, the clock jumps to 40 and
// Input is returned. With nothing due by 100, the clock becomes 100 and Timeout is returned.
installer::WaitOutcome SimPlatform::WaitForEventOrInput(installer::WaitEvent& /*event*/,
                                                  std::uint32_t timeoutMs) {
  const std::optional<std::uint64_t> next = NextDue();
  if (next && *next <= now_ + timeoutMs) {
    now_ = std::max(now_, *next);
    return installer::WaitOutcome::Input;
  }
  now_ += timeoutMs;
  return installer::WaitOutcome::Timeout;
}

// Nested pumping runs only events that are due, never scripted actions.
void SimPlatform::DispatchPendingMessages() {
  if (loopDepth_ >= kMaxLoopDepth) return;
  ++loopDepth_;
  while (!endRequested_ && DispatchDue()) {
  }
  --loopDepth_;
}

// Due events come first, then the front action. If neither runs, the clock jumps to the next due
// item. With nothing scheduled, the script is called stalled and the end is requested.
void SimPlatform::RunLoop() {
  ++loopDepth_;
  while (!endRequested_) {
    if (DispatchDue()) continue;
    if (!actions_.empty()) {
      // A copy, because TryPerform pops the front element.
      const UserAction action = actions_.front();
      if (TryPerform(action)) continue;
    }
    const std::optional<std::uint64_t> next = NextDue();
    if (!next) {
      stallReason_ = actions_.empty()
                         ? "nothing left to do and the program did not end"
                         : "cannot perform \"" + actions_.front().source + "\" now";
      Note("stalled: " + stallReason_);
      RequestEnd();
      break;
    }
    now_ = std::max(now_, *next);
  }
  --loopDepth_;
}

bool SimPlatform::TryPerform(const UserAction& action) {
  using K = UserAction::Kind;
  switch (action.kind) {
    case K::SelectLanguage:
      // When the target is not ready, the action stays at the front and is retried after the clock
      // moves on.
      if (!FormVisible(FormId::LanguageForm)) return false;
      actions_.pop_front();
      Note("user: choose language " + std::to_string(action.value));
      SetItemIndex(installer::ctl::LanguageCombo, action.value);
      if (events_ != nullptr) events_->Change(installer::ctl::LanguageCombo);
      return true;
    case K::Click: {
      if (!Clickable(action.control)) return false;
      actions_.pop_front();
      Note("user: click " + Key(action.control) + " \"" + ControlText(action.control) + "\"");
      const installer::ControlSpec* spec = installer::FindControlSpec(action.control);
      if (spec != nullptr && spec->kind == installer::ControlKind::CheckBox) {
        // The check box toggles before the Click event, so the handler reads its new state.
        StateOf(action.control).checked = !StateOf(action.control).checked;
      }
      if (events_ != nullptr) events_->Click(action.control);
      return true;
    }
    case K::Close:
      if (!FormVisible(action.form) || !TakesInput(action.form)) return false;
      actions_.pop_front();
      Note("user: close " + std::string(installer::FormName(action.form)));
      if (events_ != nullptr) events_->CloseCommand(action.form);
      return true;
    case K::Wait: {
      actions_.pop_front();
      // A negative wait counts as zero. Events due within the wait fire in time order, and then
      // the clock lands exactly on its end.
      const std::uint64_t until = now_ + static_cast<std::uint64_t>(std::max(action.value, 0));
      Note("user: wait " + std::to_string(action.value) + " ms");
      while (!endRequested_) {
        const std::optional<std::uint64_t> next = NextDue();
        if (!next || *next > until) break;
        now_ = std::max(now_, *next);
        DispatchDue();
      }
      if (!endRequested_) now_ = std::max(now_, until);
      return true;
    }
    case K::Answer:
    case K::Browse:
      // Answers wait for the box or browser that takes them; a leftover one blocks the script.
      return false;
  }
  return false;
}

}  // namespace nq::installer::sim
