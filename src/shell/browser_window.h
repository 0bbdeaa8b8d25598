// The updater's window on Windows: the page served over HTTP on 127.0.0.1,
// in this process, through the wizard's one bridge, and shown by the
// system's browser in application mode (shell/browser.h). Every call of the
// page must carry the run's secret, which the page gets for the one-time
// code of its start address's fragment; neither is printed, logged or
// written here, and the address opens nothing once the page has started.
//
// The window ends when the wizard quits ("close"), or when it is gone
// (shell/page_life.h), once no action runs: nothing ends under an action.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/asset_tree.h"
#include "base/error.h"
#include "shell/browser.h"
#include "shell/http_host.h"
#include "shell/page_life.h"
#include "wizard/service.h"

namespace qm::shell {

inline constexpr std::string_view kSecretHeader = "X-Quellmark-Secret";

struct BrowserWindowSettings {
  const AssetTree* files = nullptr;  // the front-end tree; outlives the window
  std::string profileDir;            // the browser's own profile folder, made already
  std::string language;              // the browser's language ("zh-CN"); empty: its own
  // Called once when the window is gone while an action still runs: the
  // process ends as soon as the action is over.
  std::function<void()> onFinishing;
};

class BrowserWindow {
 public:
  // Makes the run's secret and binds a free port.
  static Result<std::unique_ptr<BrowserWindow>> New(BrowserWindowSettings s);
  ~BrowserWindow();
  BrowserWindow(const BrowserWindow&) = delete;
  BrowserWindow& operator=(const BrowserWindow&) = delete;

  // Opens the page in the browser, then serves it until the wizard quits or
  // the window is gone. An error when no browser could open it. Once.
  Status Run(wizard::Service& service);

  // The native save dialog, then the file written with permission 0600.
  Result<wizard::SaveOutcome> SaveReport(const std::string& bytes, const wizard::SaveDialogText& dialog);
  // The wizard's Quit: ends once the answer to "close" is out.
  void Quit();
  // Ends as soon as no action runs.
  void End();
  // False once Run has ended.
  bool IsOpen() const { return !closed_.load(); }

 private:
  explicit BrowserWindow(BrowserWindowSettings s, std::string secret);
  void onPage(PageEvent event);
  void watch(wizard::Service& service, BrowserProcess* process, std::stop_token stop);

  BrowserWindowSettings s_;
  std::string secret_;
  int port_ = 0;
  std::unique_ptr<HttpHost> host_;
  std::unique_ptr<PageLife> life_;  // set before serving starts
  std::atomic<bool> closed_{false};
  std::atomic<bool> endAsked_{false};
  // The browser started for the page while Run serves it; none otherwise.
  std::atomic<const BrowserProcess*> browser_{nullptr};
};

}  // namespace qm::shell
