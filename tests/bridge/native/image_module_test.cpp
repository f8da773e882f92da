// "plugin:image|...": images made from pixels, encoded data and files through the bridge,
// read back by id, filed in the calling webview's resource table and released by
// resources|close.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/modules/image_module.h"
#include "tests/bridge/native/harness.h"
#include "tests/platform/test_images.h"

namespace bridge::testing {
namespace {

using nlohmann::json;
using Controller = platform::headless::Controller;

using testing_images::kBlock;
using testing_images::kColours;
// Both pictures are two by two blocks of kBlock pixels a side, hence the side of kBlock in the
// rows that use them.
Bytes png_file() { return testing_images::blocks_png(); }
Bytes jpeg_file() { return testing_images::blocks_jpeg(); }

// Gives the bytes as a JSON list of numbers, so {1, 255} becomes [1,255], for commands that take
// bytes inside JSON arguments.
json byte_array(const Bytes& bytes) { return json(std::vector<int>(bytes.begin(), bytes.end())); }

// Appends the low 16 bits, high byte first, as PNG and JPEG store numbers: 4097 becomes 0x10 0x01.
// Higher bits are dropped.
void put16(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
}

// A PNG of 8 KB whose header claims `width` x `height` (what its data holds does not matter:
// it must never be read).
Bytes claiming_png(std::uint32_t width, std::uint32_t height) {
  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG sizes are 32 bits wide, so each is written as two halves: 5000 becomes 00 00 13 88.
  put16(file, width >> 16), put16(file, width), put16(file, height >> 16), put16(file, height);
  // Five bytes complete the 13 of the IHDR data after width and height; the last four take the
  // place of its checksum.
  file.insert(file.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  file.resize(8192, 0);
  return file;
}

// The same as a baseline JPEG frame header.
Bytes claiming_jpeg(std::uint32_t width, std::uint32_t height) {
  Bytes file = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08};
  // A JPEG frame header puts height before width, the reverse of PNG, and gives each 16 bits, so
  // sizes above 65535 would be cut.
  put16(file, height), put16(file, width);
  file.insert(file.end(), {3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  file.resize(8192, 0);
  return file;
}

// Adds the image module's prefix, so commands of other modules cannot go through this overload.
// The Harness is not used.
Answer call(Harness&, Controller& c, const std::string& command,
            const std::variant<json, Bytes>& payload) {
  // The generic lambda lets the payload's type pick the overload: JSON goes as application/json,
  // Bytes as application/octet-stream.
  return std::visit([&](const auto& body) { return testing::call(c, "plugin:image|" + command, body); },
                    payload);
}

// A scratch directory that lives as long as the object. The process id keeps parallel test
// processes apart, but two objects in one process would share the directory, and the first
// destroyed would empty it for the other.
class ImageDirectory {
 public:
  ImageDirectory()
      : m_dir(std::filesystem::path(::testing::TempDir()) /
              ("image-module-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_dir);
  }
  ~ImageDirectory() { std::filesystem::remove_all(m_dir); }
  std::string write(const std::string& name, const Bytes& bytes) const {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(m_dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return (m_dir / name).string();
  }
  // Does not touch the disk, so it can name a file that is missing; an empty name gives the
  // directory itself with a trailing separator.
  std::string path(const std::string& name) const { return (m_dir / name).string(); }

 private:
  std::filesystem::path m_dir;
};

using PayloadOf = std::function<std::variant<json, Bytes>(const ImageDirectory&)>;
using ErrorOf = std::function<std::string(const ImageDirectory&)>;

// One row of the table. Payload and error are functions because file paths are known only once the
// test has made its directory. A null `error` is what marks a row as one that must succeed.
struct MakeCase {
  const char* name;
  const char* command;
  PayloadOf payload;
  // For a made image: its size and the tolerance of its pixels against kColours.
  std::uint32_t side = 0;
  // Zero for raw pixels and PNG, which are lossless; the JPEG rows allow 3 because its compression
  // shifts colours slightly.
  int tolerance = 0;
  // For a refusal: the exact error (empty when made).
  ErrorOf error;
};

// For the rows that need no file.
PayloadOf fixed(std::variant<json, Bytes> payload) {
  // Keeps one payload and returns a copy on each call, ignoring the directory.
  return [payload = std::move(payload)](const ImageDirectory&) { return payload; };
}
// The counterpart for errors; as its result is never null, using it also marks the row as a
// refusal.
ErrorOf text(std::string message) {
  return [message = std::move(message)](const ImageDirectory&) { return message; };
}

// The oversized `new` rows pass no pixels yet expect the size error, so the limit has to be
// checked before the data length. 65536 x 65536 is 2^32, which 32-bit arithmetic would wrap to 0,
// and 4097 x 4096 is 16781312, just 4096 pixels over the limit.
const MakeCase kMakes[] = {
    {"NewFromPixels", "new",
     [](const ImageDirectory&) -> std::variant<json, Bytes> {
       // Four colours with an opaque alpha make 16 bytes, exactly a 2 x 2 image with blocks one
       // pixel wide.
       Bytes rgba;
       for (const auto& colour : kColours)
         rgba.insert(rgba.end(), {colour[0], colour[1], colour[2], 255});
       return json{{"rgba", byte_array(rgba)}, {"width", 2}, {"height", 2}};
     },
     1, 0, nullptr},
    {"PngAsRawBody", "from_bytes", fixed(png_file()), kBlock, 0, nullptr},
    {"JpegAsRawBody", "from_bytes", fixed(jpeg_file()), kBlock, 3, nullptr},
    {"JpegAsByteArray", "from_bytes", fixed(json{{"bytes", byte_array(jpeg_file())}}), kBlock, 3,
     nullptr},
    {"PngFile", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       // The file is written while the payload is being built, and so exists before the command
       // runs.
       return json{{"path", d.write("a.png", png_file())}};
     },
     kBlock, 0, nullptr},
    {"JpegFile", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       return json{{"path", d.write("b.jpg", jpeg_file())}};
     },
     kBlock, 3, nullptr},
    // Refusals.
    {"NewTooFewBytes", "new",
     fixed(json{{"rgba", byte_array(Bytes(15, 1))}, {"width", 2}, {"height", 2}}), 0, 0,
     text("the RGBA data holds 15 bytes, but a 2 x 2 image needs 16")},
    {"NewByteOutOfRange", "new", fixed(json{{"rgba", {0, 256, 0, 0}}, {"width", 1}, {"height", 1}}), 0,
     0,
     text(
         "invalid args `rgba` for command `new`: invalid value: 256, expected a byte (an integer from 0 "
         "to 255)")},
    {"NewFractionalByte", "new", fixed(json{{"rgba", {0, 1.5, 0, 0}}, {"width", 1}, {"height", 1}}), 0,
     0,
     text(
         "invalid args `rgba` for command `new`: invalid value: 1.5, expected a byte (an integer from 0 "
         "to 255)")},
    {"NewMissingHeight", "new", fixed(json{{"rgba", {0, 0, 0, 0}}, {"width", 1}}), 0, 0,
     text("invalid args `height` for command `new`: command new missing required key height")},
    {"NewZeroWidth", "new", fixed(json{{"rgba", json::array()}, {"width", 0}, {"height", 5}}), 0, 0,
     text("invalid args `width` for command `new`: an image is at least one pixel wide and high")},
    {"NewTooLarge", "new", fixed(json{{"rgba", json::array()}, {"width", 65536}, {"height", 65536}}), 0,
     0, text("a 65536 x 65536 image is larger than the 16777216 pixels an image may have")},
    {"NewJustTooLarge", "new", fixed(json{{"rgba", json::array()}, {"width", 4097}, {"height", 4096}}),
     0, 0, text("a 4097 x 4096 image is larger than the 16777216 pixels an image may have")},
    // Small files that claim a huge picture are refused from their header, before decoding.
    {"PngClaimingTooMuch", "from_bytes", fixed(claiming_png(8192, 8192)), 0, 0,
     text("a 8192 x 8192 image is larger than the 16777216 pixels an image may have")},
    {"JpegClaimingTooMuch", "from_bytes", fixed(json{{"bytes", byte_array(claiming_jpeg(4097, 4096))}}),
     0, 0, text("a 4097 x 4096 image is larger than the 16777216 pixels an image may have")},
    {"PngFileClaimingTooMuch", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       // 5000 x 5000 is 25000000 pixels, over the limit of 16777216. From a file, the same refusal
       // is expected with the path in front.
       return json{{"path", d.write("huge.png", claiming_png(5000, 5000))}};
     },
     0, 0,
     [](const ImageDirectory& d) {
       return "cannot read image file " + d.path("huge.png") +
              ": a 5000 x 5000 image is larger than the 16777216 pixels an image may have";
     }},
    {"NewRawBody", "new", fixed(Bytes{1, 2, 3, 4}), 0, 0,
     text("invalid args `rgba` for command `new`: command new expected a value for key rgba but the IPC "
          "call used a bytes payload")},
    {"TruncatedJpeg", "from_bytes",
     [](const ImageDirectory&) -> std::variant<json, Bytes> {
       Bytes file = jpeg_file();
       // Cutting the end leaves the header whole, so the size is acceptable and the refusal has to
       // come from decoding.
       file.resize(file.size() - 40);
       return file;
     },
     0, 0, text("invalid JPEG image: Premature end of JPEG file")},
    {"NotAnImage", "from_bytes", fixed(Bytes{'G', 'I', 'F'}), 0, 0,
     text("unsupported image format: expected PNG or JPEG data")},
    {"BytesNotAList", "from_bytes", fixed(json{{"bytes", "iVBORw0KGgo="}}), 0, 0,
     text("invalid args `bytes` for command `from_bytes`: [json.exception.type_error.302] type must be "
          "array, but is string")},
    {"MissingFile", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       // Only names the file and never writes it, so opening it fails with the system's own
       // message.
       return json{{"path", d.path("none.png")}};
     },
     0, 0,
     [](const ImageDirectory& d) {
       return "cannot read image file " + d.path("none.png") + ": No such file or directory";
     }},
    {"Directory", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       return json{{"path", d.path("")}};
     },
     0, 0,
     [](const ImageDirectory& d) {
       return "cannot read image file " + d.path("") + ": it is a directory";
     }},
    {"TextFile", "from_path",
     [](const ImageDirectory& d) -> std::variant<json, Bytes> {
       // The exact comparison of the error also shows that nothing of the file's content is
       // repeated to the page.
       return json{{"path", d.write("secret.txt", Bytes{'p', 'w', '=', '1'})}};
     },
     0, 0,
     [](const ImageDirectory& d) {
       return "cannot read image file " + d.path("secret.txt") +
              ": unsupported image format: expected PNG or JPEG data";
     }},
    {"PathNotAString", "from_path", fixed(json{{"path", {"/a.png"}}}), 0, 0,
     text("invalid args `path` for command `from_path`: [json.exception.type_error.302] type must be "
          "string, but is array")},
};

class ImageMake : public ::testing::TestWithParam<MakeCase> {};

// Each row runs in an application of its own, so the webview's table holds only what this call put
// there. A made image is then followed through the table, its size and each of its pixels.
TEST_P(ImageMake, FilesTheImageInTheWebviewOrRefuses) {
  const MakeCase& m = GetParam();
  AllowAll policy;
  Harness h(policy);
  ImageDirectory directory;
  h.run([&](Controller& c) {
    platform::ResourceTable& table = c.app().get_webview("main")->resources();
    auto made = call(h, c, m.command, m.payload(directory));
    // A refusal must carry the exact message and leave no entry behind. The return leaves only the
    // body, and run still ends the application.
    if (m.error) {
      EXPECT_EQ(made.status, "error");
      EXPECT_EQ(made.value, m.error(directory));
      EXPECT_EQ(table.size(), 0u);
      return;
    }
    // Fatal, because an error answer holds a string and reading an id from it would throw.
    ASSERT_EQ(made.status, "ok") << body_text(made.response);
    const auto rid = made.value.get<platform::ResourceId>();
    // Looks in the webview's own table, which shows where the image was filed and not just that
    // some lookup finds it.
    EXPECT_NE(dynamic_cast<modules::ImageResource*>(table.get(rid).get()), nullptr);

    auto size = call(h, c, "size", json{{"rid", rid}});
    // The image is two blocks wide and high. The extra parentheses keep the macro from splitting
    // the braces at their commas.
    EXPECT_EQ(size.value, (json{{"width", 2 * m.side}, {"height", 2 * m.side}}));

    auto rgba = call(h, c, "rgba", json{{"rid", rid}});
    ASSERT_EQ(rgba.status, "ok");
    EXPECT_EQ(header_value(rgba.response, "Content-Type"), "application/octet-stream");
    const Bytes pixels(rgba.response.body.begin(), rgba.response.body.end());
    // Four channels for (2 * side) squared pixels: a side of 1 gives 16 bytes. Being fatal, it
    // also keeps the loop below within the data.
    ASSERT_EQ(pixels.size(), std::size_t(4) * 4 * m.side * m.side);
    for (std::uint32_t y = 0; y < 2 * m.side; ++y)
      for (std::uint32_t x = 0; x < 2 * m.side; ++x)
        for (int channel = 0; channel < 4; ++channel) {
          // The sources have no transparency, so alpha must come back as 255.
          const int want = channel < 3 ? testing_images::colour_at(x, y, m.side)[channel] : 255;
          // Rows are stored top to bottom without padding: with a side of 1, channel 0 of pixel
          // (1, 1) is at (1 * 2 + 1) * 4 = 12. The first wrong channel ends the check.
          ASSERT_NEAR(pixels[(std::size_t(y) * 2 * m.side + x) * 4 + channel], want, m.tolerance)
              << "pixel (" << x << ", " << y << ") channel " << channel;
        }
  });
}

// The row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Bridge, ImageMake, ::testing::ValuesIn(kMakes),
                         [](const auto& info) { return std::string(info.param.name); });

