// The wizard window: hosts the four pages, plays the opening animation (blend to the
// foreground picture, hold, blur back) and then shows the welcome page.
#pragma once

#include <string_view>

namespace nq::installer {

class Installer;

class TLogoForm {
 public:
  explicit TLogoForm(Installer& installer) : installer_(installer) {}

  void FormCreate();  // creates the four pages inside their containers
  void FormShow();
  void Timer1Timer();
  void Timer2Timer();
  void Transition1AfterTransition();
  void Transition2AfterTransition();
  void FormCloseCommand();  // close box, system menu Close, Alt+F4: asks first
  void FormClose();

  void TimerTick(std::string_view timer);
  void TransitionFinished(std::string_view transition);

 private:
  Installer& installer_;
};

}  // namespace nq::installer
