/* The baseline for start-up and memory: the least a program needs to show one page in
 * WebKitGTK, in a window of the size and place the shell gives its main window (88 % of the
 * monitor, centred), with a persistent website data store as the shell has. Not part of the
 * product: bench/startup/startup_bench.py runs it beside quorvane.
 *
 *   bare_webkit URL DATA_DIR [no-gpu]
 *
 * With "no-gpu" the view paints as quorvane's do on a machine that has no GPU: without the GPU
 * compositing (hardware acceleration policy "never") and without the engine's search for GPU
 * buffers to share (WEBKIT_DISABLE_DMABUF_RENDERER): the bench prints that comparison beside
 * the one with the engine's defaults.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static gboolean on_delete(GtkWidget *widget, GdkEvent *event, gpointer data) {
  (void)widget; (void)event; (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc != 3 && !(argc == 4 && g_str_equal(argv[3], "no-gpu"))) {
    g_printerr("usage: bare_webkit URL DATA_DIR [no-gpu]\n");
    return 2;
  }
  if (argc == 4) g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);

  GdkMonitor *monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
  if (!monitor) monitor = gdk_display_get_monitor(gdk_display_get_default(), 0);
  GdkRectangle area = {0, 0, 1920, 1080};
  if (monitor) gdk_monitor_get_geometry(monitor, &area);
  int width = (int)(area.width * 0.88 + 0.5), height = (int)(area.height * 0.88 + 0.5);

  gchar *cache = g_build_filename(argv[2], "cache", NULL);
  WebKitWebsiteDataManager *manager = webkit_website_data_manager_new(
      "base-data-directory", argv[2], "base-cache-directory", cache, NULL);
  WebKitWebContext *context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  g_free(cache);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), area.x + (area.width - width) / 2,
                  area.y + (area.height - height) / 2);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  if (argc == 4)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  g_object_unref(context);
  return 0;
}
