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
// without it. WebGL keeps working either way. Measured with WebKitGTK 2.50; can go once the
// engine leaves compositing off by itself where there is no GPU (tools/bench.sh's start-up
// and memory ratios against the bare program show when).
bool composite_on_gpu();

// Where there is no GPU either, tells the engine not to look for GPU buffers it could share
// with the web process. The search starts the software GL stack (the rasterizer and its
// compiler) in this process, a fifth of the time to the first page, only to find that it can
// import none and fall back to shared memory. Call it first, before any other thread runs and
// before any engine call: the engine reads the setting once. Programs this one starts do not
// inherit it. Needed with WebKitGTK 2.50; can go once the engine skips the search where no
// render node exists.
void prepare_engine_rendering();

}  // namespace platform::gtk
