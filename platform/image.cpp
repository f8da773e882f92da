#include "platform/image.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <string>

namespace platform {

namespace {

// Images larger than Image::kMaxPixels are refused before any pixel memory is taken, so a
// forged header cannot make the decoder ask for gigabytes.
constexpr std::uint64_t kMaxPixels = Image::kMaxPixels;
constexpr std::uint32_t kMaxSide = 1u << 16;

// Everything the decode step changes lives here, outside the frame that calls setjmp, so
// its values are well defined after libpng jumps back on an error.
struct PngReader {
  std::span<const std::uint8_t> input;
  std::uint64_t max_pixels = kMaxPixels;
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
  if (std::uint64_t(width) * height > reader.max_pixels) png_error(png, "image too large");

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

bool is_png(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && png_sig_cmp(bytes.data(), 0, 8) == 0;
}

// Start of image, then the first marker's 0xFF.
bool is_jpeg(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// As with PngReader: what the decode step changes lives outside the frame that calls setjmp.
struct JpegReader {
  jpeg_error_mgr errors{};
  std::uint64_t max_pixels = kMaxPixels;
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = "";
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> row;
};

JpegReader& jpeg_reader(j_common_ptr info) {
  // `errors` is the first member, and libjpeg hands back the pointer it was given.
  return *reinterpret_cast<JpegReader*>(info->err);
}

[[noreturn]] void on_jpeg_error(j_common_ptr info) {
  JpegReader& reader = jpeg_reader(info);
  info->err->format_message(info, reader.message);
  std::longjmp(reader.jump, 1);
}

// Level -1 is a warning about the data itself (premature end, corrupt segment); libjpeg would
// go on with made-up pixels. Trace messages (level >= 0) are dropped: the program writes
// nothing to standard error.
void on_jpeg_message(j_common_ptr info, int level) {
  if (level < 0) on_jpeg_error(info);
}

// libjpeg-turbo converts greyscale, YCbCr and RGB to RGBA itself; CMYK comes out as CMYK.
// Adobe's encoders store CMYK inverted, and they are the ones that write it.
void cmyk_to_rgba(const std::uint8_t* cmyk, std::uint8_t* rgba, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgba += 4) {
    // How much light each ink lets through: 255 - ink, which inverted data stores as such.
    auto light = [&](int i) -> unsigned { return inverted ? cmyk[i] : 255 - cmyk[i]; };
    const unsigned k = light(3);
    rgba[0] = static_cast<std::uint8_t>((light(0) * k + 127) / 255);
    rgba[1] = static_cast<std::uint8_t>((light(1) * k + 127) / 255);
    rgba[2] = static_cast<std::uint8_t>((light(2) * k + 127) / 255);
    rgba[3] = 255;
  }
}

// No object with a destructor is created in this frame: libjpeg leaves it by longjmp.
bool decode(jpeg_decompress_struct& info, std::span<const std::uint8_t> input, JpegReader& reader) {
  if (setjmp(reader.jump)) return false;

  jpeg_mem_src(&info, input.data(), static_cast<unsigned long>(input.size()));
  jpeg_read_header(&info, TRUE);
  if (info.image_width > kMaxSide || info.image_height > kMaxSide ||
      std::uint64_t(info.image_width) * info.image_height > reader.max_pixels) {
    std::snprintf(reader.message, sizeof reader.message, "image too large");
    return false;
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&info);
  if (info.output_components != 4) {
    std::snprintf(reader.message, sizeof reader.message, "unexpected pixel layout after conversion");
    return false;
  }

  reader.width = info.output_width;
  reader.height = info.output_height;
  const std::size_t stride = std::size_t(reader.width) * 4;
  reader.pixels.resize(stride * reader.height);
  if (cmyk) reader.row.resize(stride);
  while (info.output_scanline < info.output_height) {
    std::uint8_t* out = reader.pixels.data() + std::size_t(info.output_scanline) * stride;
    JSAMPROW row = cmyk ? reader.row.data() : out;
    if (jpeg_read_scanlines(&info, &row, 1) != 1) {
      std::snprintf(reader.message, sizeof reader.message, "truncated JPEG data");
      return false;
    }
    if (cmyk) cmyk_to_rgba(reader.row.data(), out, reader.width, info.saw_Adobe_marker);
  }
  // Reads up to the end-of-image marker, so a file cut after its last scan is still refused.
  jpeg_finish_decompress(&info);
  return true;
}

std::string os_error(const std::filesystem::path& path, int error) {
  return "cannot read image file " + path.string() + ": " + std::strerror(error);
}

}  // namespace

Result<Image> Image::from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  if (std::uint64_t(width) * height * 4 != rgba.size())
    return fail("image data does not match its size");
  return Image(std::make_shared<const std::vector<std::uint8_t>>(rgba.begin(), rgba.end()), width,
               height);
}

Result<Image> Image::from_png(std::span<const std::uint8_t> png_bytes, std::uint64_t max_pixels) {
  if (!is_png(png_bytes)) return fail("not a PNG image");
  // The decoder takes an ancillary chunk before IHDR, which the format forbids; the header
  // reader, which the pixel bound is checked against first, would not find the size there.
  if (!read_size(png_bytes).has_value()) return fail("invalid PNG image: IHDR is not the first chunk");
  PngReader reader;
  reader.input = png_bytes;
  reader.max_pixels = std::min(max_pixels, kMaxPixels);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_png_error, on_png_warning);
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

Result<Image> Image::from_jpeg(std::span<const std::uint8_t> jpeg, std::uint64_t max_pixels) {
  if (!is_jpeg(jpeg)) return fail("not a JPEG image");
  if (jpeg.size() > kMaxFileBytes) return fail("invalid JPEG image: image too large");
  JpegReader reader;
  reader.max_pixels = std::min(max_pixels, kMaxPixels);
  jpeg_decompress_struct info{};
  info.err = jpeg_std_error(&reader.errors);
  reader.errors.error_exit = on_jpeg_error;
  reader.errors.emit_message = on_jpeg_message;
  jpeg_create_decompress(&info);
  bool ok = decode(info, jpeg, reader);
  jpeg_destroy_decompress(&info);
  if (!ok) return fail(std::string("invalid JPEG image: ") + reader.message);
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(reader.pixels));
  return Image(std::move(pixels), reader.width, reader.height);
}

