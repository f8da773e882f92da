/*
 * Checks the tray and window icons down to single bytes and pixels. The tray icon is examined
 * twice: first as raw PNG bytes, cut into chunks by a small reader so that header fields can be
 * compared without a decoder, then decoded through platform::Image so that its pixels can be
 * counted and sampled. The window icon comes as plain RGBA bytes and is sampled directly by
 * brightness. The chunk list holds views into the PNG bytes, so those bytes must outlive it.
 */
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/image.h"

namespace {

// PNG stores integers most significant byte first, so the bytes 0, 0, 0, 54 give 54. The caller
// must make sure that at + 3 is inside the span.
std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t(bytes[at]) << 24) | (std::uint32_t(bytes[at + 1]) << 16) |
         (std::uint32_t(bytes[at + 2]) << 8) | std::uint32_t(bytes[at + 3]);
}

struct Chunk {
  std::string type;
  std::span<const std::uint8_t> data;
};

std::vector<Chunk> read_chunks(std::span<const std::uint8_t> png) {
  std::vector<Chunk> chunks;
  // The first chunk follows the 8-byte PNG signature, which is stepped over without being
  // compared.
  std::size_t at = 8;
  // Besides its data a chunk takes 12 bytes: 4 of length, 4 of type, 4 of checksum. An IHDR with
  // 13 data bytes starts at 8 and so moves the position on to 33.
  while (at + 12 <= png.size()) {
    std::uint32_t length = read_u32(png, at);
    // A chunk that claims more data than is left ends the walk; the chunks before it are still
    // returned.
    if (at + 12 + length > png.size()) break;
    chunks.push_back(
        {std::string(png.begin() + at + 4, png.begin() + at + 8), png.subspan(at + 8, length)});
    at += 12 + length;
  }
  return chunks;
}

// Returns the first match, or null if there is none. The pointer goes into the vector, so it holds
// only while the vector lives unchanged.
const Chunk* find_chunk(const std::vector<Chunk>& chunks, std::string_view type) {
  for (const Chunk& c : chunks)
    if (c.type == type) return &c;
  return nullptr;
}

TEST(TrayIcon, HeaderAndResolution) {
  auto png = resources::tray_icon_png();
  auto chunks = read_chunks(png);
  ASSERT_FALSE(chunks.empty());
  ASSERT_EQ(chunks.front().type, "IHDR");
  EXPECT_EQ(chunks.back().type, "IEND");
  const Chunk& ihdr = chunks.front();
  ASSERT_EQ(ihdr.data.size(), 13u);
  EXPECT_EQ(read_u32(ihdr.data, 0), 54u);
  EXPECT_EQ(read_u32(ihdr.data, 4), 36u);
  EXPECT_EQ(ihdr.data[8], 8) << "bit depth";
  EXPECT_EQ(ihdr.data[9], 6) << "colour type RGBA";
  EXPECT_EQ(ihdr.data[12], 0) << "not interlaced";
  const Chunk* phys = find_chunk(chunks, "pHYs");
  ASSERT_NE(phys, nullptr);
  ASSERT_EQ(phys->data.size(), 9u);
  // 5669 pixels per metre times 0.0254 is about 144 per inch, twice 72, so the 54 by 36 pixels
  // cover 27 by 18 points.
  EXPECT_EQ(read_u32(phys->data, 0), 5669u);
  EXPECT_EQ(read_u32(phys->data, 4), 5669u);
  EXPECT_EQ(phys->data[8], 1) << "unit: metre";
  // Small enough for a menu-bar icon of this size.
  EXPECT_LT(png.size(), 2048u);
}

TEST(TrayIcon, TemplateImageBlackEmblemOnTransparent) {
  auto image = platform::Image::from_png(resources::tray_icon_png());
  ASSERT_TRUE(image.has_value()) << image.error().message;
  ASSERT_EQ(image->width(), resources::kTrayIconWidth);
  ASSERT_EQ(image->height(), resources::kTrayIconHeight);
  auto rgba = image->rgba();
  std::size_t opaque = 0, transparent = 0;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // Only alpha carries the shape: every colour is black.
    ASSERT_EQ(rgba[i], 0) << "pixel " << i / 4;
    ASSERT_EQ(rgba[i + 1], 0) << "pixel " << i / 4;
    ASSERT_EQ(rgba[i + 2], 0) << "pixel " << i / 4;
    // A partly transparent edge pixel counts in neither total, so the two need not add up to the
    // number of pixels.
    opaque += rgba[i + 3] == 255;
    transparent += rgba[i + 3] == 0;
  }
  EXPECT_GT(opaque, 200u) << "an emblem is drawn";
  EXPECT_GT(transparent, 500u) << "on a transparent background";
  auto alpha_at = [&](std::uint32_t x, std::uint32_t y) {
    return rgba[(y * image->width() + x) * 4 + 3];
  };
  // Corners are background; the centre (the pupil) is solid.
  EXPECT_EQ(alpha_at(0, 0), 0);
  EXPECT_EQ(alpha_at(53, 0), 0);
  EXPECT_EQ(alpha_at(0, 35), 0);
  EXPECT_EQ(alpha_at(53, 35), 0);
  EXPECT_EQ(alpha_at(27, 18), 255);
}

TEST(WindowIcon, OpaqueCharcoalSquareWithLightAlmondAndDarkCentre) {
  auto rgba = resources::window_icon_rgba();
  // 32 by 32 pixels of 4 bytes each make 4096; the sampling below relies on that row length.
  ASSERT_EQ(rgba.size(), 4096u);
  for (std::size_t i = 3; i < rgba.size(); i += 4) ASSERT_EQ(rgba[i], 255) << "pixel " << i / 4;
  auto luma = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = rgba.data() + (y * 32 + x) * 4;
    // The weights add up to 1000, so the result stays between 0 for black and 255 for white.
    return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000;
  };
  // Charcoal around the emblem, above and below the almond and in the corners.
  for (auto [x, y] :
       {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}, {16u, 2u}, {16u, 29u}, {1u, 16u}})
    EXPECT_LT(luma(x, y), 0x40) << x << "," << y;
  // The almond is light grey towards its tips, dark at its centre.
  EXPECT_GT(luma(6, 16), 0xB0);
  EXPECT_GT(luma(25, 16), 0xB0);
  EXPECT_LT(luma(16, 16), 0x30);
  // Grey, not coloured.
  const std::uint8_t* tip = rgba.data() + (16 * 32 + 6) * 4;
  EXPECT_LT(std::max({tip[0], tip[1], tip[2]}) - std::min({tip[0], tip[1], tip[2]}), 16);
}

}  // namespace
