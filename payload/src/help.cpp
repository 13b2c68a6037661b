// Help.exe: the sample product's help.
#include "product_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  // Only a Lang of 0 gives Russian; any other value, or the default 1, gives English.
  const bool russian = moltravix::ProductLanguage() == 0;
  // Returns 0 once the window is closed, or 1 if it could not be created.
  return moltravix::RunTextWindow(
      instance, russian ? L"Справка NQ Moltravix 3" : L"NQ Moltravix 3 Help",
      russian ? L"Запустите NQ Moltravix 3 из группы меню Пуск или с рабочего стола.\n\n"
                L"Удалить программу можно ярлыком «Uninstall» или в панели управления."
              : L"Start NQ Moltravix 3 from its Start menu group or from the desktop.\n\n"
                L"Remove the program with the Uninstall shortcut or from the Control Panel.");
}
