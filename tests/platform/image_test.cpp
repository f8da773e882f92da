/*
 * Checks platform::Image by building PNG and JPEG files in memory, decoding them and comparing the
 * result with pixels computed separately. For PNG, sample() is the single source of pixel values:
 * encode() packs them into rows for libpng, while expected_pixel() turns the same values into the
 * RGBA the decoder must return. The rejection tests start from a file that decodes, damage one
 * thing, and repair the chunk CRC where the damage should reach a later check. The JPEG tests use
 * four solid quadrants and allow a small error, since the coding is lossy. The last tests cover
 * reading the size from a header alone, pixel limits, and files on disk.
 */
#include "platform/image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <cstdio>

#include "tests/platform/test_images.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kWidth = 7;  // odd sizes exercise bit packing and every Adam7 pass
constexpr std::uint32_t kHeight = 5;

// One way to store the test picture as PNG. With transparency_chunk set, write_png() adds a tRNS
// chunk: an alpha table for palette formats, a single transparent colour for the others.
struct Format {
  const char* name;
  int color_type;
  int bit_depth;
  int interlace;
  bool transparency_chunk;
};

// Samples stored per pixel, which also sets how many times encode() calls sample() for each pixel.
// A palette pixel stores one index, however many colours it can name.
int channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;  // palette index
  }
}

// Depth 8 gives 200 entries instead of the possible 256, so a palette shorter than the index range
// is covered too; depths 1, 2 and 4 give the full 2, 4 and 16.
int palette_size(const Format& f) { return std::min(1 << f.bit_depth, 200); }

// The stored sample of channel c at (x, y), at the format's bit depth. 16-bit samples are
// 8-bit values times 257 so that their 8-bit reduction is exact.
std::uint32_t sample(const Format& f, std::uint32_t x, std::uint32_t y, int c) {
  // The modulo keeps the index inside the palette. Over the 7 x 5 picture x + 3 * y runs from 0 to
  // 18, so a 16-entry palette is used in full and wraps.
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) return (x + 3 * y) % palette_size(f);
  std::uint32_t v8 = (x * 37 + y * 101 + c * 53) % 256;
  // The factor 257 repeats the byte in both halves: 0x25 becomes 0x2525, and to_8bit() gets 0x25
  // back by dividing.
  if (f.bit_depth == 16) return v8 * 257;
  if (f.bit_depth == 8) return v8;
  return (x * 3 + y * 5 + c) % (1u << f.bit_depth);
}

// Scales a stored sample to the full 0 to 255 range. The division is exact because 255 is a
// multiple of 1, 3, 15 and 255, the largest values at depths 1, 2, 4 and 8: the 4-bit sample 3
// becomes 3 * 255 / 15 = 51.
std::uint8_t to_8bit(const Format& f, std::uint32_t v) {
  if (f.bit_depth == 16) return static_cast<std::uint8_t>(v / 257);
  return static_cast<std::uint8_t>(v * 255 / ((1u << f.bit_depth) - 1));
}

// Computes a colour from the index alone, so the writer and the expected values agree without
// sharing a table. The casts wrap modulo 256: entry 16 has red 272 - 256 = 16.
png_color palette_entry(int i) {
  return png_color{static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 5 % 256),
                   static_cast<png_byte>(i * 3)};
}
// Only the first half of the palette has alpha entries; the rest is opaque.
std::vector<png_byte> palette_alpha(const Format& f) {
  // Depth 1 has two colours and so one alpha entry; the lower bound of 1 keeps the table from ever
  // being empty.
  std::vector<png_byte> alpha(std::max(1, palette_size(f) / 2));
  // Entry 0 is fully transparent, entry 1 has alpha 29 and entry 7 has 203, so partial alpha is
  // tested as well as the extremes.
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<png_byte>(i * 29 % 256);
  return alpha;
}

