// make-pictures OUTDIR: draws the installer's and the sample product's pictures into OUTDIR
// (PNG files, the product icon as product.ico, and the two animation pictures also as BMP).
#include <cstdio>
#include <string>
#include <vector>

#include "artwork.h"
#include "ico_writer.h"
#include "png_writer.h"

using namespace nq::pictures;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-pictures OUTDIR\n");
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  bool ok = true;
  auto png = [&](const std::string& name, const Image& im) {
    ok = WriteFileBytes(dir + name, EncodePng(im)) && ok;
  };
  png("emblem.png", Emblem(55));
  png("flag_ru.png", RoundFlagRussia(20));
  png("flag_us.png", RoundFlagUnitedStates(20));
  for (int i = 0; i < 7; ++i) png("glyph" + std::to_string(i) + ".png", ButtonGlyph(i, 20));
  png("logo_back.png", LogoBackground());
  png("logo_front.png", LogoForeground());
  png("welcome_package.png", PackagePicture(128));
  png("welcome_arrow.png", ArrowPicture(64));
  png("welcome_computer.png", ComputerPicture(170));
  png("progress.png", ProgressPicture(160));
  ok = WriteFileBytes(dir + "product.ico", EncodeIco({Emblem(16), Emblem(32), Emblem(48)})) && ok;
  if (!ok) {
    std::fprintf(stderr, "make-pictures: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
