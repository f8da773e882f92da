#pragma once

// Whether the engine composites pages on a GPU.

#include <string>

namespace platform::gtk {

// True when `device_dir` (the system's is "/dev") holds a device that a GPU driver renders
// through: a DRM render node (dri/renderD*) or the NVIDIA driver's own device (nvidia0).
bool has_gpu_device(const std::string& device_dir);

// Without one, the engine's compositing runs on the software rasterizer, which draws no
// faster than the engine's own painting and holds far more memory (about 80 MB for one
// small page, the whole program tree at 1.8 times the size); pages are then painted
// without it. WebGL keeps working either way.
bool composite_on_gpu();

}  // namespace platform::gtk
