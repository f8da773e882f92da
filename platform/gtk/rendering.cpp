/*
 * Looks for GPU device nodes, once per process for the system's own folder, and sets an
 * environment variable for the engine when none is found.
 */
#include "platform/gtk/rendering.h"

#include <filesystem>
#include <system_error>

#include "base/environment.h"

namespace platform::gtk {

bool has_gpu_device(const std::string& device_dir) {
  const std::filesystem::path root(device_dir);
  std::error_code error;
  if (std::filesystem::exists(root / "nvidia0", error)) return true;
  // A missing dri folder sets the error instead of throwing, so the loop is skipped and the answer
  // is false.
  for (std::filesystem::directory_iterator it(root / "dri", error), end; !error && it != end;
       it.increment(error))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

bool composite_on_gpu() {
  // The devices do not come and go while the program runs.
  static const bool gpu = has_gpu_device("/dev");
  return gpu;
}

void prepare_engine_rendering() {
  if (!composite_on_gpu()) base::set_for_this_process("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

}  // namespace platform::gtk
