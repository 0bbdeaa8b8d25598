#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/report_file.h"
#include "core/version.h"
#include "platform/glib_ptr.h"
#include "shell/report_save.h"
#include "shell/window.h"
#include "shell/window_bridge.h"
#include "wizard/bridge.h"

namespace qm::shell {
namespace {

using platform::GBytesPtr;
using platform::GCharPtr;
using platform::GErrorPtr;
using platform::GObjectPtr;

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* p) const noexcept { cairo_surface_destroy(p); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

constexpr char kScheme[] = "quellmark";
constexpr char kStartUri[] = "quellmark://app/";
// The installed desktop entry's name: as the program name it becomes the
// window's class (X11) and application id (Wayland), which is how desktops
// match the window to the entry's name and icon.
constexpr char kDesktopId[] = "com.quellmark.firmware_updater";
constexpr int kWidth = 820, kHeight = 600, kMinWidth = 760, kMinHeight = 560;
// What the page shows when the close guard keeps the window (app.js).
constexpr char kCloseRefused[] = "window.closeRefused && window.closeRefused();";
// The page's font list names the fonts of every system. Here only system-ui
// and the CJK family can exist, and every other name costs the first layout
// a fruitless fontconfig search per weight (some 35 ms of the start on a
// 2-core machine). The text renders in the same fonts without them.
constexpr char kFonts[] = R"(:root:root { font-family: system-ui, "Noto Sans CJK SC", sans-serif; })";

using Task = std::function<void()>;

gboolean RunTask(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}
void FreeTask(gpointer data) { delete static_cast<Task*>(data); }

// The chosen path, or nothing when the user cancelled.
using Choice = Result<std::optional<std::string>>;

// Where a routine started on the main loop hands its outcome to the thread
// that waits for it.
template <class T>
using Outcome = std::shared_ptr<std::promise<T>>;

struct SaveState {
  Outcome<Choice> done;
};

struct ScriptState {
  Outcome<Status> done;
};

struct SnapshotState {
  Outcome<Status> done;
  std::string path;
};

// "<what>: <message>" for a failed asynchronous call; frees `error`.
Error TakeError(const char* what, GError* error, const char* otherwise) {
  const GErrorPtr owned(error);
  std::string text = what;
  text += ": ";
  text += owned ? owned->message : otherwise;
  return Error::plain(std::move(text));
}

// A chosen name without an extension gets the filter's one.
// GLib's folder names, of which any may be missing.
std::string NonNull(const char* s) { return s != nullptr ? s : ""; }

std::string WithJsonExtension(std::string path) {
  const auto slash = path.rfind('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.find('.') == std::string::npos) path += ".json";
  return path;
}

}  // namespace

struct Window::Impl {
  Settings s;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<bool> running{false};
  std::atomic<bool> open{true};

  std::mutex mu;
  bool accepting = true;  // guarded by mu: false once the main loop has ended
  int workers = 0;        // guarded by mu
  std::condition_variable workersDone;

  // The pointer press in progress on the web view, for a move drag.
  bool pressed = false;
  guint pressButton = 0;
  gint pressX = 0, pressY = 0;
  guint32 pressTime = 0;

  ~Impl() {
    WaitForWorkers();
    if (window != nullptr) gtk_widget_destroy(window);
    Flush();
  }

  // Queues `task` on the main loop. Replies of page calls always go; other
  // work is refused (false) once the loop has ended.
  bool Post(Task task, bool always = false) {
    std::lock_guard lock(mu);
    if (!accepting && !always) return false;
    g_idle_add_full(G_PRIORITY_DEFAULT, RunTask, new Task(std::move(task)), FreeTask);
    return true;
  }

  // Runs `task` on the main thread and waits for it; false when it could not run.
  bool RunAndWait(Task task) {
    if (std::this_thread::get_id() == mainThread) {
      task();
      return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    if (!Post([task = std::move(task), done] {
          task();
          done->set_value();
        })) {
      return false;
    }
    finished.wait();
    return true;
  }

  // Starts `start` on the main loop while the window is open; it hands its
  // outcome to `done`, at once or from a callback, and this waits for it.
  // "<what>: the window is closed" when the window is gone first.
  template <class T>
  T Await(const char* what, std::function<void(Outcome<T> done)> start) {
    auto done = std::make_shared<std::promise<T>>();
    auto outcome = done->get_future();
    const Error closed = Error::plain(std::string(what) + ": the window is closed");
    const bool posted = Post([this, start = std::move(start), done, closed] {
      if (window == nullptr) {
        done->set_value(fail(closed));
        return;
      }
      start(done);
    });
    if (!posted) return fail(closed);
    return outcome.get();
  }

  // The save dialog, modal over the window.
  // Worded in the page's language: the system's own labels follow the
  // process locale instead.
  Choice ChooseReportPath(const wizard::SaveDialogText& words) {
    return Await<Choice>("report dialog", [this, words](Outcome<Choice> done) {
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(words.Prompt.c_str(), GTK_WINDOW(window), GTK_FILE_CHOOSER_ACTION_SAVE,
                                      words.Accept.c_str(), words.Cancel.c_str());
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_create_folders(chooser, TRUE);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, std::string(kReportFileName).c_str());
      const std::string folder =
          ReportFolder({NonNull(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)),
                        NonNull(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)), NonNull(g_get_home_dir())});
      if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, "JSON");
      gtk_file_filter_add_pattern(filter, "*.json");
      gtk_file_chooser_add_filter(chooser, filter);
      gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
      g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), new SaveState{std::move(done)});
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    });
  }

  void StartWorker(Task task) {
    {
      std::lock_guard lock(mu);
      ++workers;
    }
    std::thread([this, task = std::move(task)] {
      task();
      std::lock_guard lock(mu);
      if (--workers == 0) workersDone.notify_all();
    }).detach();
  }

  void WaitForWorkers() {
    {
      std::lock_guard lock(mu);
      accepting = false;
    }
    s.service->CancelScan();
    std::unique_lock lock(mu);
    workersDone.wait(lock, [this] { return workers == 0; });
  }

  // Runs what is still queued on the main loop (replies, waiting routines).
  static void Flush() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  void WindowOperation(const std::string& name) {
    if (window == nullptr) return;
    GtkWindow* w = GTK_WINDOW(window);
    if (name == "window.minimise") {
      gtk_window_iconify(w);
    } else if (name == "window.toggleMaximise") {
      if (gtk_window_is_maximized(w)) {
        gtk_window_unmaximize(w);
      } else {
        gtk_window_maximize(w);
      }
    } else if (name == "window.close") {
      gtk_window_close(w);  // raises delete-event, so the close guard applies
    } else if (name == "window.startDrag") {
      if (pressed) gtk_window_begin_move_drag(w, static_cast<gint>(pressButton), pressX, pressY, pressTime);
    }
  }

  // --- signal handlers -----------------------------------------------------

  static void OnScheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    const Served served = ServeWindow(*self->s.files, path != nullptr ? path : "/");
    const GBytesPtr bytes(g_bytes_new(served.body.bytes().data(), served.body.size()));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(served.body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(served.status),
                                          served.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response.get(), served.contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void ReplyText(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
    const GObjectPtr<JSCValue> value(jsc_value_new_string(js, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }

  static gboolean OnMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
    auto* self = static_cast<Impl*>(data);
    const GCharPtr raw(jsc_value_to_string(value));
    auto message = ParseMessage(raw ? raw.get() : "");
    if (!message) {
      webkit_script_message_reply_return_error_message(reply, message.error().text().c_str());
      return TRUE;
    }
    JSCContext* js = jsc_value_get_context(value);
    if (IsWindowOperation(*message)) {
      self->WindowOperation(message->name);
      ReplyText(reply, js, "null");
      return TRUE;
    }
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    self->StartWorker([self, reply, js, m = std::move(*message)] {
      auto result = wizard::CallBound(*self->s.service, m.name, m.args);
      self->Post(
          [reply, js, result = std::move(result)] {
            if (result) {
              ReplyText(reply, js, result->json);
            } else {
              webkit_script_message_reply_return_error_message(reply, result.error().text().c_str());
            }
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
          },
          true);
    });
    return TRUE;
  }

  static gboolean OnPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (event->type == GDK_BUTTON_PRESS) {
      self->pressed = true;
      self->pressButton = event->button;
      self->pressX = static_cast<gint>(event->x_root);
      self->pressY = static_cast<gint>(event->y_root);
      self->pressTime = event->time;
    }
    return FALSE;
  }

  static gboolean OnRelease(GtkWidget*, GdkEventButton*, gpointer data) {
    static_cast<Impl*>(data)->pressed = false;
    return FALSE;
  }

  // Zooming with Ctrl and the wheel is off.
  static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    return (event->state & GDK_CONTROL_MASK) != 0 ? TRUE : FALSE;
  }

  // The page names itself in its language; the window list and the task bar
  // show the same name.
  static void OnTitle(WebKitWebView* view, GParamSpec*, gpointer data) {
    const char* title = webkit_web_view_get_title(view);
    if (title != nullptr && *title != '\0') gtk_window_set_title(GTK_WINDOW(static_cast<Impl*>(data)->window), title);
  }

  // The close guard: the window stays while an action runs, and the page
  // says why (a close from the keyboard or the window manager is no click
  // on the page's own button).
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!self->s.service->IsBusy()) return FALSE;
    if (self->view != nullptr) {
      webkit_web_view_evaluate_javascript(self->view, kCloseRefused, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    return TRUE;
  }

  static void OnDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->window = nullptr;
    self->view = nullptr;
    self->open.store(false);
    if (self->running.load()) gtk_main_quit();
  }

  static void OnSaveResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<SaveState> state(static_cast<SaveState*>(data));
    const GObjectPtr<GtkNativeDialog> owned(dialog);
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (const GCharPtr name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))); name) {
        path = WithJsonExtension(name.get());
      }
    }
    state->done->set_value(std::move(path));
  }

  static void OnScriptDone(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptState> state(static_cast<ScriptState*>(data));
    GError* error = nullptr;
    const GObjectPtr<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (!value) {
      state->done->set_value(fail(TakeError("script", error, "no result")));
      return;
    }
    state->done->set_value(Status{});
  }

  static void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<SnapshotState> state(static_cast<SnapshotState*>(data));
    GError* error = nullptr;
    const CairoSurfacePtr surface(webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error));
    if (!surface) {
      state->done->set_value(fail(TakeError("capture", error, "no image")));
      return;
    }
    const cairo_status_t written = cairo_surface_write_to_png(surface.get(), state->path.c_str());
    if (written != CAIRO_STATUS_SUCCESS) {
      state->done->set_value(fail(Error::plain(OpText("capture", state->path, cairo_status_to_string(written)))));
      return;
    }
    state->done->set_value(Status{});
  }
};

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;

