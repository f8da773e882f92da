#include "platform/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 7;  // odd sizes exercise bit packing and every Adam7 pass
constexpr std::uint32_t kHeight = 5;

struct Format {
  const char* name;
  int color_type;
  int bit_depth;
  int interlace;
  bool transparency_chunk;
};

int channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
  }
}

int palette_size(const Format& f) { return std::min(1 << f.bit_depth, 200); }

// The stored sample of channel c at (x, y), at the format's bit depth. 16-bit samples are
// 8-bit values times 257 so that their 8-bit reduction is exact.
std::uint32_t sample(const Format& f, std::uint32_t x, std::uint32_t y, int c) {
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) return (x + 3 * y) % palette_size(f);
  std::uint32_t v8 = (x * 37 + y * 101 + c * 53) % 256;
  if (f.bit_depth == 16) return v8 * 257;
  if (f.bit_depth == 8) return v8;
  return (x * 3 + y * 5 + c) % (1u << f.bit_depth);
}

std::uint8_t to_8bit(const Format& f, std::uint32_t v) {
  if (f.bit_depth == 16) return static_cast<std::uint8_t>(v / 257);
  return static_cast<std::uint8_t>(v * 255 / ((1u << f.bit_depth) - 1));
}

png_color palette_entry(int i) {
  return png_color{static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 5 % 256),
                   static_cast<png_byte>(i * 3)};
}
// Only the first half of the palette has alpha entries; the rest is opaque.
std::vector<png_byte> palette_alpha(const Format& f) {
  std::vector<png_byte> alpha(std::max(1, palette_size(f) / 2));
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<png_byte>(i * 29 % 256);
  return alpha;
}

// What the decoder must give for the pixel at (x, y).
std::array<std::uint8_t, 4> expected_pixel(const Format& f, std::uint32_t x, std::uint32_t y) {
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
    int i = static_cast<int>(sample(f, x, y, 0));
    png_color c = palette_entry(i);
    std::uint8_t alpha = 255;
    if (f.transparency_chunk) {
      auto entries = palette_alpha(f);
      if (static_cast<std::size_t>(i) < entries.size()) alpha = entries[i];
    }
    return {c.red, c.green, c.blue, alpha};
  }
  int n = channels(f.color_type);
  bool has_alpha = f.color_type & PNG_COLOR_MASK_ALPHA;
  bool color = f.color_type & PNG_COLOR_MASK_COLOR;
  std::array<std::uint8_t, 4> out{};
  if (color) {
    for (int c = 0; c < 3; ++c) out[c] = to_8bit(f, sample(f, x, y, c));
  } else {
    out[0] = out[1] = out[2] = to_8bit(f, sample(f, x, y, 0));
  }
  out[3] = has_alpha ? to_8bit(f, sample(f, x, y, n - 1)) : 255;
  if (f.transparency_chunk) {
    // The transparent colour is the one of pixel (0, 0).
    bool same = true;
    for (int c = 0; c < n; ++c) same = same && sample(f, x, y, c) == sample(f, 0, 0, c);
    if (same) out[3] = 0;
  }
  return out;
}

struct Writer {
  Bytes out;
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<Writer*>(png_get_io_ptr(png));
  w->out.insert(w->out.end(), data, data + length);
}
void flush(png_structp) {}

// The frame that calls setjmp holds no object with a destructor.
bool write_png(png_structp png, png_infop info, const Format& f, std::vector<Bytes>& rows,
               std::vector<png_bytep>& row_pointers, Writer& writer) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &writer, write_bytes, flush);
  png_set_IHDR(png, info, kWidth, kHeight, f.bit_depth, f.color_type, f.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  static std::vector<png_color> palette;
  static std::vector<png_byte> alpha;
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
    palette.clear();
    for (int i = 0; i < palette_size(f); ++i) palette.push_back(palette_entry(i));
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (f.transparency_chunk) {
      alpha = palette_alpha(f);
      png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    }
  } else if (f.transparency_chunk) {
    png_color_16 colour{};
    colour.gray = static_cast<png_uint_16>(sample(f, 0, 0, 0));
    colour.red = static_cast<png_uint_16>(sample(f, 0, 0, 0));
    colour.green = static_cast<png_uint_16>(sample(f, 0, 0, 1));
    colour.blue = static_cast<png_uint_16>(sample(f, 0, 0, 2));
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  png_write_info(png, info);
  for (std::size_t y = 0; y < rows.size(); ++y) row_pointers[y] = rows[y].data();
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  return true;
}