// A valid resource of another type, for showing that an id which exists is still refused when it
// is no image.
class NotAnImage final : public platform::Resource {};

// A one-pixel image the page makes; its resource id, or 0 (which no table hands out) when
// making it failed.
platform::ResourceId page_made_image(Harness& h, Controller& c) {
  auto made = call(h, c, "new", json{{"rgba", {1, 2, 3, 4}}, {"width", 1}, {"height", 1}});
  // Not fatal, since ASSERT macros cannot be used in a function that returns a value; callers
  // check for 0 instead.
  EXPECT_EQ(made.status, "ok");
  return made.status == "ok" ? made.value.get<platform::ResourceId>() : 0;
}

// A `width` x 1 image in the application's table, which the page does not fill.
platform::ResourceId app_image(Controller& c, std::uint32_t width) {
  // The data is width * 4 bytes, what a row of that width needs: 12 bytes for a width of 3.
  return c.app()
      .resources()
      .add(std::make_shared<modules::ImageResource>(
          platform::Image::from_rgba(std::vector<std::uint8_t>(width * 4, 9), width, 1).value()))
      .value();
}

// Keeps apart three failures with messages of their own: an id of the wrong type, an id that is
// closed, and a number that cannot be an id.
TEST(ImageById, QueriesOfClosedUnknownAndForeignIds) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    const auto rid = page_made_image(h, c);
    ASSERT_NE(rid, 0u);

    // Images in the window's and the application's tables are found as well.
    auto app_rid = app_image(c, 3);
    EXPECT_EQ(call(h, c, "size", json{{"rid", app_rid}}).value, (json{{"width", 3}, {"height", 1}}));

    // Filed in the window's table, so the "not an image" error also proves that this table was
    // searched; otherwise the id would be called invalid.
    auto foreign = c.app().get_window("main")->resources().add(std::make_shared<NotAnImage>()).value();
    auto not_image = call(h, c, "rgba", json{{"rid", foreign}});
    EXPECT_EQ(not_image.status, "error");
    EXPECT_EQ(not_image.value, "The resource id " + std::to_string(foreign) + " is not an image.");

    // Sent through request because the local call would put the image prefix before the command.
    auto closed = c.fetch("ipc", h.request("plugin:resources|close", json{{"rid", rid}}.dump()));
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(body_text(closed.value()), "null");
    // Both readers must fail once the id is closed, each with the same message.
    for (const char* command : {"rgba", "size"}) {
      auto after = call(h, c, command, json{{"rid", rid}});
      EXPECT_EQ(after.status, "error");
      EXPECT_EQ(after.value, "The resource id " + std::to_string(rid) + " is invalid.") << command;
    }
    // Refused while the arguments are read, hence an argument error and not the one for an unknown
    // id.
    auto negative = call(h, c, "size", json{{"rid", -1}});
    EXPECT_EQ(negative.value,
              "invalid args `rid` for command `size`: invalid value: -1, expected an integer in range");
  });
}

// A new document in the webview releases what the page made; the application's table, which
// the page does not fill, keeps its entries.
TEST(ImageById, ANewPageLoadReleasesThePagesImages) {
  AllowAll policy;
  Harness h(policy);
  h.run([&](Controller& c) {
    // One image goes in each table before the load, so the checks after it can tell clearing the
    // webview's table from clearing everything.
    const auto rid = page_made_image(h, c);
    ASSERT_NE(rid, 0u);
    auto app_rid = app_image(c, 1);

    auto reloaded = c.navigate_page("main", kPageUrl);
    ASSERT_TRUE(reloaded.has_value());
    // An empty table shows the image was released; the query after it shows that the old id finds
    // nothing in the other tables either.
    EXPECT_EQ(c.app().get_webview("main")->resources().size(), 0u);
    EXPECT_EQ(call(h, c, "size", json{{"rid", rid}}).value,
              "The resource id " + std::to_string(rid) + " is invalid.");
    EXPECT_EQ(call(h, c, "size", json{{"rid", app_rid}}).value, (json{{"width", 1}, {"height", 1}}));
  });
}

}  // namespace
}  // namespace bridge::testing
