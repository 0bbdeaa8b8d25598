/*
 * Serves the window's page its bridge runtime and reads what that runtime posts. The script at
 * kRuntimePath sends each call as JSON {name, args} through the quellmark message handler;
 * ParseMessage reads it back, and IsWindowOperation tells the "window." operations from wizard
 * calls. LanguageTags turns locale names into tags for the web view.
 */
#include "shell/window_bridge.h"

#include <algorithm>

namespace qm::shell {
namespace {

constexpr std::string_view kRuntime = R"JS(// The desktop window's page runtime: calls to the wizard and the window
// operations, carried by the shell's script message handler.
const handler = window.webkit.messageHandlers.quellmark;

function send(name, args) {
  return handler.postMessage(JSON.stringify({ name, args }));
}

export async function call(name, ...args) {
  return JSON.parse(await send(name, args));
}

export const currentWindow = Object.freeze({
  minimise: () => send("window.minimise", []),
  toggleMaximise: () => send("window.toggleMaximise", []),
  close: () => send("window.close", []),
  startDrag: () => send("window.startDrag", []),
});
)JS";

}  // namespace

std::string_view RuntimeModule() { return kRuntime; }

Served ServeWindow(const AssetTree& files, std::string_view path) {
  // The runtime is built in, not part of the asset tree; every other path goes to the tree.
  if (path == kRuntimePath) {
    return {200, ContentTypeFor(path),
            Blob::Static({reinterpret_cast<const std::uint8_t*>(kRuntime.data()), kRuntime.size()})};
  }
  return Serve(files, path);
}

Result<Message> ParseMessage(std::string_view text) {
  auto root = ParseJson(text);
  if (!root || root->type != JsonNode::Type::object) return fail(Error::plain("bridge: message is not a JSON object"));
  // A repeated key counts with its last value.
  const JsonNode* name = nullptr;
  JsonNode* args = nullptr;
  for (auto& m : root->members) {
    if (m.first == "name") name = &m.second;
    if (m.first == "args") args = &m.second;
  }
  if (name == nullptr || name->type != JsonNode::Type::string)
    return fail(Error::plain("bridge: message without a name"));
  // A message without args gets an empty list.
  Message m{name->text, JsonNode{JsonNode::Type::array}};
  if (args != nullptr) {
    if (args->type != JsonNode::Type::array) return fail(Error::plain("bridge: arguments are not a list"));
    m.args = std::move(*args);
  }
  return m;
}

bool IsWindowOperation(const Message& m) { return m.name.starts_with("window."); }

std::vector<std::string> LanguageTags(const std::vector<std::string>& names) {
  std::vector<std::string> tags;
  for (const auto& n : names) {
    // A name with an encoding or modifier is dropped whole, not trimmed: "en_US.UTF-8" and
    // "de_DE@euro" give no tag, while "pt_BR" gives "pt-BR".
    if (n.empty() || n == "C" || n == "POSIX" || n.starts_with("C.") || n.find_first_of(".@") != std::string::npos)
      continue;
    std::string tag = n;
    std::replace(tag.begin(), tag.end(), '_', '-');
    // A repeated tag keeps the place of its first appearance.
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace qm::shell
