/*
 * Turns a page's call into a service call: CallBound (bound name plus argument list) and
 * CallPosted (JSON body) check their input, then hand the method and its argument to Call, which
 * runs it and encodes the result as JSON text. For Act, CarryOut performs any report save the
 * reply asks for and returns the view from Saved.
 */
#include "wizard/bridge.h"

namespace qm::wizard {

std::optional<Method> MethodNamed(std::string_view name) {
  if (name == "Snapshot") return Method::Snapshot;
  if (name == "Act") return Method::Act;
  if (name == "CancelScan") return Method::CancelScan;
  if (name == "CardsChanged") return Method::CardsChanged;
  return std::nullopt;
}

View CarryOut(Service& service, Reply reply, const ReportSaver& save) {
  if (!reply.Then.Save) return reply;
  // Without a saver the save is still reported to the service, as a failure, so the view shows it.
  if (!save) return service.Saved(fail(Error::plain(std::string(kNoReportDialog))));
  return service.Saved(save(*reply.Then.Save));
}

Result<Answer> Call(Service& service, Method method, const JsonNode& argument, const ReportSaver& save) {
  switch (method) {
    case Method::Snapshot: return Answer{EncodeView(service.Snapshot())};
    case Method::CancelScan: service.CancelScan(); return Answer{"null"};
    case Method::CardsChanged: return Answer{service.CardsChanged() ? "true" : "false"};
    case Method::Act: {
      auto request = DecodeRequest(argument);
      if (!request) return fail(request.error());
      Reply reply = service.Act(*request);
      // Read before the reply is moved into CarryOut.
      const bool quits = reply.Then.Quit;
      return Answer{EncodeView(CarryOut(service, std::move(reply), save)), quits};
    }
  }
  return fail(Error::plain("bridge: unknown method"));
}

Result<Answer> CallBound(Service& service, std::string_view name, const JsonNode& args, const ReportSaver& save) {
  // Only the prefix followed by a known short name maps, e.g. kServicePrefix + "Act" gives
  // Method::Act.
  const auto method = name.starts_with(kServicePrefix) ? MethodNamed(name.substr(kServicePrefix.size())) : std::nullopt;
  if (!method) return fail(Error::plain("bridge: unknown method " + std::string(name)));
  if (args.type != JsonNode::Type::array) return fail(Error::plain("bridge: arguments are not a list"));
  // Act takes exactly one argument and the others none, so a one-item list for Snapshot is
  // refused.
  const std::size_t wanted = *method == Method::Act ? 1 : 0;
  if (args.items.size() != wanted) return fail(Error::plain("bridge: wrong call of " + std::string(name)));
  auto answer = Call(service, *method, wanted == 1 ? args.items[0] : JsonNode{}, save);
  if (!answer) return fail(Error::wrap("bridge: ", answer.error()));
  return answer;
}

Result<Answer> CallPosted(Service& service, Method method, std::string_view body, const ReportSaver& save) {
  auto argument = ParseJson(body);
  if (!argument) {
    // Only Act keeps the parser's message; the other methods just get "malformed JSON".
    if (method == Method::Act) return fail(Error::wrap("malformed request: ", argument.error()));
    return fail(Error::plain("malformed JSON"));
  }
  auto answer = Call(service, method, *argument, save);
  if (!answer) return fail(Error::wrap("malformed request: ", answer.error()));
  return answer;
}

}  // namespace qm::wizard
