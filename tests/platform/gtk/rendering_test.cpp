// Whether a device folder offers a GPU to render with, on folders made for each case.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gtk/rendering.h"

namespace {

// The name serves both as part of the scratch folder's path and as the test's suffix, so it must
// be unique and hold only letters, digits and underscores.
struct DeviceCase {
  const char* name;
  std::vector<std::string> files;  // paths below the device folder
  bool gpu;
};

// The false rows are near misses: a card without a render node, the NVIDIA control node without a
// numbered device, and a render node's name outside the dri folder.
const DeviceCase kCases[] = {
    {"Nothing", {}, false},
    {"RenderNode", {"dri/renderD128"}, true},
    {"CardWithoutRenderNode", {"dri/card0"}, false},
    {"SeveralNodes", {"dri/card1", "dri/renderD129"}, true},
    {"NvidiaDevice", {"nvidia0", "nvidiactl"}, true},
    {"NvidiaControlOnly", {"nvidiactl"}, false},
    {"RenderNodeNameElsewhere", {"renderD128"}, false},
};

class Devices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, OfferAGpuOnlyWithARenderDevice) {
  const DeviceCase& c = GetParam();
  const std::filesystem::path root =
      std::filesystem::path(::testing::TempDir()) / ("devices-" + std::string(c.name));
  // A run that was cut short may have left this folder behind, and its old entries would change
  // the answer.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const std::string& file : c.files) {
    std::filesystem::create_directories((root / file).parent_path());
    // An ordinary file of one zero byte takes the device node's place, so these cases hold only as
    // long as the check goes by path and not by file type. The parent folder must exist first, or
    // the stream would create nothing.
    std::ofstream(root / file).put('\0');
  }
  EXPECT_EQ(platform::gtk::has_gpu_device(root.string()), c.gpu);
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Rendering, Devices, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Rendering, AMissingDeviceFolderOffersNoGpu) {
  EXPECT_FALSE(platform::gtk::has_gpu_device("/nonexistent/quorvane-devices"));
}

}  // namespace