// What the decoder must give for the pixel at (x, y).
std::array<std::uint8_t, 4> expected_pixel(const Format& f, std::uint32_t x, std::uint32_t y) {
  // A palette pixel takes its colour from the entry, with no scaling by bit depth, because palette
  // entries are 8-bit whatever the size of the index.
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
    int i = static_cast<int>(sample(f, x, y, 0));
    png_color c = palette_entry(i);
    std::uint8_t alpha = 255;
    if (f.transparency_chunk) {
      auto entries = palette_alpha(f);
      // Indices past the end of the alpha table stay opaque. With 16 colours there are 8 alpha
      // entries, so index 7 gets 203 and index 9 keeps 255.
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
    // Grey is repeated in all three colour channels, since the decoder's output is always RGBA
    // here.
    out[0] = out[1] = out[2] = to_8bit(f, sample(f, x, y, 0));
  }
  // Alpha is the last stored channel: number 1 for grey with alpha, number 3 for RGB with alpha.
  out[3] = has_alpha ? to_8bit(f, sample(f, x, y, n - 1)) : 255;
  if (f.transparency_chunk) {
    // The transparent colour is the one of pixel (0, 0).
    bool same = true;
    // The comparison uses samples at their stored depth and needs all channels to match. Other
    // pixels can match too: in a 4-bit grey picture (2, 2) holds (6 + 10) % 16 = 0, the same as
    // (0, 0), so it is also transparent.
    for (int c = 0; c < n; ++c) same = same && sample(f, x, y, c) == sample(f, 0, 0, c);
    if (same) out[3] = 0;
  }
  return out;
}

// Collects the encoded file in memory; write_png() hands its address to libpng, which passes it
// back to write_bytes(). It must outlive the writing.
struct Writer {
  Bytes out;
};

// libpng calls this many times for one file, so each piece is appended to what is already there.
void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<Writer*>(png_get_io_ptr(png));
  w->out.insert(w->out.end(), data, data + length);
}
// Nothing is buffered, so there is nothing to do. The function must still be given: with a null
// flush callback libpng falls back to its default, which treats the io pointer as a FILE.
void flush(png_structp) {}

// The frame that calls setjmp holds no object with a destructor.
bool write_png(png_structp png, png_infop info, const Format& f, std::vector<Bytes>& rows,
               std::vector<png_bytep>& row_pointers, Writer& writer) {
  // A libpng error jumps back here and makes setjmp return non-zero, so a failed write ends as
  // false. This must come before the other libpng calls, which need a valid place to jump to.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &writer, write_bytes, flush);
  png_set_IHDR(png, info, kWidth, kHeight, f.bit_depth, f.color_type, f.interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Static storage keeps the vectors out of this frame, where a jump would skip their destructors.
  // They survive from one call to the next, so each use refills them.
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
    // The transparent colour is given at the stored bit depth. libpng reads gray for grey images
    // and the other three for RGB ones; for Rgb8 they are 0, 53 and 106.
    colour.gray = static_cast<png_uint_16>(sample(f, 0, 0, 0));
    colour.red = static_cast<png_uint_16>(sample(f, 0, 0, 0));
    colour.green = static_cast<png_uint_16>(sample(f, 0, 0, 1));
    colour.blue = static_cast<png_uint_16>(sample(f, 0, 0, 2));
    png_set_tRNS(png, info, nullptr, 0, &colour);
  }
  // Writes the signature and the header chunks, so the IHDR, palette and transparency settings
  // have to be in place by now.
  png_write_info(png, info);
  for (std::size_t y = 0; y < rows.size(); ++y) row_pointers[y] = rows[y].data();
  // Takes complete rows and, for Adam7, runs the seven passes over them itself, so encode()
  // prepares the same rows with or without interlacing.
  png_write_image(png, row_pointers.data());
  png_write_end(png, nullptr);
  return true;
}