Result<Image> Image::from_encoded(std::span<const std::uint8_t> bytes, std::uint64_t max_pixels) {
  if (is_png(bytes)) return from_png(bytes, max_pixels);
  if (is_jpeg(bytes)) return from_jpeg(bytes, max_pixels);
  return fail("unsupported image format: expected PNG or JPEG data");
}

Result<Image::Size> Image::read_size(std::span<const std::uint8_t> bytes) {
  auto u16 = [&](std::size_t at) { return std::uint32_t(bytes[at]) << 8 | bytes[at + 1]; };
  auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  if (is_png(bytes)) {
    // The signature, then IHDR first of all chunks: length 13, type, width, height.
    if (bytes.size() < 24 || u32(8) != 13 || std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
      return fail("no PNG header");
    return Size{u32(16), u32(20)};
  }
  if (!is_jpeg(bytes)) return fail("not a PNG or JPEG image");
  // Markers from after the start of image; every one but the standalone ones carries its
  // length. The first frame header (SOF0 to SOF15, without DHT, JPG and DAC) gives the size.
  std::size_t at = 2;
  while (at + 1 < bytes.size()) {
    if (bytes[at] != 0xFF) return fail("no JPEG marker where one belongs");
    const std::uint8_t marker = bytes[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    at += 2;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9 || marker == 0xDA) return fail("no JPEG frame header before the image data");
    if (at + 2 > bytes.size()) break;
    const std::uint32_t length = u16(at);
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || at + 7 > bytes.size()) break;
      return Size{u16(at + 5), u16(at + 3)};
    }
    // libjpeg reads on right after a length below 2 (as if it were 2); so does this.
    at += std::max<std::uint32_t>(length, 2);
  }
  return fail("the JPEG data ends before its frame header");
}

Result<Image> Image::from_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes.has_value()) return base::Unexpected{std::move(bytes).error()};
  auto image = from_encoded(bytes.value());
  if (!image.has_value())
    return fail("cannot read image file " + path.string() + ": " + image.error().message);
  return image;
}

Result<std::vector<std::uint8_t>> Image::read_file(const std::filesystem::path& path) {
  if (path.empty()) return fail("cannot read image file: the path is empty");
  // Non-blocking, so that a FIFO named by the page cannot stall the main thread in open();
  // the descriptor is refused below unless it is a regular file, where the flag changes
  // nothing.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(os_error(path, errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error(path, errno));
  if (S_ISDIR(info.st_mode))
    return fail("cannot read image file " + path.string() + ": it is a directory");
  if (!S_ISREG(info.st_mode))
    return fail("cannot read image file " + path.string() + ": it is not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > kMaxFileBytes)
    return fail("cannot read image file " + path.string() + ": it is larger than " +
                std::to_string(kMaxFileBytes) + " bytes");

  // One byte more than the limit, so a file that grew since fstat is caught as well.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size) + 1);
  std::size_t length = 0;
  while (length < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + length, bytes.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(os_error(path, errno));
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
    if (length > kMaxFileBytes)
      return fail("cannot read image file " + path.string() + ": it is larger than " +
                  std::to_string(kMaxFileBytes) + " bytes");
    if (length == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, kMaxFileBytes + 1));
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace platform
