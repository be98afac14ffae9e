/*
 * Scales a size in 96-per-inch logical pixels to a monitor's dots per inch, rounding to whole
 * pixels.
 */
#include "frame_size.h"

namespace shell {

namespace {

constexpr long long logical_dpi = 96;

int scaled(int pixels, unsigned dpi) {
  long long product = static_cast<long long>(pixels) * dpi;
  // Adding half of 96 before dividing rounds to the nearest pixel: 100 at 144 dpi gives (14400 +
  // 48) / 96 = 150.
  return static_cast<int>((product + logical_dpi / 2) / logical_dpi);
}

}  // namespace

PixelSize physical_size(PixelSize logical, unsigned dpi) {
  // Zero dpi counts as 96, so the size comes back unchanged.
  if (dpi == 0) dpi = static_cast<unsigned>(logical_dpi);
  return {scaled(logical.width, dpi), scaled(logical.height, dpi)};
}

}  // namespace shell
