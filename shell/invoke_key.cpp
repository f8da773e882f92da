/*
 * Draws random bytes and keeps their Z85 text, returning either step's error as a string.
 */
#include "shell/invoke_key.h"

#include <array>

#include "base/z85.h"

namespace shell {

base::Result<InvokeKey, std::string> InvokeKey::draw(const RandomSource& random) {
  std::array<std::uint8_t, kBytes> bytes{};
  if (auto filled = random(bytes); !filled.has_value())
    return base::Unexpected{std::move(filled).error()};
  // Z85 takes whole groups of 4 bytes: 16 / 4 * 5 = 20 characters.
  auto text = base::z85::encode(bytes);
  bytes.fill(0);
  if (!text.has_value()) return base::Unexpected{std::move(text).error().message};
  return InvokeKey(std::move(text).value());
}

}  // namespace shell
