// The quorvane program with a recording program in place of the system opener, for the
// whole-program tests of external links.

#include "platform/gtk/backend.h"
#include "shell/run.h"

int main() {
  std::unique_ptr<platform::AppBuilder> builder = platform::gtk::make_app_builder();
  shell::RunOptions options;
  options.opener_programs = {QUORVANE_RECORDING_OPENER, QUORVANE_RECORDING_OPENER};
  return shell::run(*builder, options);
}
