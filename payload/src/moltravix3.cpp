// Moltravix3.exe: the sample product's main program.
#include "product_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  const bool russian = moltravix::ProductLanguage() == 0;
  // The title is the same in both languages; only the body text changes. The exit code is
  // RunTextWindow's: 1 without a window, else 0.
  return moltravix::RunTextWindow(
      instance, L"NQ Moltravix 3",
      russian ? L"NQ Moltravix 3\n\nКоллекции молекулярных рисунков, спектров и лабораторных "
                L"заметок.\n\nКоманда Nequatra"
              : L"NQ Moltravix 3\n\nCollections of molecular drawings, spectra and laboratory "
                L"notes.\n\nThe Nequatra team");
}
