#include "platform/image.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Images larger than this are refused before any pixel memory is taken, so a forged header
// cannot make the decoder ask for gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 26;  // 256 MiB of RGBA
constexpr std::uint32_t kMaxSide = 1u << 16;

// Everything the decode step changes lives here, outside the frame that calls setjmp, so
// its values are well defined after libpng jumps back on an error.
struct PngReader {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  char message[200] = "";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<png_bytep> rows;
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

// libpng would print warnings to standard error; the program writes nothing there.
void on_png_warning(png_structp, png_const_charp) {}

void read_input(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
  if (length > reader->input.size() - reader->offset) png_error(png, "truncated PNG data");
  std::memcpy(out, reader->input.data() + reader->offset, length);
  reader->offset += length;
}

// No object with a destructor is created in this frame: libpng leaves it by longjmp.
bool decode(png_structp png, png_infop info, PngReader& reader) {
  if (setjmp(png_jmpbuf(png))) return false;

  png_set_read_fn(png, &reader, read_input);
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);

  png_uint_32 width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
  if (std::uint64_t(width) * height > kMaxPixels) png_error(png, "image too large");

  // Every colour type and depth ends as 8-bit RGBA.
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  if (!(color_type & PNG_COLOR_MASK_ALPHA)) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t(width) * 4)
    png_error(png, "unexpected row layout after conversion");

  reader.width = width;
  reader.height = height;
  reader.pixels.resize(std::size_t(width) * height * 4);
  reader.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y)
    reader.rows[y] = reader.pixels.data() + std::size_t(y) * width * 4;
  png_read_image(png, reader.rows.data());
  // Reads up to IEND, so a file cut after its pixel data is still refused.
  png_read_end(png, nullptr);
  return true;
}

}  // namespace

Result<Image> Image::from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  if (std::uint64_t(width) * height * 4 != rgba.size())
    return fail("image data does not match its size");
  return Image(std::make_shared<const std::vector<std::uint8_t>>(rgba.begin(), rgba.end()), width,
               height);
}

Result<Image> Image::from_png(std::span<const std::uint8_t> png_bytes) {
  if (png_bytes.size() < 8 || png_sig_cmp(png_bytes.data(), 0, 8) != 0)
    return fail("not a PNG image");
  PngReader reader;
  reader.input = png_bytes;
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_png_error, on_png_warning);
  if (!png) return fail("cannot start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("cannot start the PNG decoder");
  }
  bool ok = decode(png, info, reader);
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) return fail(std::string("invalid PNG image: ") + reader.message);
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(reader.pixels));
  return Image(std::move(pixels), reader.width, reader.height);
}

}  // namespace platform