Bytes encode(const Format& f) {
  int n = channels(f.color_type);
  std::vector<Bytes> rows(kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    Bytes& row = rows[y];
    std::size_t bits = std::size_t(kWidth) * n * f.bit_depth;
    row.assign((bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < n; ++c) {
        std::uint32_t v = sample(f, x, y, c);
        if (f.bit_depth == 16) {
          row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else {
          // Samples below 8 bits are packed from the most significant bit.
          int shift = 8 - f.bit_depth - static_cast<int>(bit % 8);
          row[bit / 8] |= static_cast<std::uint8_t>(v << shift);
        }
        bit += f.bit_depth;
      }
    }
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> row_pointers(kHeight);
  Writer writer;
  bool ok = write_png(png, info, f, rows, row_pointers, writer);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok) << f.name;
  return writer.out;
}

const Format kFormats[] = {
    {"Gray1", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_NONE, false},
    {"Gray2", PNG_COLOR_TYPE_GRAY, 2, PNG_INTERLACE_NONE, false},
    {"Gray4", PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, false},
    {"Gray8", PNG_COLOR_TYPE_GRAY, 8, PNG_INTERLACE_NONE, false},
    {"Gray16", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, false},
    {"Gray4Transparent", PNG_COLOR_TYPE_GRAY, 4, PNG_INTERLACE_NONE, true},
    {"Gray16Transparent", PNG_COLOR_TYPE_GRAY, 16, PNG_INTERLACE_NONE, true},
    {"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, PNG_INTERLACE_NONE, false},
    {"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, PNG_INTERLACE_NONE, false},
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_NONE, false},
    {"Rgb8Transparent", PNG_COLOR_TYPE_RGB, 8, PNG_INTERLACE_NONE, true},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE, false},
    {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, PNG_INTERLACE_NONE, false},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, false},
    {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_NONE, false},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, false},
    {"Palette8Transparent", PNG_COLOR_TYPE_PALETTE, 8, PNG_INTERLACE_NONE, true},
    {"Palette2Transparent", PNG_COLOR_TYPE_PALETTE, 2, PNG_INTERLACE_NONE, true},
    {"Gray1Interlaced", PNG_COLOR_TYPE_GRAY, 1, PNG_INTERLACE_ADAM7, false},
    {"Rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_ADAM7, false},
    {"Rgb16Interlaced", PNG_COLOR_TYPE_RGB, 16, PNG_INTERLACE_ADAM7, false},
    {"Palette4TransparentInterlaced", PNG_COLOR_TYPE_PALETTE, 4, PNG_INTERLACE_ADAM7, true},
};

class DecodePng : public testing::TestWithParam<Format> {};

