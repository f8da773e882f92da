#pragma once

// "plugin:image|...": images the page makes from RGBA pixels, from encoded PNG or JPEG data
// or from an image file. Each lives in the calling webview's resource table until the page
// closes it ("plugin:resources|close") or the exit clean-up clears the tables.

#include <cstdint>
#include <string>

#include "base/result.h"
#include "bridge/module.h"
#include "platform/image.h"
#include "platform/resources.h"

namespace bridge::modules {

// The most pixels an image a page makes may have (4096 x 4096, 64 MiB of RGBA). Encoded
// data is refused from its header, before anything is decoded: a small file can claim a
// picture of gigabytes.
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t(1) << 24;

// An image as a resource-table entry.
class ImageResource final : public platform::Resource {
 public:
  explicit ImageResource(platform::Image image) : m_image(std::move(image)) {}
  const platform::Image& image() const { return m_image; }
  std::uint64_t bytes() const override { return m_image.rgba().size(); }

 private:
  platform::Image m_image;
};

// The image under `rid` in the calling webview's table, then its window's, then the
// application's: the order in which resources|close looks. The error is the text the page
// gets. Main thread. For the commands of other modules that take an image by id.
base::Result<platform::Image, std::string> find_image(const Invocation& invocation,
                                                      platform::ResourceId rid);

class ImageModule final : public Module {
 public:
  ImageModule();

  using Decoded = base::Result<platform::Image, std::string>;
  using Answer = base::Result<Reply, std::string>;

  // The images the page asks for; they run on a worker thread.
  static Decoded decode_new(const Invocation& invocation);
  static Decoded decode_from_bytes(const Invocation& invocation);
  static Decoded decode_from_path(const Invocation& invocation);
  // Queries of an existing image; main thread.
  static Answer rgba(const Invocation& invocation);
  static Answer size(const Invocation& invocation);

 private:
  static Command maker(std::string name, std::vector<Arg> args, Decoded (*decode)(const Invocation&));
  static Command query(std::string name, Answer (*answer)(const Invocation&));
};

}  // namespace bridge::modules
