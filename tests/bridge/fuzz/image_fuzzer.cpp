// A page's encoded image on untrusted bytes, through the image module's own decoding: no
// crash or leak, no picture past the pixel bound, and whatever the header reader finds is
// what the decoder finds.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/invocation.h"
#include "bridge/modules/image_module.h"
#include "platform/image.h"
#include "tests/base/fuzz/fuzz_check.h"

using base::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> bytes(data, data + size);
  // The decoder is called directly and not through dispatch, so the responder drops any reply and
  // the outcome is read from the return value.
  bridge::Invocation invocation(bridge::Responder([](bridge::Reply) {}));
  invocation.identifier = "plugin:image|from_bytes";
  invocation.command = "from_bytes";
  invocation.payload = bridge::Bytes(bytes);
  auto image = bridge::modules::ImageModule::decode_from_bytes(invocation);
  auto header = platform::Image::read_size(bytes);

  // Width times height is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and seem to
  // be within the bound. The last argument is built whether or not the check holds, so it asks
  // has_value() before it reads error().
  if (header.has_value() &&
      std::uint64_t(header.value().width) * header.value().height > bridge::modules::kMaxImagePixels)
    check(!image.has_value() && image.error().find(" pixels an image may have") != std::string::npos,
          "a header past the pixel bound is refused from the header",
          image.has_value() ? "" : image.error());
  if (!image.has_value()) {
    check(!image.error().empty(), "a refusal says why");
    return 0;
  }
  const platform::Image& made = image.value();
  check(made.width() > 0 && made.height() > 0, "a decoded picture has pixels");
  check(std::uint64_t(made.width()) * made.height() <= bridge::modules::kMaxImagePixels,
        "no picture past the pixel bound");
  check(made.rgba().size() == std::size_t(made.width()) * made.height() * 4, "four bytes a pixel");
  // Has to stay ahead of the next check, which reads header.value(). It also catches a decoder
  // that accepts bytes the header reader does not.
  check(header.has_value(), "whatever decodes has a header the reader finds");
  check(header.value().width == made.width() && header.value().height == made.height(),
        "the header's size is the picture's");
  return 0;
}
