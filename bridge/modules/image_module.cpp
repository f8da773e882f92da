#include "bridge/modules/image_module.h"

#include <memory>
#include <vector>

#include "platform/app.h"

namespace bridge::modules {

namespace {

using Decoded = ImageModule::Decoded;

std::string invalid_rid_text(platform::ResourceId rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// The reader would turn 256 into 0 and 1.5 into 1 without a word; each element is checked.
base::Result<std::vector<std::uint8_t>, std::string> byte_array_arg(const Invocation& i, std::string_view key) {
  auto values = i.arg<std::vector<nlohmann::json>>(key);
  if (!values.has_value()) return base::Unexpected{values.error().message};
  std::vector<std::uint8_t> bytes;
  bytes.reserve(values.value().size());
  for (const nlohmann::json& value : values.value()) {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255)
      return base::Unexpected{argument_error(i.command, key,
                                             "invalid value: " + value.dump() +
                                                 ", expected a byte (an integer from 0 to 255)")
                                  .message};
    bytes.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  return bytes;
}

base::Result<std::uint32_t, std::string> side_arg(const Invocation& i, std::string_view key) {
  auto side = i.arg<std::uint32_t>(key);
  if (!side.has_value()) return base::Unexpected{side.error().message};
  if (side.value() == 0)
    return base::Unexpected{argument_error(i.command, key, "an image is at least one pixel wide and high").message};
  return side.value();
}

Decoded platform_result(platform::Result<platform::Image> image) {
  if (!image.has_value()) return base::Unexpected{image.error().message};
  return std::move(image).value();
}

}  // namespace

base::Result<platform::Image, std::string> find_image(const Invocation& invocation, platform::ResourceId rid) {
  platform::App* app = invocation.context->app();
  if (app == nullptr) return base::Unexpected{invalid_rid_text(rid)};
  std::shared_ptr<platform::Resource> resource;
  if (platform::Webview* webview = app->get_webview(invocation.webview_label))
    resource = webview->resources().get(rid);
  if (!resource)
    if (platform::Window* window = app->get_window(invocation.window_label))
      resource = window->resources().get(rid);
  if (!resource) resource = app->resources().get(rid);
  if (!resource) return base::Unexpected{invalid_rid_text(rid)};
  auto* image = dynamic_cast<ImageResource*>(resource.get());
  if (image == nullptr) return base::Unexpected{"The resource id " + std::to_string(rid) + " is not an image."};
  return image->image();
}

ImageModule::ImageModule() : Module("image") {
  add_maker("new", decode_new);
  add_maker("from_bytes", decode_from_bytes);
  add_maker("from_path", decode_from_path);
  add_query("rgba", rgba);
  add_query("size", size);
}

// Decoding can take a while (a large file, a large picture), so it runs as a task; the
// resource tables belong to the main thread, so the new image is filed there.
void ImageModule::add_maker(std::string command, Decoded (*decode)(const Invocation&)) {
  add_command(std::move(command), Execution::Task, [decode](Invocation i) {
    auto image = decode(i);
    if (!image.has_value()) return (void)i.reply_error(image.error());
    platform::App* app = i.context->app();
    if (app == nullptr) return (void)i.reply_error("the application no longer takes requests");
    // Shared so that the reply can still be sent here when the loop refuses the task.
    auto invocation = std::make_shared<const Invocation>(std::move(i));
    const bool posted = app->post([app, invocation, image = std::move(image).value()]() mutable {
      platform::Webview* webview = app->get_webview(invocation->webview_label);
      if (webview == nullptr) return (void)invocation->reply_error("failed to acquire webview reference");
      const platform::ResourceId rid = webview->resources().add(std::make_shared<ImageResource>(std::move(image)));
      invocation->reply_json(rid);
    });
    if (!posted) invocation->reply_error("the application no longer takes requests");
  });
}

void ImageModule::add_query(std::string command, Answer (*query)(const Invocation&)) {
  add_command(std::move(command), Execution::Immediate, [query](Invocation i) {
    auto answer = query(i);
    if (!answer.has_value()) return (void)i.reply_error(answer.error());
    i.reply(std::move(answer).value());
  });
}

Decoded ImageModule::decode_new(const Invocation& i) {
  auto rgba = QUORVANE_TRY(byte_array_arg(i, "rgba"));
  auto width = QUORVANE_TRY(side_arg(i, "width"));
  auto height = QUORVANE_TRY(side_arg(i, "height"));
  const std::uint64_t needed = std::uint64_t(width) * height * 4;
  if (needed / 4 > platform::Image::kMaxPixels)
    return base::Unexpected{"a " + std::to_string(width) + " x " + std::to_string(height) +
                            " image is larger than the " + std::to_string(platform::Image::kMaxPixels) +
                            " pixels an image may have"};
  if (rgba.size() != needed)
    return base::Unexpected{"the RGBA data holds " + std::to_string(rgba.size()) + " bytes, but a " +
                            std::to_string(width) + " x " + std::to_string(height) + " image needs " +
                            std::to_string(needed)};
  return platform_result(platform::Image::from_rgba(rgba, width, height));
}

Decoded ImageModule::decode_from_bytes(const Invocation& i) {
  // The encoded file as the call's raw body, or as a byte array under "bytes".
  if (const auto* raw = std::get_if<Bytes>(&i.payload)) return platform_result(platform::Image::from_encoded(*raw));
  auto bytes = QUORVANE_TRY(byte_array_arg(i, "bytes"));
  return platform_result(platform::Image::from_encoded(bytes));
}

Decoded ImageModule::decode_from_path(const Invocation& i) {
  auto path = i.arg<std::string>("path");
  if (!path.has_value()) return base::Unexpected{path.error().message};
  if (path.value().find('\0') != std::string::npos)
    return base::Unexpected{argument_error(i.command, "path", "a path must not contain a NUL character").message};
  return platform_result(platform::Image::from_file(path.value()));
}

ImageModule::Answer ImageModule::rgba(const Invocation& i) {
  auto rid = i.arg<platform::ResourceId>("rid");
  if (!rid.has_value()) return base::Unexpected{rid.error().message};
  auto image = QUORVANE_TRY(find_image(i, rid.value()));
  return Reply::bytes(Bytes(image.rgba().begin(), image.rgba().end()));
}

ImageModule::Answer ImageModule::size(const Invocation& i) {
  auto rid = i.arg<platform::ResourceId>("rid");
  if (!rid.has_value()) return base::Unexpected{rid.error().message};
  auto image = QUORVANE_TRY(find_image(i, rid.value()));
  return Reply::json({{"width", image.width()}, {"height", image.height()}});
}

}  // namespace bridge::modules
