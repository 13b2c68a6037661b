// The installer's own artwork, drawn from simple shapes.
#pragma once

#include "png_writer.h"

namespace nq::pictures {

void DrawEmblem(Image& image, double x, double y, double size);

Image Emblem(int size);
Image RoundFlagRussia(int size);
Image RoundFlagUnitedStates(int size);
Image ButtonGlyph(int index, int size);  // 0 OK .. 6 Exit
Image LogoBackground();                  // 662 x 441, opaque
Image LogoForeground();                  // 662 x 441, opaque
Image PackagePicture(int size);
Image ArrowPicture(int size);
Image ComputerPicture(int size);
Image ProgressPicture(int size);

}  // namespace nq::pictures
