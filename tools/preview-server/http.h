// The HTTP form of the page's bridge: the packed front-end tree and the
// wizard's Snapshot, Act and CancelScan as POST /api/<Method>, JSON in and
// out. It binds the loopback address only and refuses any request that a
// page of another origin, or a page reached under another host name, could
// send (DNS rebinding), so that nothing but this page drives the wizard.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/asset_tree.h"
#include "base/error.h"
#include "wizard/service.h"

namespace httplib {
class Server;
}

namespace qm::preview {

inline constexpr std::string_view kLoopback = "127.0.0.1";
inline constexpr std::size_t kMaxBody = 64 * 1024;

// "127.0.0.1:PORT" with PORT from 0 (a free port) to 65535; any other
// address is refused.
Result<int> ParseListen(std::string_view text);

// A Content-Type that names application/json, parameters allowed.
bool IsJson(std::string_view contentType);

class PreviewServer {
 public:
  explicit PreviewServer(const AssetTree& frontend);
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Binds 127.0.0.1 on `port` (0: a free one) and returns the port bound.
  Result<int> Bind(int port);
  // Serves until the wizard quits; the service must outlive the call.
  void Serve(wizard::Service& service);
  // The wizard's Quit: the server ends once the answer to "close" is out.
  void RequestStop();

 private:
  void routes();
  void answered(bool closing);

  const AssetTree& frontend_;
  std::unique_ptr<httplib::Server> http_;
  wizard::Service* service_ = nullptr;
  std::string host_;  // the Host header every request must carry

  std::mutex stopMu_;
  bool stopAsked_ = false;
  bool closeAnswered_ = false;
};

}  // namespace qm::preview
