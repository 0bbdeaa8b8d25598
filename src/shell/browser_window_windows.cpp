#include "shell/browser_window.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/random.h"
#include "base/scope_exit.h"
#include "shell/program_icon.h"
#include "shell/report_save.h"

namespace qm::shell {
namespace {

// How often the watcher looks at the browser process and the page's signals:
// the updater ends within a few seconds after its window is gone.
constexpr std::chrono::milliseconds kWatchEvery{250};

}  // namespace

Result<std::unique_ptr<BrowserWindow>> BrowserWindow::New(BrowserWindowSettings s) {
  auto secret = RandomHex(32);
  if (!secret) return fail(Error::wrap("the window's secret: ", secret.error()));
  std::unique_ptr<BrowserWindow> window(new BrowserWindow(std::move(s), std::move(*secret)));
  auto port = window->host_->Bind(0);
  if (!port) return fail(port.error());
  window->port_ = *port;
  return window;
}

BrowserWindow::BrowserWindow(BrowserWindowSettings s, std::string secret)
    : s_(std::move(s)), secret_(std::move(secret)) {
  HttpHostSettings host;
  host.files = s_.files;
  host.callHeader = std::string(kSecretHeader);
  host.callValue = secret_;
  host.callValueIsSecret = true;
  host.onPage = [this](PageEvent event) { onPage(event); };
  host.icon = ProgramIconFile();
  host_ = std::make_unique<HttpHost>(std::move(host));
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::onPage(PageEvent event) {
  if (!life_) return;
  const auto now = PageLife::Clock::now();
  if (event == PageEvent::seen) {
    life_->Seen(now);
  } else {
    life_->Going(now);
  }
}

Status BrowserWindow::Run(wizard::Service& service) {
  // The code's minute starts as the browser does.
  auto code = host_->IssueCode();
  if (!code) {
    closed_ = true;
    return fail(code.error());
  }
  auto opened = OpenPageWindow(PageAddress(port_, *code), s_.profileDir, s_.language);
  if (!opened) {
    closed_ = true;
    return fail(opened.error());
  }
  life_ = std::make_unique<PageLife>(PageLife::Clock::now(), opened->process != nullptr);
  browser_ = opened->process.get();
  ScopeExit forget([this] { browser_ = nullptr; });
  std::jthread watcher(
      [this, &service, process = opened->process.get()](std::stop_token stop) { watch(service, process, stop); });
  host_->Serve(service);
  watcher.request_stop();
  watcher.join();
  closed_ = true;
  return {};
}

// Ends the host once the window is gone (or the end was asked for) and no
// action runs; an action that runs is never cut short.
void BrowserWindow::watch(wizard::Service& service, BrowserProcess* process, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  bool ended = false;
  bool finishing = false;
  while (true) {
    // Wakes early only when the host has stopped serving.
    wake.wait_for(lock, stop, kWatchEvery, [] { return false; });
    if (stop.stop_requested()) return;
    const auto now = PageLife::Clock::now();
    if (process != nullptr && !ended && process->HasEnded()) {
      ended = true;
      life_->ProcessEnded(now);
    }
    const bool gone = endAsked_ || life_->WindowGone(now);
    if (gone && !service.IsBusy()) {
      host_->StopNow();
      return;
    }
    if (gone && !finishing && s_.onFinishing) {
      finishing = true;
      s_.onFinishing();
    }
  }
}

// The system's file dialog words its title and buttons itself.
Result<wizard::SaveOutcome> BrowserWindow::SaveReport(const std::string& bytes, const wizard::SaveDialogText& dialog) {
  // Asked while the dialog is wanted: the user may have moved the window.
  const BrowserProcess* browser = browser_;
  const ScreenRect over =
      DialogOwnerPlace(browser != nullptr ? browser->WindowRect() : std::nullopt, ScreenUnderMouse());
  return SaveReportThrough([&over](const std::string& prompt) { return ChooseReportPath(prompt, over); }, bytes,
                           dialog.Prompt);
}

void BrowserWindow::Quit() { host_->RequestStop(); }

void BrowserWindow::End() { endAsked_ = true; }

}  // namespace qm::shell
