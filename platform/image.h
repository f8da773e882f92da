#pragma once

// Decoded images: 8-bit RGBA, rows top to bottom, no padding.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/types.h"

namespace platform {

class Image {
 public:
  // The largest decoded image (in pixels) and image file that are taken at all.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;  // 256 MiB of RGBA
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t(64) << 20;

  // Copies `rgba`, which must hold width * height * 4 bytes.
  static Result<Image> from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                 std::uint32_t height);
  // Decodes a PNG of any colour type and bit depth to 8-bit RGBA.
  // Each decoder refuses, from the header and before taking pixel memory, an image of more
  // than `max_pixels` (at most kMaxPixels) pixels.
  static Result<Image> from_png(std::span<const std::uint8_t> png,
                                std::uint64_t max_pixels = kMaxPixels);
  // Decodes a baseline or progressive JPEG (greyscale, YCbCr, RGB or CMYK) to 8-bit RGBA.
  // Data the decoder would only warn about (a cut-off file, a corrupt segment) is an error:
  // libjpeg's answer to it is grey filler, which must not pass for the picture.
  static Result<Image> from_jpeg(std::span<const std::uint8_t> jpeg,
                                 std::uint64_t max_pixels = kMaxPixels);
  // PNG or JPEG, told apart by their signatures.
  static Result<Image> from_encoded(std::span<const std::uint8_t> bytes,
                                    std::uint64_t max_pixels = kMaxPixels);
  // Reads an encoded image of at most kMaxFileBytes from a regular file and decodes it.
  // The error texts name the path and what is wrong with it, never the file's bytes.
  static Result<Image> from_file(const std::filesystem::path& path);
  // The reading half of from_file: the file's bytes, with its errors.
  static Result<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

  // The size a PNG (its IHDR) or JPEG (its first frame header) says it has, read without
  // decoding anything, so that what a picture would take can be refused before any pixel
  // memory is. Fails when the data is neither, or the header is cut short or unreadable;
  // the decoders then give the reason.
  struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };
  static Result<Size> read_size(std::span<const std::uint8_t> bytes);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  std::span<const std::uint8_t> rgba() const { return *m_rgba; }

  bool operator==(const Image& other) const {
    return m_width == other.m_width && m_height == other.m_height &&
           (m_rgba == other.m_rgba || *m_rgba == *other.m_rgba);
  }

 private:
  Image(std::shared_ptr<const std::vector<std::uint8_t>> rgba, std::uint32_t width, std::uint32_t height)
      : m_rgba(std::move(rgba)), m_width(width), m_height(height) {}

  // Shared: images are handed between the app, trays and windows without copying pixels.
  std::shared_ptr<const std::vector<std::uint8_t>> m_rgba;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
};

}  // namespace platform
