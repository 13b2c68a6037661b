// The layout's density scaling and the keyboard's forward and Cancel buttons of each window.
#include <gtest/gtest.h>

#include "installer/form_layout.h"

namespace nq::installer {
namespace {

TEST(FormLayout, ScalingByDensityRoundsToTheNearestPixel) {
  struct Case {
    int value, dpi, scaled;
  };
  for (const Case& c : {Case{666, 96, 666}, Case{666, 144, 999}, Case{444, 192, 888},
                        Case{13, 144, 20} /* 19.5 */, Case{1, 144, 2}, Case{21, 120, 26} /* 26.25 */,
                        Case{-5, 144, -8} /* -7.5 */, Case{0, 192, 0}, Case{35, 168, 61}})
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
  // Scaled by edges: the Back, Install and Cancel buttons keep their gaps and never overlap,
  // and every control of every window stays inside its window at the usual densities.
  for (int dpi : {96, 120, 144, 168, 192, 288}) {
    const Rect a = ScaleForDpi(Rect{158, 332, 145, 35}, dpi);
    const Rect b = ScaleForDpi(Rect{303, 332, 9, 35}, dpi);  // the gap up to Install at 312
    EXPECT_EQ(a.left + a.width, b.left) << dpi;
    for (const FormSpec& form : FormSpecs())
      for (const ControlSpec& c : ControlSpecsOf(form.id)) {
        if (!c.parent.empty()) continue;
        const Rect r = ScaleForDpi(c.bounds, dpi);
        EXPECT_LE(r.left + r.width, ScaleForDpi(form.clientWidth, dpi)) << c.id.name;
        EXPECT_LE(r.top + r.height, ScaleForDpi(form.clientHeight, dpi)) << c.id.name;
      }
  }
}

TEST(FormLayout, EveryWindowHasOneForwardButtonAndTheCancelItShows) {
  struct Expect {
    FormId form;
    std::string_view forward, cancel;  // captions as designed; "" = none
  };
  for (const Expect& e : {Expect{FormId::LanguageForm, "ОК", "Cancel"},
                          Expect{FormId::InstallationWelcomeForm, "Далее ", "Отмена"},
                          Expect{FormId::LicenseForm, "Принимаю", "Отмена"},
                          Expect{FormId::FolderForm, "Установить", "Отмена"},
                          Expect{FormId::ProgressForm, "Закрыть", ""}}) {
    int forwards = 0, cancels = 0;
    for (const ControlSpec& c : ControlSpecsOf(e.form)) {
      if (c.isDefault) {
        ++forwards;
        EXPECT_EQ(c.kind, ControlKind::Button);
        EXPECT_EQ(c.text, e.forward);
      }
      if (c.isCancel) {
        ++cancels;
        EXPECT_EQ(c.text, e.cancel);
      }
    }
    EXPECT_EQ(forwards, 1) << FormName(e.form);
    EXPECT_EQ(cancels, e.cancel.empty() ? 0 : 1) << FormName(e.form);
  }
}

}  // namespace
}  // namespace nq::installer
