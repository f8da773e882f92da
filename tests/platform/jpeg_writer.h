#pragma once

// Writes JPEG files for tests: quality 100, no chroma subsampling, so that solid 8 x 8 blocks
// come back within a step or two of their samples.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace testing_images {

enum class Scan { Baseline, Progressive };

// `samples` holds width * height * components bytes in `space`, rows top to bottom.
inline std::vector<std::uint8_t> write_jpeg(const std::vector<std::uint8_t>& samples, std::uint32_t width,
                                            std::uint32_t height, int components, J_COLOR_SPACE space,
                                            Scan scan = Scan::Baseline) {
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
  for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
  if (scan == Scan::Progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < height) {
    auto row = const_cast<JSAMPROW>(samples.data() + std::size_t(info.next_scanline) * width * components);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<std::uint8_t> file(out, out + size);
  jpeg_destroy_compress(&info);
  std::free(out);
  return file;
}

}  // namespace testing_images
