// The desktop window: one frameless GTK window holding a web view that shows
// the packed front-end tree and lets the page call the wizard.
//
// The main loop, the window's events, the save dialog and the web view live
// on the thread that called New and Run (the main thread). Page calls run on
// worker threads, so a running action never stalls the window and
// CancelScan reaches a running scan; replies go back through the main loop.
// Closing the window and quitting are refused while the wizard is busy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/asset_tree.h"
#include "base/error.h"
#include "wizard/service.h"

namespace qm::shell {

struct Settings {
  wizard::Service* service = nullptr;  // outlives the window
  const AssetTree* files = nullptr;    // the front-end tree; outlives the window
  std::string dataDir;                 // the web view's persistent data (local storage)
  std::vector<std::string> languages;  // handed to the web view; empty keeps its default
};

class Window {
 public:
  // Opens the display, builds the window and starts loading the page. An
  // error when there is no display.
  static Result<std::unique_ptr<Window>> New(Settings s);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Shows the window and runs the main loop until the application ends.
  // Main thread only, once. Waits for page calls still running.
  void Run();

  // The routines below may be called from any thread but the main thread's
  // own callbacks; each waits for the main thread.

  // Ends the application unless the wizard is busy; nothing when the main
  // loop is not running. The page's "close" does the same once answered; a
  // report is saved through the native save dialog, modal to the window,
  // and written with permission 0600.
  void Quit();
  // Runs a script in the page without waiting for its result.
  void RunScript(const std::string& script);
  // Runs `body` as the body of an async function in the page and waits until
  // its promise settles: an error when it throws or the page is not there.
  Status RunScriptAndWait(const std::string& body);
  // False once the window has been closed.
  bool IsOpen() const;
  // Writes the web view's visible area into a PNG file.
  Status Capture(const std::string& path);

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The user's languages as the system lists them, as language tags.
std::vector<std::string> UserLanguages();

}  // namespace qm::shell
