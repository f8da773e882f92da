#include "bridge/modules/image_module.h"

#include <memory>
#include <vector>

#include "bridge/modules/resources_module.h"
#include "platform/app.h"

namespace bridge::modules {

namespace {

using Decoded = ImageModule::Decoded;

// The reader would turn 256 into 0 and 1.5 into 1 without a word; each element is checked.
std::optional<std::string> check_bytes(const nlohmann::json& value) {
  for (const nlohmann::json& element : value)
    if (!element.is_number_integer() || element.get<std::int64_t>() < 0 ||
        element.get<std::int64_t>() > 255)
      return "invalid value: " + element.dump() + ", expected a byte (an integer from 0 to 255)";
  return std::nullopt;
}

std::optional<std::string> check_side(const nlohmann::json& value) {
  if (value.get<std::uint32_t>() == 0) return "an image is at least one pixel wide and high";
  return std::nullopt;
}

std::optional<std::string> check_no_nul(const nlohmann::json& value) {
  if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
    return "a path must not contain a NUL character";
  return std::nullopt;
}

std::vector<std::uint8_t> bytes_of(const nlohmann::json& array) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(array.size());
  for (const nlohmann::json& element : array)
    bytes.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
  return bytes;
}

const Arg kBytesArg{"bytes", ArgType::Array, Presence::Required, check_bytes};
const Arg kRidArg{"rid", ArgType::Unsigned32};

Decoded platform_result(platform::Result<platform::Image> image) {
  if (!image.has_value()) return base::Unexpected{image.error().message};
  return std::move(image).value();
}

std::optional<std::string> too_many_pixels(std::uint64_t width, std::uint64_t height) {
  if (width * height <= kMaxImagePixels) return std::nullopt;
  return "a " + std::to_string(width) + " x " + std::to_string(height) + " image is larger than the " +
         std::to_string(kMaxImagePixels) + " pixels an image may have";
}

// The header first: a picture too large is refused before the decoder takes any memory for
// it. Data whose header cannot be read goes to the decoder, whose error says what is wrong.
Decoded decode_encoded(std::span<const std::uint8_t> bytes) {
  if (auto size = platform::Image::read_size(bytes); size.has_value())
    if (auto refused = too_many_pixels(size.value().width, size.value().height))
      return base::Unexpected{*refused};
  return platform_result(platform::Image::from_encoded(bytes, kMaxImagePixels));
}

}  // namespace

base::Result<platform::Image, std::string> find_image(const Invocation& invocation,
                                                      platform::ResourceId rid) {
  std::shared_ptr<platform::Resource> resource = QUORVANE_TRY(find_resource(invocation, rid));
  auto* image = dynamic_cast<ImageResource*>(resource.get());
  if (image == nullptr)
    return base::Unexpected{"The resource id " + std::to_string(rid) + " is not an image."};
  return image->image();
}

ImageModule::ImageModule()
    : Module("image",
             {
                 maker("new",
                       {{"rgba", ArgType::Array, Presence::Required, check_bytes},
                        {"width", ArgType::Unsigned32, Presence::Required, check_side},
                        {"height", ArgType::Unsigned32, Presence::Required, check_side}},
                       decode_new),
                 // The encoded file as the call's raw body, or as a byte array under
                 // "bytes": the handler reads the payload itself.
                 maker("from_bytes", {}, decode_from_bytes),
                 maker("from_path", {{"path", ArgType::String, Presence::Required, check_no_nul}},
                       decode_from_path),
                 query("rgba", rgba),
                 query("size", size),
             }) {}

// Decoding can take a while (a large file, a large picture), so it runs as a task; the
// resource tables belong to the main thread, so the new image is filed there.
Command ImageModule::maker(std::string name, std::vector<Arg> args,
                           Decoded (*decode)(const Invocation&)) {
  return {std::move(name), Execution::Task, std::move(args), [decode](Invocation i) {
            auto image = decode(i);
            if (!image.has_value()) return (void)i.reply_error(image.error());
            platform::App* app = i.context->app();
            if (app == nullptr) return (void)i.reply_error("the application no longer takes requests");
            // Shared so that the reply can still be sent here when the loop refuses the task.
            auto invocation = std::make_shared<const Invocation>(std::move(i));
            const bool posted = app->post([app, invocation, image = std::move(image).value()]() mutable {
              platform::Webview* webview = app->get_webview(invocation->webview_label);
              if (webview == nullptr)
                return (void)invocation->reply_error("failed to acquire webview reference");
              // The page that asked may have been replaced meanwhile: the image is its, and the
              // next page's table is not the place for it.
              if (!invocation->page_is_current()) return (void)invocation->reply_error(kPageGoneText);
              auto rid = webview->resources().add(std::make_shared<ImageResource>(std::move(image)));
              if (!rid.has_value()) return (void)invocation->reply_error(rid.error().message);
              invocation->reply_json(rid.value());
            });
            if (!posted) invocation->reply_error("the application no longer takes requests");
          }};
}

Command ImageModule::query(std::string name, Answer (*answer)(const Invocation&)) {
  return {std::move(name), Execution::Immediate, {kRidArg}, [answer](Invocation i) {
            auto result = answer(i);
            if (!result.has_value()) return (void)i.reply_error(result.error());
            i.reply(std::move(result).value());
          }};
}

Decoded ImageModule::decode_new(const Invocation& i) {
  const auto rgba = bytes_of(i.args.get<nlohmann::json>("rgba"));
  const std::uint32_t width = i.args.get<std::uint32_t>("width");
  const std::uint32_t height = i.args.get<std::uint32_t>("height");
  const std::uint64_t needed = std::uint64_t(width) * height * 4;
  if (auto refused = too_many_pixels(width, height)) return base::Unexpected{*refused};
  if (rgba.size() != needed)
    return base::Unexpected{"the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " +
                            std::to_string(width) + " x " + std::to_string(height) + " image needs " +
                            std::to_string(needed)};
  return platform_result(platform::Image::from_rgba(rgba, width, height));
}

Decoded ImageModule::decode_from_bytes(const Invocation& i) {
  if (const auto* raw = std::get_if<Bytes>(&i.payload)) return decode_encoded(*raw);
  auto args = decode_arguments(i.command, {kBytesArg}, i.payload);
  if (!args.has_value()) return base::Unexpected{args.error().message};
  return decode_encoded(bytes_of(args.value().get<nlohmann::json>("bytes")));
}

Decoded ImageModule::decode_from_path(const Invocation& i) {
  const std::string& path = i.args.get<std::string>("path");
  auto bytes = platform::Image::read_file(path);
  if (!bytes.has_value()) return base::Unexpected{bytes.error().message};
  auto image = decode_encoded(bytes.value());
  if (!image.has_value())
    return base::Unexpected{"cannot read image file " + path + ": " + image.error()};
  return image;
}

ImageModule::Answer ImageModule::rgba(const Invocation& i) {
  auto image = QUORVANE_TRY(find_image(i, i.args.get<std::uint32_t>("rid")));
  return Reply::bytes(Bytes(image.rgba().begin(), image.rgba().end()));
}

ImageModule::Answer ImageModule::size(const Invocation& i) {
  auto image = QUORVANE_TRY(find_image(i, i.args.get<std::uint32_t>("rid")));
  return Reply::json({{"width", image.width()}, {"height", image.height()}});
}

}  // namespace bridge::modules
