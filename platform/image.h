#pragma once

// Decoded images: 8-bit RGBA, rows top to bottom, no padding.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/types.h"

namespace platform {

class Image {
 public:
  // Copies `rgba`, which must hold width * height * 4 bytes.
  static Result<Image> from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height);
  // Decodes a PNG of any colour type and bit depth to 8-bit RGBA.
  static Result<Image> from_png(std::span<const std::uint8_t> png);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  std::span<const std::uint8_t> rgba() const { return *m_rgba; }

 private:
  Image(std::shared_ptr<const std::vector<std::uint8_t>> rgba, std::uint32_t width,
        std::uint32_t height)
      : m_rgba(std::move(rgba)), m_width(width), m_height(height) {}

  // Shared: images are handed between the app, trays and windows without copying pixels.
  std::shared_ptr<const std::vector<std::uint8_t>> m_rgba;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
};

}  // namespace platform
