// The quorvane program: the GTK backend, driven by the shell's start-up routine.

#include "platform/gtk/backend.h"
#include "shell/run.h"

int main() {
  std::unique_ptr<platform::AppBuilder> builder = platform::gtk::make_app_builder();
  return shell::run(*builder);
}