// Builds the PNG file for a format. If libpng fails, the test is marked as failed and the bytes
// written so far are returned.
Bytes encode(const Format& f) {
  int n = channels(f.color_type);
  std::vector<Bytes> rows(kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    Bytes& row = rows[y];
    // A row is rounded up to whole bytes: 7 pixels of 1-bit grey take 1 byte, of 4-bit grey 28
    // bits or 4 bytes, of 16-bit RGB 336 bits or 42 bytes.
    std::size_t bits = std::size_t(kWidth) * n * f.bit_depth;
    // The zero fill matters: samples of 8 bits or less are ORed into place below, and unused bits
    // at the end of a row stay zero.
    row.assign((bits + 7) / 8, 0);
    std::size_t bit = 0;
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      for (int c = 0; c < n; ++c) {
        std::uint32_t v = sample(f, x, y, c);
        if (f.bit_depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
        } else {
          // Samples below 8 bits are packed from the most significant bit.
          int shift = 8 - f.bit_depth - static_cast<int>(bit % 8);
          // At depth 4 the first pixel is shifted by 4 into the high half of the byte and the
          // second by 0 into the low half. At depth 8 the shift is always 0.
          row[bit / 8] |= static_cast<std::uint8_t>(v << shift);
        }
        bit += f.bit_depth;
      }
    }
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // The row pointers, like the rows and the writer, are owned by this frame and passed by
  // reference, so a libpng error jumping inside write_png() leaves them intact and they are
  // destroyed normally.
  std::vector<png_bytep> row_pointers(kHeight);
  Writer writer;
  bool ok = write_png(png, info, f, rows, row_pointers, writer);
  // Runs after success and failure alike, because write_png() reports errors through its return
  // value.
  png_destroy_write_struct(&png, &info);
  // An EXPECT, since the ASSERT macros return without a value and cannot be used in a function
  // that returns Bytes.
  EXPECT_TRUE(ok) << f.name;
  return writer.out;
}

// Other tests pick entries by position: 0 (Gray1), 12 (Rgba8) and 21 (Rgba8Interlaced). Add new
// formats at the end. The names become test names, so they must be unique and hold only letters,
// digits or underscores.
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
      // Rows follow each other without padding, four bytes a pixel: (2, 1) starts at byte (1 * 7 +
      // 2) * 4 = 36.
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

// Where a chunk lies in a file. The offsets hold only until bytes are inserted or removed before
// it; overwriting bytes in place keeps them valid.
struct ChunkSpan {
  std::string type;
  std::size_t begin;  // offset of the length field
  std::size_t end;    // one past the CRC
};

// Lists the chunks in file order by hopping from one length field to the next.
std::vector<ChunkSpan> chunks(const Bytes& file) {
  std::vector<ChunkSpan> out;
  // The first chunk follows the 8-byte signature.
  std::size_t at = 8;
  // A chunk has 12 bytes besides its data: length, type and CRC, four each. Fewer bytes than that
  // end the walk.
  while (at + 12 <= file.size()) {
    std::uint32_t length =
        (std::uint32_t(file[at]) << 24) | (file[at + 1] << 16) | (file[at + 2] << 8) | file[at + 3];
    // The length counts the data only. IHDR begins at 8 with 13 data bytes, so its end is 8 + 12 +
    // 13 = 33.
    out.push_back({std::string(file.begin() + at + 4, file.begin() + at + 8), at, at + 12 + length});
    at += 12 + length;
  }
  return out;
}

// Overwrites four bytes in big-endian order, as PNG stores its integers: 8192 becomes 00 00 20 00.
void put_u32(Bytes& file, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Recomputes the CRC of the chunk at `chunk`, so that a change reaches the decoder's later
// checks instead of the CRC check.
void fix_crc(Bytes& file, const ChunkSpan& chunk) {
  // The CRC covers the type and the data, but neither the length nor itself, hence the start at 4
  // and the 8 bytes taken off. For IHDR that is 17 bytes.
  uLong crc = crc32(0, file.data() + chunk.begin + 4, static_cast<uInt>(chunk.end - chunk.begin - 8));
  put_u32(file, chunk.end - 4, static_cast<std::uint32_t>(crc));
}

TEST(DecodePngRejects, EveryTruncation) {
  Bytes file = sample_file();
  // Shows that the whole file is accepted; without this the rejections below would prove nothing
  // about the cut.
  ASSERT_TRUE(platform::Image::from_png(file).has_value());
  // The last round lacks just the final byte of the IEND chunk's CRC, so the decoder may not stop
  // once it has all the pixels.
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
    // Inverts all eight bits. A length field lies outside the CRC, but a wrong length changes
    // which bytes are taken as data and CRC.
    broken[at] ^= 0xFF;
    auto image = platform::Image::from_png(broken);
    // The signature, the IHDR, IDAT and IEND chunks are covered by the signature check and
    // CRCs; there are no other chunks in this file.
    EXPECT_FALSE(image.has_value()) << "accepted a flipped byte at " << at;
  }
}

