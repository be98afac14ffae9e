#pragma once
// The window's size in the pixels of the monitor it opens on: the configuration gives
// device-independent pixels (96 to the inch). Portable.

namespace shell {

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// `logical` at `dpi` dots per inch, rounded to the nearest pixel as the system rounds.
PixelSize physical_size(PixelSize logical, unsigned dpi);

}  // namespace shell
