// The simulated windows, controls and dialogs: state kept per control, read back by the tests
// and the runner; what the user would see goes to the transcript.
#include <algorithm>

#include "installer/form_layout.h"
#include "installer/sim/sim_platform.h"

namespace nq::installer::sim {

using installer::ControlKind;

// operator[] adds a default state for an unknown control, so setters create entries; readers use
// FindState to avoid that.
SimPlatform::ControlState& SimPlatform::StateOf(const ControlId& c) { return controls_[Key(c)]; }

const SimPlatform::ControlState* SimPlatform::FindState(const ControlId& c) const {
  auto it = controls_.find(Key(c));
  return it == controls_.end() ? nullptr : &it->second;
}

// Resets every control of the form from its spec on each call, discarding earlier text and check
// changes. It does not make the window visible.
void SimPlatform::CreateForm(FormId form) {
  FormState& f = forms_[form];
  f.created = true;
  f.caption = installer::GetFormSpec(form).caption;
  for (const installer::ControlSpec& spec : installer::ControlSpecsOf(form)) {
    ControlState& c = StateOf(spec.id);
    c.text = spec.text;
    c.visible = spec.visible;
    c.enabled = spec.enabled;
    c.checked = spec.checked;
    // Combo boxes start on item 1; other controls report -1.
    c.itemIndex = spec.kind == ControlKind::ComboBox ? 1 : -1;
  }
  Note("window created: " + std::string(installer::FormName(form)));
}

// Sets the visible flag directly rather than through Show, so a page adds nothing to formsShown_
// and fires no FormShown event.
void SimPlatform::CreatePage(FormId page, const ControlId& container) {
  CreateForm(page);
  forms_[page].visible = true;  // shown inside its container, which is itself hidden
  Note("page " + std::string(installer::FormName(page)) + " placed in " + Key(container));
}

bool SimPlatform::FormVisible(FormId form) const {
  auto it = forms_.find(form);
  return it != forms_.end() && it->second.visible;
}

// Counts every call, even for a window already visible. The logo form also records the current
// time.
void SimPlatform::Show(FormId form) {
  forms_[form].visible = true;
  ++formsShown_;
  if (form == FormId::LogoForm) logoShownAt_ = now_;
  Note("window shown: " + std::string(installer::FormName(form)) + " \"" + FormCaption(form) + "\"");
  if (events_ != nullptr) events_->FormShown(form);
}

// Pushes before Show so that TakesInput already treats this form as modal while RunLoop runs. The
// form is hidden without a transcript line once the loop returns.
void SimPlatform::ShowModal(FormId form) {
  modalStack_.push_back(form);
  Show(form);
  RunLoop();
  modalStack_.pop_back();
  forms_[form].visible = false;
}

// With no modal window, every form takes input. Otherwise only the topmost modal form does, plus
// the pages when the logo form is the modal one.
bool SimPlatform::TakesInput(FormId form) const {
  if (modalStack_.empty()) return true;
  const FormId modal = modalStack_.back();
  // The pages live inside the wizard window.
  const bool isPage = form != FormId::LanguageForm && form != FormId::LogoForm;
  return form == modal || (modal == FormId::LogoForm && isPage);
}

// Writes a transcript line only when the form was visible; the flag is cleared either way, adding
// an entry for an unknown form.
void SimPlatform::Hide(FormId form) {
  if (FormVisible(form)) Note("window hidden: " + std::string(installer::FormName(form)));
  forms_[form].visible = false;
}

void SimPlatform::SetTop(FormId form, int top) { forms_[form].top = top; }

void SimPlatform::SetCaption(FormId form, std::string_view caption) {
  forms_[form].caption = caption;
}

std::string SimPlatform::FormCaption(FormId form) const {
  auto it = forms_.find(form);
  return it == forms_.end() ? std::string() : it->second.caption;
}

void SimPlatform::SetText(const ControlId& control, std::string_view text) {
  StateOf(control).text = text;
}

void SimPlatform::SetFont(const ControlId& /*control*/, const installer::FontSpec& /*font*/) {}

namespace {
// Any container other than the first three maps to the progress page.
FormId PageOfContainer(const ControlId& container) {
  if (container == installer::ctl::WelcomeContainer) return FormId::InstallationWelcomeForm;
  if (container == installer::ctl::LicenseContainer) return FormId::LicenseForm;
  if (container == installer::ctl::FolderContainer) return FormId::FolderForm;
  return FormId::ProgressForm;
}
}  // namespace

// Notes only on a change from hidden to visible. A page container logs its page's visible texts,
// and ProgressComplete logs its own text. The welcome page's time is kept only from its first
// showing.
void SimPlatform::SetVisible(const ControlId& control, bool visible) {
  ControlState& c = StateOf(control);
  const bool was = c.visible;
  c.visible = visible;
  const installer::ControlSpec* spec = installer::FindControlSpec(control);
  if (spec != nullptr && spec->kind == ControlKind::PageContainer && visible && !was) {
    const FormId page = PageOfContainer(control);
    if (page == FormId::InstallationWelcomeForm && welcomeShownAt_ == 0) welcomeShownAt_ = now_;
    NotePageShown(page);
  } else if (visible && !was && control == installer::ctl::ProgressComplete) {
    Note("shown: " + Key(control) + " \"" + c.text + "\"");
  }
}

bool SimPlatform::ControlVisible(const ControlId& control) const {
  const ControlState* c = FindState(control);
  return c != nullptr && c->visible;
}

bool SimPlatform::ControlEnabled(const ControlId& control) const {
  const ControlState* c = FindState(control);
  return c != nullptr && c->enabled;
}

std::string SimPlatform::ControlText(const ControlId& control) const {
  const ControlState* c = FindState(control);
  return c == nullptr ? std::string() : c->text;
}

bool SimPlatform::PageShown(FormId page) const {
  // Any page other than the first three is checked through the progress container.
  const ControlId container = page == FormId::InstallationWelcomeForm ? installer::ctl::WelcomeContainer
                              : page == FormId::LicenseForm           ? installer::ctl::LicenseContainer
                              : page == FormId::FolderForm            ? installer::ctl::FolderContainer
                                                                      : installer::ctl::ProgressContainer;
  // A page counts as shown only when the logo window, the page form and its container are all
  // visible.
  return FormVisible(FormId::LogoForm) && FormVisible(page) && ControlVisible(container);
}

bool SimPlatform::Clickable(const ControlId& control) const {
  // The language and logo windows are judged by their own visibility; every other form is treated
  // as a page inside the logo window.
  const bool windowShown = control.form == FormId::LanguageForm || control.form == FormId::LogoForm
                               ? FormVisible(control.form)
                               : PageShown(control.form);
  return windowShown && TakesInput(control.form) && ControlVisible(control) &&
         ControlEnabled(control) && FindState(control) != nullptr;
}

// Lists visible text-bearing controls with non-empty text, one indented line each, marking check
// boxes [x] or [ ] and disabled buttons.
void SimPlatform::NotePageShown(FormId page) {
  std::string line = "page shown: " + std::string(installer::FormName(page));
  for (const installer::ControlSpec& spec : installer::ControlSpecsOf(page)) {
    const bool texty = spec.kind == ControlKind::Label || spec.kind == ControlKind::Button ||
                       spec.kind == ControlKind::CheckBox || spec.kind == ControlKind::GroupBox ||
                       spec.kind == ControlKind::Edit;
    const ControlState* c = FindState(spec.id);
    if (!texty || c == nullptr || !c->visible || c->text.empty()) continue;
    line += "\n    " + std::string(spec.id.name) + ": \"" + c->text + "\"";
    if (spec.kind == ControlKind::CheckBox) line += c->checked ? " [x]" : " [ ]";
    if (spec.kind == ControlKind::Button && !c->enabled) line += " (disabled)";
  }
  Note(line);
}

void SimPlatform::SetEnabled(const ControlId& control, bool enabled) {
  ControlState& c = StateOf(control);
  // Only enabling is logged; disabling is silent.
  if (enabled && !c.enabled) Note("enabled: " + Key(control) + " \"" + c.text + "\"");
  c.enabled = enabled;
}

void SimPlatform::SetFocus(const ControlId& /*control*/) {}

void SimPlatform::SetChecked(const ControlId& control, bool checked) {
  StateOf(control).checked = checked;
}

bool SimPlatform::Checked(const ControlId& control) const {
  const ControlState* c = FindState(control);
  return c != nullptr && c->checked;
}

// No range check; any index is stored.
void SimPlatform::SetItemIndex(const ControlId& control, int index) {
  StateOf(control).itemIndex = index;
}

int SimPlatform::ItemIndex(const ControlId& control) const {
  const ControlState* c = FindState(control);
  // -1 for a control that has never been given state.
  return c == nullptr ? -1 : c->itemIndex;
}

void SimPlatform::Repaint(const ControlId& /*control*/) {}

void SimPlatform::SetSkin(const ControlId& /*control*/, installer::Skin /*skin*/) {}

// The view is ignored, because one buffer serves every rich-text control.
void SimPlatform::ClearRichText(const ControlId& /*view*/) { richText_.clear(); }

void SimPlatform::LoadRichText(const ControlId& /*view*/, const std::vector<std::uint8_t>& rtf) {
  richText_.assign(rtf.begin(), rtf.end());
  ++richTextLoads_;
  Note("licence loaded: " + std::to_string(rtf.size()) + " bytes of rich text");
}

// Clamps into 0..100 and records a value only when it differs from the last one. Example: 40, 40,
// 120 records 40, then 100.
void SimPlatform::SetGaugeValue(const ControlId& /*gauge*/, int value) {
  value = std::clamp(value, 0, 100);
  if (gaugeValues_.empty() || gaugeValues_.back() != value) {
    gaugeValues_.push_back(value);
    Note("gauge: " + std::to_string(value) + "%");
  }
}

// ---- dialogs ----

void SimPlatform::ShowError(std::string_view text) {
  boxes_.push_back("error: " + std::string(text));
  // Consumes a queued Answer whatever its text, but only when it is next. Other kinds of action
  // stay queued.
  if (!actions_.empty() && actions_.front().kind == UserAction::Kind::Answer) actions_.pop_front();
  Note("box Error [OK]: \"" + std::string(text) + "\" -> OK");
}

void SimPlatform::ShowInformation(std::string_view text) {
  boxes_.push_back("information: " + std::string(text));
  if (!actions_.empty() && actions_.front().kind == UserAction::Kind::Answer) actions_.pop_front();
  Note("box Setup [OK]: \"" + std::string(text) + "\" -> OK");
}

// Only the exact text "yes" answers Yes; any other queued answer means No. With no Answer next,
// defaultConfirm_ decides.
bool SimPlatform::Confirm(std::string_view text) {
  boxes_.push_back("confirm: " + std::string(text));
  bool yes = defaultConfirm_;
  if (!actions_.empty() && actions_.front().kind == UserAction::Kind::Answer) {
    yes = actions_.front().text == "yes";
    actions_.pop_front();
  }
  Note("box Confirm [Yes/No]: \"" + std::string(text) + "\" -> " + (yes ? "Yes" : "No"));
  return yes;
}

bool SimPlatform::RetryCancel(std::string_view text) {
  boxes_.push_back("retry: " + std::string(text));
  bool retry = false;  // a simulated drive does not come back by itself
  if (!actions_.empty() && actions_.front().kind == UserAction::Kind::Answer) {
    // Only the exact text "retry" retries.
    retry = actions_.front().text == "retry";
    actions_.pop_front();
  }
  Note("box Retry/Cancel: \"" + std::string(text) + "\" -> " + (retry ? "Retry" : "Cancel"));
  return retry;
}

// Uses the front action only when it is a Browse; its cancel flag gives nullopt. Any other front
// action stays queued, and the dialog counts as cancelled. The prompt and initial folder are kept
// for later checks.
std::optional<std::string> SimPlatform::BrowseForFolder(FormId /*owner*/, std::string_view prompt,
                                                        std::string_view initial) {
  lastBrowsePrompt_ = prompt;
  lastBrowseInitial_ = initial;
  std::optional<std::string> result;
  if (!actions_.empty() && actions_.front().kind == UserAction::Kind::Browse) {
    if (!actions_.front().cancel) result = actions_.front().text;
    actions_.pop_front();
  }
  Note("browse for folder, prompt \"" + lastBrowsePrompt_ + "\" -> " +
       (result ? "\"" + *result + "\"" : std::string("cancelled")));
  return result;
}

}  // namespace nq::installer::sim
