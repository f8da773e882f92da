#include "platform/image.h"

// Placeholder until the PNG decoder lands.
namespace platform {
Result<Image> Image::from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  if (std::uint64_t(width) * height * 4 != rgba.size())
    return fail("image data does not match its size");
  return Image(std::make_shared<const std::vector<std::uint8_t>>(rgba.begin(), rgba.end()), width,
               height);
}
Result<Image> Image::from_png(std::span<const std::uint8_t>) { return fail("not implemented"); }
}  // namespace platform