// A chunk before IHDR, even an ancillary one the decoder would skip: the format puts IHDR
// first, and the header reader finds the size only there.
TEST(DecodePngRejects, AChunkBeforeTheHeader) {
  Bytes file = sample_file();
  const Bytes before = {0, 0, 0, 0, 't', 't', 't', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Goes in right after the signature: a chunk without data, 12 bytes in all, which moves IHDR
  // from offset 8 to 20.
  file.insert(file.begin() + 8, before.begin(), before.end());
  auto image = platform::Image::from_png(file);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message, "invalid PNG image: IHDR is not the first chunk");
}

// Values to write over the sample file's IHDR. The compression and filter bytes are not part of a
// case and keep what libpng wrote.
struct HeaderCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint8_t bit_depth;
  std::uint8_t color_type;
  std::uint8_t interlace;
};

// Fields that a case does not test repeat the sample file's own values, 7 x 5 at depth 8 with
// colour type 6, so the named fault is the reason for the refusal. In TooManyPixels each side is a
// legal PNG size, and only the product, 3.6 billion pixels, is too much.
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
  // Skips the length and type fields to the IHDR data: width at 0, height at 4, then one byte each
  // for depth, colour type, compression, filter and interlace.
  std::size_t data = list.front().begin + 8;
  put_u32(file, data, c.width);
  put_u32(file, data + 4, c.height);
  file[data + 8] = c.bit_depth;
  file[data + 9] = c.color_type;
  file[data + 12] = c.interlace;
  // Without a matching CRC each case would be refused for its checksum, and the header checks
  // would never run.
  fix_crc(file, list.front());
  auto image = platform::Image::from_png(file);
  ASSERT_FALSE(image.has_value());
  EXPECT_NE(image.error().message.find("invalid PNG"), std::string::npos) << image.error().message;
}

