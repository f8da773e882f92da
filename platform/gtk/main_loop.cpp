/*
 * Wraps a callable in an idle source that runs it once; the source owns the callable and deletes
 * it when destroyed.
 */
#include "platform/gtk/main_loop.h"

#include <utility>

namespace platform::gtk {

GRefPtr<GSource> post_to_loop(GMainContext* context, std::function<void()> task, int priority) {
  auto source = GRefPtr<GSource>::adopt(g_idle_source_new());
  g_source_set_priority(source.get(), priority);
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  // The context takes its own reference, so dropping the returned one does not cancel the task.
  g_source_attach(source.get(), context);
  return source;
}

}  // namespace platform::gtk
