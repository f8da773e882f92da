#pragma once

// Image files for tests: JPEG at quality 100 without chroma subsampling (so that solid 8 x 8
// blocks come back within a step or two of their samples), PNG through libpng's simple API,
// and a four-colour picture of solid blocks that both carry.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace testing_images {

enum class Scan { Baseline, Progressive };

// `samples` holds width * height * components bytes in `space`, rows top to bottom.
inline std::vector<std::uint8_t> write_jpeg(const std::vector<std::uint8_t>& samples,
                                            std::uint32_t width, std::uint32_t height, int components,
                                            J_COLOR_SPACE space, Scan scan = Scan::Baseline) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  unsigned char* out = nullptr;
  unsigned long size = 0;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = space;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  for (int c = 0; c < info.num_components; ++c)
    info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (scan == Scan::Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    auto row =
        const_cast<JSAMPROW>(samples.data() + std::size_t(info.next_scanline) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> file(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return file;
}

// RGBA, rows top to bottom.
inline std::vector<std::uint8_t> write_png(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                           std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> file(size);
  if (!png_image_write_to_memory(&image, file.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
  file.resize(size);
  return file;
}

// A 2 x 2 picture of opaque colours (red, green / blue, white), each pixel drawn as a solid
// block of kBlock x kBlock.
inline constexpr std::uint32_t kBlock = 8;
inline constexpr std::uint8_t kColours[4][3] = {{220, 20, 30},
                                                {20, 200, 40},
                                                {30, 40, 210},
                                                {250, 250, 250}};

// The colour the picture has at (x, y) when each of its pixels is `block` wide.
inline const std::uint8_t* colour_at(std::uint32_t x, std::uint32_t y, std::uint32_t block = kBlock) {
  return kColours[(y / block) * 2 + x / block];
}

// The samples of the picture with `components` channels (3: RGB, 4: RGBA).
inline std::vector<std::uint8_t> block_samples(int components) {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < 2 * kBlock; ++y)
    for (std::uint32_t x = 0; x < 2 * kBlock; ++x)
      for (int c = 0; c < components; ++c) samples.push_back(c < 3 ? colour_at(x, y)[c] : 255);
  return samples;
}

inline std::vector<std::uint8_t> blocks_png() {
  return write_png(block_samples(4), 2 * kBlock, 2 * kBlock);
}
inline std::vector<std::uint8_t> blocks_jpeg() {
  return write_jpeg(block_samples(3), 2 * kBlock, 2 * kBlock, 3, JCS_RGB);
}

}  // namespace testing_images