Result<std::unique_ptr<Window>> Window::New(Settings s) {
  if (s.service == nullptr || s.files == nullptr) return fail(Error::plain("window: no service or no files"));
  g_set_prgname(kDesktopId);
  if (!gtk_init_check(nullptr, nullptr)) return fail(Error::plain("window: cannot open the display"));
  auto impl = std::make_unique<Impl>();
  impl->s = std::move(s);
  Impl* self = impl.get();

  const std::string data = impl->s.dataDir;
  const std::string cache = data + "/cache";
  const GObjectPtr<WebKitWebsiteDataManager> store(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  impl->context.reset(webkit_web_context_new_with_website_data_manager(store.get()));
  if (!impl->s.languages.empty()) {
    std::vector<const gchar*> tags;
    for (const auto& l : impl->s.languages) tags.push_back(l.c_str());
    tags.push_back(nullptr);
    webkit_web_context_set_preferred_languages(impl->context.get(), tags.data());
  }
  webkit_web_context_register_uri_scheme(impl->context.get(), kScheme, Impl::OnScheme, self, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  impl->content.reset(webkit_user_content_manager_new());
  g_signal_connect(impl->content.get(), "script-message-with-reply-received::quellmark", G_CALLBACK(Impl::OnMessage),
                   self);
  webkit_user_content_manager_register_script_message_handler_with_reply(impl->content.get(),
                                                                         std::string(kHandlerName).c_str(), nullptr);
  WebKitUserStyleSheet* fonts = webkit_user_style_sheet_new(kFonts, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(impl->content.get(), fonts);
  webkit_user_style_sheet_unref(fonts);

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // Drawn without GL compositing: it starts faster, takes less memory and
  // works on displays without GL (a virtual X server).
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Page errors go to the standard output, where a log of the run keeps them.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl->context.get(), "user-content-manager",
                              impl->content.get(), "settings", settings.get(), nullptr));
  impl->view = WEBKIT_WEB_VIEW(view);
  gtk_drag_dest_unset(view);  // no file drop
  g_signal_connect(view, "button-press-event", G_CALLBACK(Impl::OnPress), self);
  g_signal_connect(view, "button-release-event", G_CALLBACK(Impl::OnRelease), self);
  g_signal_connect(view, "scroll-event", G_CALLBACK(Impl::OnScroll), self);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  impl->window = window;
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_title(w, std::string(kProductName).c_str());
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_default_size(w, kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(Impl::OnDelete), self);
  g_signal_connect(view, "notify::title", G_CALLBACK(Impl::OnTitle), self);
  g_signal_connect(window, "destroy", G_CALLBACK(Impl::OnDestroy), self);

  webkit_web_view_load_uri(impl->view, kStartUri);
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

void Window::Run() {
  Impl& self = *impl_;
  if (self.window == nullptr) return;
  gtk_widget_show_all(self.window);
  self.running.store(true);
  gtk_main();
  self.running.store(false);
  self.WaitForWorkers();
  Impl::Flush();
}

Result<wizard::SaveOutcome> Window::SaveReport(const std::string& bytes, const wizard::SaveDialogText& words) {
  Impl& self = *impl_;
  return SaveReportThrough([&self, &words](const std::string&) { return self.ChooseReportPath(words); }, bytes,
                           words.Prompt);
}

void Window::Quit() {
  Impl& self = *impl_;
  if (!self.running.load()) return;
  self.RunAndWait([&self] {
    // The quit guard: nothing ends while an action runs.
    if (self.window == nullptr || self.s.service->IsBusy()) return;
    gtk_widget_destroy(self.window);
  });
}

void Window::RunScript(const std::string& script) {
  Impl& self = *impl_;
  self.Post([&self, script] {
    if (self.view != nullptr) {
      webkit_web_view_evaluate_javascript(self.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
  });
}

bool Window::IsOpen() const { return impl_->open.load(); }

Status Window::RunScriptAndWait(const std::string& body) {
  Impl& self = *impl_;
  return self.Await<Status>("script", [&self, body](Outcome<Status> done) {
    webkit_web_view_call_async_javascript_function(self.view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   Impl::OnScriptDone, new ScriptState{std::move(done)});
  });
}

Status Window::Capture(const std::string& path) {
  Impl& self = *impl_;
  return self.Await<Status>("capture", [&self, path](Outcome<Status> done) {
    webkit_web_view_get_snapshot(self.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 Impl::OnSnapshot, new SnapshotState{std::move(done), path});
  });
}

std::vector<std::string> UserLanguages() {
  std::vector<std::string> names;
  for (const gchar* const* n = g_get_language_names(); *n != nullptr; ++n) names.emplace_back(*n);
  return LanguageTags(names);
}

}  // namespace qm::shell
