#pragma once

// The run's invoke key: the secret that every bridge call must carry, drawn once when the
// application is created and the same for every page load of the run. Never written out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/result.h"

namespace shell {

using RandomSource = std::function<base::Result<void, std::string>(std::span<std::uint8_t>)>;

class InvokeKey {
 public:
  static constexpr std::size_t kBytes = 16;
  static constexpr std::size_t kLength = 20;  // Z85: 5 characters per 4 bytes

  // 16 bytes from `random`, Z85-encoded. Fails with the source's error text.
  static base::Result<InvokeKey, std::string> draw(const RandomSource& random);

  // What the bridge receives: 20 visible ASCII characters.
  const std::string& text() const { return m_text; }

 private:
  explicit InvokeKey(std::string text) : m_text(std::move(text)) {}
  std::string m_text;
};

}  // namespace shell
