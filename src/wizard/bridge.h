// The one way a host reaches the service: a method's name and its argument
// as JSON in, the answer as JSON text out. Every host calls it, whatever
// carries the page's calls: the desktop window's script messages (the full
// bound name and a list of arguments) or HTTP (POST /api/<Method> with the
// argument as the body).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_read.h"
#include "wizard/service.h"

namespace qm::wizard {

// The bound name of a method is this prefix followed by the method's name.
inline constexpr std::string_view kServicePrefix = "quellmark/updater/internal/wizard.Service.";

// The methods the page calls. Hosts ask the service itself whether it is busy.
enum class Method { Snapshot, Act, CancelScan, CardsChanged };

// The method of a short name ("Act"), or none.
std::optional<Method> MethodNamed(std::string_view name);

struct Answer {
  std::string json;    // the method's result as JSON text
  bool quits = false;  // the action quits the host (Service::QuitsHost): it ends once this is out
};

// Runs one method; `argument` is Act's request and ignored by the others.
// An argument that is not a request is an error; the service's own
// failures are never errors but part of the view.
Result<Answer> Call(Service& service, Method method, const JsonNode& argument);

// A call as a window's page runtime sends it: the bound name and the list of
// arguments, one for Act and none for the others.
Result<Answer> CallBound(Service& service, std::string_view name, const JsonNode& args);

// A call as the HTTP form posts it: the body is the JSON text of the
// argument, an empty object when there is none. Errors read "malformed
// JSON" or "malformed request: " and the decoder's message.
Result<Answer> CallPosted(Service& service, Method method, std::string_view body);

}  // namespace qm::wizard
