// The floor for the window's start: a bare GTK window with a WebKitGTK view
// that shows a page with a heading and a button, built as the updater's
// window is (no GL compositing, a data folder of its own), and nothing else:
// no wizard, no package, no bridge. Prints
//   rendered-ns <CLOCK_REALTIME at the first rendered frame>
//   pss-kib <sum over the process tree, one second later>
// as window_start does, then ends. Run by bench/run-window.sh.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "window/process_tree.h"

namespace {

constexpr char kPage[] = R"(<!doctype html><html><head><meta charset="utf-8"><style>
  body { font: 15px sans-serif; margin: 0; } h1 { font-size: 22px; } button { padding: 6px 14px; }
</style></head><body><div id="app"><h1>Quellmark</h1><button type="button">Begin</button></div></body></html>)";

constexpr char kRendered[] = R"(
  if (!document.querySelector("#app h1") || !document.querySelector("#app button")) throw new Error("not yet");
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
)";

struct Bench {
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
};

void Poll(Bench* b);

void OnScript(GObject* source, GAsyncResult* result, gpointer data) {
  auto* b = static_cast<Bench*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value == nullptr) {
    g_clear_error(&error);
    g_timeout_add(
        5,
        +[](gpointer d) -> gboolean {
          Poll(static_cast<Bench*>(d));
          return G_SOURCE_REMOVE;
        },
        b);
    return;
  }
  g_object_unref(value);
  const auto rendered = std::chrono::system_clock::now().time_since_epoch();
  std::printf("rendered-ns %lld\n", static_cast<long long>(std::chrono::nanoseconds(rendered).count()));
  g_timeout_add(
      1000,
      +[](gpointer) -> gboolean {
        std::printf("pss-kib %ld\n", qm::bench::TreePssKib(static_cast<int>(::getpid())));
        std::fflush(stdout);
        gtk_main_quit();
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void Poll(Bench* b) {
  webkit_web_view_call_async_javascript_function(b->view, kRendered, -1, nullptr, nullptr, nullptr, nullptr, OnScript,
                                                 b);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* home = std::getenv("HOME");
  const std::string data = std::string(home != nullptr ? home : "/tmp") + "/bare-window";
  WebKitWebsiteDataManager* store = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(store);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  Bench b;
  b.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  b.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(b.window), 820, 600);
  gtk_container_add(GTK_CONTAINER(b.window), GTK_WIDGET(b.view));
  webkit_web_view_load_html(b.view, kPage, "about:blank");
  gtk_widget_show_all(b.window);
  Poll(&b);
  gtk_main();
  gtk_widget_destroy(b.window);
  g_object_unref(settings);
  g_object_unref(context);
  g_object_unref(store);
  return 0;
}