TEST_P(DecodePng, EveryPixelAsEightBitRgba) {
  const Format& f = GetParam();
  Bytes file = encode(f);
  ASSERT_FALSE(file.empty());
  auto image = platform::Image::from_png(file);
  ASSERT_TRUE(image.has_value()) << image.error().message;
  ASSERT_EQ(image->width(), kWidth);
  ASSERT_EQ(image->height(), kHeight);
  ASSERT_EQ(image->rgba().size(), std::size_t(kWidth) * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      auto want = expected_pixel(f, x, y);
      const std::uint8_t* got = image->rgba().data() + (std::size_t(y) * kWidth + x) * 4;
      for (int c = 0; c < 4; ++c)
        ASSERT_EQ(got[c], want[c]) << "pixel (" << x << ", " << y << ") channel " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Image, DecodePng, testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A small valid file to break in different ways.
Bytes sample_file() { return encode({"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_INTERLACE_NONE, false}); }

struct ChunkSpan {
  std::string type;
  std::size_t begin;  // offset of the length field
  std::size_t end;    // one past the CRC
};

std::vector<ChunkSpan> chunks(const Bytes& file) {
  std::vector<ChunkSpan> out;
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    std::uint32_t length = (std::uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    out.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8), at, at + 12 + length});
    at += 12 + length;
  }
  return out;
}

void put_u32(Bytes& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Recomputes the CRC of the chunk at `chunk`, so that a change reaches the decoder's later
// checks instead of the CRC check.
void fix_crc(Bytes& file, const ChunkSpan& chunk) {
  uLong crc = crc32(0, file.data() + chunk.begin + 4, static_cast<uInt>(chunk.end - chunk.begin - 8));
  put_u32(file, chunk.end - 4, static_cast<std::uint32_t>(crc));
}

TEST(DecodePngRejects, EveryTruncation) {
  Bytes file = sample_file();
  ASSERT_TRUE(platform::Image::from_png(file).has_value());
  for (std::size_t n = 0; n < file.size(); ++n) {
    Bytes cut(file.begin(), file.begin() + n);
    auto image = platform::Image::from_png(cut);
    EXPECT_FALSE(image.has_value()) << "accepted the first " << n << " of " << file.size() << " bytes";
  }
}

TEST(DecodePngRejects, EveryFlippedByteOfCriticalChunks) {
  Bytes file = sample_file();
  for (std::size_t at = 0; at < file.size(); ++at) {
    Bytes broken = file;
    broken[at] ^= 0xFF;
    auto image = platform::Image::from_png(broken);
    // The signature, the IHDR, IDAT and IEND chunks are covered by the signature check and
    // CRCs; there are no other chunks in this file.
    EXPECT_FALSE(image.has_value()) << "accepted a flipped byte at " << at;
  }
}

struct HeaderCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bit_depth;
  std::uint8_t color_type;
  std::uint8_t interlace;
};

const HeaderCase kBadHeaders[] = {
    {"ZeroWidth", 0, kHeight, 8, 6, 0},
    {"ZeroHeight", kWidth, 0, 8, 6, 0},
    {"HugeWidth", 0x7FFFFFFF, kHeight, 8, 6, 0},
    {"TooManyPixels", 60000, 60000, 8, 6, 0},
    {"RgbaDepth4", kWidth, kHeight, 4, 6, 0},
    {"PaletteDepth16", kWidth, kHeight, 16, 3, 0},
    {"UnknownColourType", kWidth, kHeight, 8, 5, 0},
    {"UnknownInterlace", kWidth, kHeight, 8, 6, 2},
    {"DepthThree", kWidth, kHeight, 3, 0, 0},
    // Valid header, but the pixel data then holds too few rows.
    {"TallerThanData", kWidth, kHeight * 4, 8, 6, 0},
};

class DecodePngHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(DecodePngHeader, IsRejectedWithMessage) {
  const HeaderCase& c = GetParam();
  Bytes file = sample_file();
  auto list = chunks(file);
  ASSERT_EQ(list.front().type, "IHDR");
  std::size_t data = list.front().begin + 8;
  put_u32(file, data, c.width);
  put_u32(file, data + 4, c.height);
  file[data + 8] = c.bit_depth;
  file[data + 9] = c.color_type;
  file[data + 12] = c.interlace;
  fix_crc(file, list.front());
  auto image = platform::Image::from_png(file);
  ASSERT_FALSE(image.has_value());
  EXPECT_NE(image.error().message.find("invalid PNG"), std::string::npos) << image.error().message;
}

INSTANTIATE_TEST_SUITE_P(Image, DecodePngHeader, testing::ValuesIn(kBadHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePngRejects, CorruptCompressedDataWithValidCrc) {
  Bytes file = sample_file();
  auto list = chunks(file);
  const ChunkSpan* idat = nullptr;
  for (const auto& c : list)
    if (c.type == "IDAT") idat = &c;
  ASSERT_NE(idat, nullptr);
  // Break the zlib header (its check bits), then make the chunk's CRC agree.
  file[idat->begin + 9] ^= 0x01;
  fix_crc(file, *idat);
  EXPECT_FALSE(platform::Image::from_png(file).has_value());
}

TEST(DecodePngRejects, NotAPng) {
  for (std::string_view text : {"", "GIF89a", "\x89PNG\r\n\x1a", "\x89PNG\r\n\x1a\x0b"}) {
    Bytes bytes(text.begin(), text.end());
    auto image = platform::Image::from_png(bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(ImageFromRgba, SizeMustMatch) {
  Bytes pixels(2 * 3 * 4, 7);
  EXPECT_TRUE(platform::Image::from_rgba(pixels, 2, 3).has_value());
  EXPECT_FALSE(platform::Image::from_rgba(pixels, 3, 3).has_value());
  EXPECT_FALSE(platform::Image::from_rgba(pixels, 0xFFFFFFFF, 0xFFFFFFFF).has_value());
}

}  // namespace