INSTANTIATE_TEST_SUITE_P(Image, DecodePngHeader, testing::ValuesIn(kBadHeaders),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage that only decompression can notice. The first two data bytes of IDAT are the zlib header;
// read as one big-endian number they must be a multiple of 31, and flipping the lowest bit changes
// that number by one.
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
  // The third text is the PNG signature without its last byte, the fourth has all eight bytes with
  // the last one wrong.
  for (std::string_view text : {"", "GIF89a", "\x89PNG\r\n\x1a", "\x89PNG\r\n\x1a\x0b"}) {
    Bytes bytes(text.begin(), text.end());
    auto image = platform::Image::from_png(bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_FALSE(image.error().message.empty());
  }
}

TEST(ImageFromRgba, SizeMustMatch) {
  // 24 bytes fit 2 x 3 pixels exactly, while 3 x 3 would need 36. The byte count for the two
  // largest sides does not fit in 64 bits, so the size check must also hold where a plain product
  // would wrap.
  Bytes pixels(2 * 3 * 4, 7);
  EXPECT_TRUE(platform::Image::from_rgba(pixels, 2, 3).has_value());
  EXPECT_FALSE(platform::Image::from_rgba(pixels, 3, 3).has_value());
  EXPECT_FALSE(platform::Image::from_rgba(pixels, 0xFFFFFFFF, 0xFFFFFFFF).has_value());
}

// ----- JPEG ---------------------------------------------------------------------------------

namespace jpeg {

constexpr std::uint32_t kSide = 16;  // four 8 x 8 quadrants, one solid colour each

// A test picture as it is handed to the JPEG encoder and as it must come out. Only the first
// `components` values of a stored quadrant are used; the rest are padding.
struct Quadrants {
  const char* name;
  J_COLOR_SPACE space;
  int components;
  // The stored samples of the top-left, top-right, bottom-left and bottom-right quadrants.
  std::array<std::array<std::uint8_t, 4>, 4> stored;
  // What the decoder must give for them.
  std::array<std::array<std::uint8_t, 4>, 4> rgba;
};

// In the CMYK case 255 means no ink. {255, 0, 0, 255} has full magenta and yellow and so gives
// red, and {255, 255, 255, 0} has full black ink and gives black. Other tests use entry 0 as their
// plain RGB file, so it should stay first.
const Quadrants kQuadrants[] = {
    {"Rgb",
     JCS_RGB,
     3,
     {{{200, 30, 40, 0}, {20, 180, 60, 0}, {30, 40, 220, 0}, {250, 250, 250, 0}}},
     {{{200, 30, 40, 255}, {20, 180, 60, 255}, {30, 40, 220, 255}, {250, 250, 250, 255}}}},
    {"Grey",
     JCS_GRAYSCALE,
     1,
     {{{0, 0, 0, 0}, {90, 0, 0, 0}, {170, 0, 0, 0}, {255, 0, 0, 0}}},
     {{{0, 0, 0, 255}, {90, 90, 90, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}}},
    // libjpeg writes an Adobe marker with CMYK, so the samples are stored inverted, the way
    // Adobe's encoders write them: 255 - ink.
    {"AdobeCmyk",
     JCS_CMYK,
     4,
     {{{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 0}}},
     {{{255, 0, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}}}},
};

// Bit 1 of the index is the lower half and bit 0 the right half: (9, 3) gives 1, top-right, and
// (3, 9) gives 2, bottom-left.
int quadrant(std::uint32_t x, std::uint32_t y) {
  return (y >= kSide / 2 ? 2 : 0) + (x >= kSide / 2 ? 1 : 0);
}

// Lays the samples out row by row with the components of a pixel side by side, 16 * 16 * 3 = 768
// bytes for RGB. Inside this namespace the function hides the PNG encode().
Bytes encode(const Quadrants& q, bool progressive = false) {
  Bytes samples;
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x)
      for (int c = 0; c < q.components; ++c) samples.push_back(q.stored[quadrant(x, y)][c]);
  return testing_images::write_jpeg(samples, kSide, kSide, q.components, q.space,
                                    progressive ? testing_images::Scan::Progressive
                                                : testing_images::Scan::Baseline);
}

// Each quadrant set is run with both scan kinds, which makes six tests with names such as
// GreyProgressive.
class DecodeJpeg : public testing::TestWithParam<std::tuple<Quadrants, bool>> {};

TEST_P(DecodeJpeg, EveryPixelAsEightBitRgba) {
  const auto& [q, progressive] = GetParam();
  auto image = platform::Image::from_encoded(encode(q, progressive));
  ASSERT_TRUE(image.has_value()) << image.error().message;
  ASSERT_EQ(image->width(), kSide);
  ASSERT_EQ(image->height(), kSide);
  ASSERT_EQ(image->rgba().size(), std::size_t(kSide) * kSide * 4);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x)
      for (int c = 0; c < 4; ++c) {
        const int got = image->rgba()[(std::size_t(y) * kSide + x) * 4 + c];
        // Rounding in the JPEG transform and quantisation can shift a sample slightly, so an exact
        // comparison would be too strict; 3 is the accepted difference.
        ASSERT_NEAR(got, q.rgba[quadrant(x, y)][c], 3)
            << "pixel (" << x << ", " << y << ") channel " << c;
      }
}

INSTANTIATE_TEST_SUITE_P(Image, DecodeJpeg,
                         testing::Combine(testing::ValuesIn(kQuadrants), testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Progressive" : "Baseline");
                         });

// libjpeg's own data sources treat an early end of data as a warning and supply an end marker
// themselves. The decoder must report it as an error all the same, even when only the last byte is
// gone.
TEST(DecodeJpegRejects, EveryTruncation) {
  for (bool progressive : {false, true}) {
    Bytes file = encode(kQuadrants[0], progressive);
    ASSERT_TRUE(platform::Image::from_jpeg(file).has_value());
    for (std::size_t n = 0; n < file.size(); ++n) {
      Bytes cut(file.begin(), file.begin() + n);
      auto image = platform::Image::from_encoded(cut);
      EXPECT_FALSE(image.has_value()) << "accepted the first " << n << " of " << file.size() << " bytes";
    }
  }
}

// The offset of the frame header's height field (SOF0 or SOF2: marker, length, precision).
std::size_t frame_size_field(const Bytes& file) {
  // Starts after the two-byte start-of-image marker. The height lies 2 + 2 + 1 = 5 bytes past the
  // frame marker and the width follows it; the loop bound keeps all four size bytes inside the
  // file.
  for (std::size_t at = 2; at + 9 < file.size(); ++at)
    if (file[at] == 0xFF && (file[at + 1] == 0xC0 || file[at + 1] == 0xC2)) return at + 5;
  ADD_FAILURE() << "no frame header";
  return 0;
}

// A way to damage a valid file in place, and the text the error message must begin with. The
// lambdas capture nothing, so they convert to plain function pointers.
struct BrokenJpeg {
  const char* name;
  void (*breaks)(Bytes&);
  const char* message;
};

// GarbageAfterStart leaves the first three bytes alone, so the data is still taken for JPEG and
// fails with a JPEG message. EntropyDataZeroed spares the last two bytes, the end-of-image marker,
// so the file is damaged but not cut short.
const BrokenJpeg kBrokenJpegs[] = {
    {"TooManyPixels",
     [](Bytes& f) {
       const std::size_t at = frame_size_field(f);
       f[at] = 0xEA, f[at + 1] = 0x60, f[at + 2] = 0xEA, f[at + 3] = 0x60;  // 60000 x 60000
     },
     "invalid JPEG image: image too large"},
    {"ZeroWidth",
     [](Bytes& f) {
       const std::size_t at = frame_size_field(f);
       // Height comes before width in a frame header, so the width is at offsets 2 and 3.
       f[at + 2] = f[at + 3] = 0;
     },
     "invalid JPEG image: "},
    {"GarbageAfterStart", [](Bytes& f) { std::fill(f.begin() + 3, f.begin() + 40, 0x5A); },
     "invalid JPEG image: "},
    {"EntropyDataZeroed", [](Bytes& f) { std::fill(f.end() - 200, f.end() - 2, 0x00); },
     "invalid JPEG image: "},
};

class DecodeJpegBroken : public testing::TestWithParam<BrokenJpeg> {};

TEST_P(DecodeJpegBroken, IsRejectedWithMessage) {
  Bytes file = encode(kQuadrants[0]);
  GetParam().breaks(file);
  auto image = platform::Image::from_encoded(file);
  ASSERT_FALSE(image.has_value());
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // Details after it may differ.
  EXPECT_EQ(image.error().message.rfind(GetParam().message, 0), 0u) << image.error().message;
}

INSTANTIATE_TEST_SUITE_P(Image, DecodeJpegBroken, testing::ValuesIn(kBrokenJpegs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace jpeg

// ----- The size a header states -------------------------------------------------------------

TEST(ReadSize, IsWhatTheDecoderFinds) {
  // A 1-bit grey, an RGBA and an interlaced RGBA file, joined below by the six JPEG variants. The
  // full decode provides the size that read_size() must also report.
  std::vector<Bytes> files = {encode(kFormats[0]), encode(kFormats[12]), encode(kFormats[21])};
  for (const auto& q : jpeg::kQuadrants)
    for (bool progressive : {false, true}) files.push_back(jpeg::encode(q, progressive));
  for (const Bytes& file : files) {
    auto image = platform::Image::from_encoded(file);
    ASSERT_TRUE(image.has_value()) << image.error().message;
    auto size = platform::Image::read_size(file);
    ASSERT_TRUE(size.has_value()) << size.error().message;
    EXPECT_EQ(size.value().width, image.value().width());
    EXPECT_EQ(size.value().height, image.value().height());
  }
}

TEST(ReadSize, ReadsOnlyTheHeader) {
  // A claimed 8192 x 6000 picture with nothing after its header: the size is still known.
  Bytes png = encode(kFormats[12]);
  // Keeps the 8-byte signature and the 25-byte IHDR chunk. Its CRC is not recomputed after the
  // size is changed below, so read_size() must succeed without a matching checksum.
  png.resize(33);
  png[16] = 0, png[17] = 0, png[18] = 0x20, png[19] = 0;     // width 8192
  png[20] = 0, png[21] = 0, png[22] = 0x17, png[23] = 0x70;  // height 6000
  auto png_size = platform::Image::read_size(png);
  ASSERT_TRUE(png_size.has_value()) << png_size.error().message;
  EXPECT_EQ(png_size.value().width, 8192u);
  EXPECT_EQ(png_size.value().height, 6000u);

  // Start of image, fill bytes, an APP0 segment, a restart marker, then the frame header.
  const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xD0,
                      0xFF, 0xC2, 0x00, 0x11, 0x08, 0x17, 0x70, 0x20, 0x00, 0x03};
  // The walk to the size: the second FF is fill, segment length 4 counts its own two bytes and so
  // skips two more, and the restart marker FF D0 has no length at all. In the frame header 0x1770
  // is the height, 6000, and 0x2000 the width, 8192.
  auto jpeg_size = platform::Image::read_size(jpeg);
  ASSERT_TRUE(jpeg_size.has_value()) << jpeg_size.error().message;
  EXPECT_EQ(jpeg_size.value().width, 8192u);
  EXPECT_EQ(jpeg_size.value().height, 6000u);
}

TEST(ReadSize, FailsWithoutAHeaderToRead) {
  const Bytes png = encode(kFormats[12]);
  const Bytes jpeg = jpeg::encode(jpeg::kQuadrants[0]);
  // Twenty bytes of PNG include the width but not the height. In the sixth case the segment length
  // is 1, less than the two bytes the length field itself takes.
  const std::vector<Bytes> cases = {
      {},
      {'G', 'I', 'F', '8', '9', 'a'},
      Bytes(png.begin(), png.begin() + 20),                          // cut in the IHDR
      Bytes(jpeg.begin(), jpeg.begin() + 4),                         // cut in a marker
      {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02},                          // image data first
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01},                          // nothing after a segment
      {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0x12, 0x34},  // no marker after it
  };
  for (const Bytes& bytes : cases)
    EXPECT_FALSE(platform::Image::read_size(bytes).has_value()) << bytes.size();
}

TEST(DecodeEncoded, RefusesMorePixelsThanAskedFromTheHeader) {
  const Bytes png = encode(kFormats[12]);
  const Bytes jpeg = jpeg::encode(jpeg::kQuadrants[0]);
  // The limit is inclusive: 35 pixels pass a limit of 35 and fail one of 34. The JPEG checks below
  // do the same with 256 and 255.
  EXPECT_TRUE(platform::Image::from_encoded(png, kWidth * kHeight).has_value());
  auto small_png = platform::Image::from_encoded(png, kWidth * kHeight - 1);
  ASSERT_FALSE(small_png.has_value());
  EXPECT_EQ(small_png.error().message, "invalid PNG image: image too large");
  EXPECT_TRUE(platform::Image::from_encoded(jpeg, jpeg::kSide * jpeg::kSide).has_value());
  auto small_jpeg = platform::Image::from_encoded(jpeg, jpeg::kSide * jpeg::kSide - 1);
  ASSERT_FALSE(small_jpeg.has_value());
  EXPECT_EQ(small_jpeg.error().message, "invalid JPEG image: image too large");
}

TEST(DecodeEncoded, NeitherPngNorJpeg) {
  // The start-of-image marker alone, FF D8, is not enough to count as JPEG, so it gets the same
  // message as empty or foreign data.
  for (std::string_view text : {"", "GIF89a....", "\xFF\xD8", "BM\x36\x00"}) {
    Bytes bytes(text.begin(), text.end());
    auto image = platform::Image::from_encoded(bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message, "unsupported image format: expected PNG or JPEG data");
  }
}

// ----- Files --------------------------------------------------------------------------------

class ImageFile : public testing::Test {
 protected:
  // The process id and test name give each test its own directory, so tests running in parallel do
  // not touch each other's files. Clearing it first removes leftovers from an earlier run that had
  // the same process id.
  void SetUp() override {
    m_dir = std::filesystem::path(testing::TempDir()) /
            ("image-file-" + std::to_string(::getpid()) + "-" +
             testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::filesystem::path write(const std::string& name, const Bytes& bytes) {
    auto path = m_dir / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // Returns the error message for a file that must be refused. If the file is accepted, the test
  // is marked as failed and the result is an empty string, so a comparison with the expected text
  // fails as well.
  std::string error_for(const std::filesystem::path& path) {
    auto image = platform::Image::from_file(path);
    EXPECT_FALSE(image.has_value()) << path;
    return image.has_value() ? std::string() : image.error().message;
  }

  std::filesystem::path m_dir;
};

TEST_F(ImageFile, DecodesPngAndJpeg) {
  auto png = platform::Image::from_file(write("a.png", sample_file()));
  ASSERT_TRUE(png.has_value()) << png.error().message;
  EXPECT_EQ(png->width(), kWidth);
  // The name's extension plays no part: the bytes say what the file is.
  auto jpg = platform::Image::from_file(write("b.png", jpeg::encode(jpeg::kQuadrants[0])));
  ASSERT_TRUE(jpg.has_value()) << jpg.error().message;
  EXPECT_EQ(jpg->width(), jpeg::kSide);
}

TEST_F(ImageFile, RefusesWhatIsNotAnImageFile) {
  const std::string prefix = "cannot read image file " + m_dir.string();
  EXPECT_EQ(error_for(m_dir / "missing.png"), prefix + "/missing.png: No such file or directory");
  EXPECT_EQ(error_for(m_dir), "cannot read image file " + m_dir.string() + ": it is a directory");
  EXPECT_EQ(error_for(write("notes.png", Bytes{'h', 'e', 'l', 'l', 'o'})),
            prefix + "/notes.png: unsupported image format: expected PNG or JPEG data");
  Bytes cut = sample_file();
  // Half the file still holds the whole signature, so it is recognised as PNG and fails with a PNG
  // message. Only the start of the message is compared, as the rest depends on where decoding
  // stops.
  cut.resize(cut.size() / 2);
  EXPECT_EQ(error_for(write("cut.png", cut)).rfind(prefix + "/cut.png: invalid PNG image: ", 0), 0u);
  EXPECT_EQ(error_for(""), "cannot read image file: the path is empty");

  // A FIFO must be refused at once, not block the caller until a writer comes.
  ASSERT_EQ(::mkfifo((m_dir / "fifo").c_str(), 0600), 0);
  // Nothing ever opens the FIFO for writing, so an ordinary blocking open for reading would hang
  // the test here.
  EXPECT_EQ(error_for(m_dir / "fifo"), prefix + "/fifo: it is not a regular file");

  // Sparse: the size limit is checked before anything is read.
  const auto big = write("big.png", sample_file());
  // Grows a valid PNG to one byte over the limit, the smallest size that must be refused. The
  // added bytes read as zeros and need not take up disk space.
  std::filesystem::resize_file(big, platform::Image::kMaxFileBytes + 1);
  EXPECT_EQ(error_for(big), prefix + "/big.png: it is larger than " +
                                std::to_string(platform::Image::kMaxFileBytes) + " bytes");
}

}  // namespace
