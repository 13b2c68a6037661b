// Windows icon files (.ico) with 32-bit BGRA device-independent bitmaps, one per size.
#pragma once

#include <cstdint>
#include <vector>

#include "png_writer.h"

namespace nq::pictures {

std::vector<std::uint8_t> EncodeIco(const std::vector<Image>& sizes);

// A 24-bit Windows bitmap file (.bmp) of an image, alpha dropped.
std::vector<std::uint8_t> EncodeBmp(const Image& image);

}  // namespace nq::pictures
