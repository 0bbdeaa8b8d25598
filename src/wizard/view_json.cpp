// The JSON forms that cross the bridge: the view with its keys in field
// order, and the request read with the usual lenient key matching.
#include <array>

#include "base/json_fields.h"
#include "base/json_write.h"
#include "wizard/service.h"

namespace qm::wizard {

namespace {

Json value(const UpdateProgress& p) { return to_json(p); }
Json value(const qm::Target& t) { return to_json(t); }
Json value(const qm::Photo& p) { return to_json(p); }
Json value(const UpdateStep& s) { return Json{{"Pass", s.Pass}, {"Release", s.Release}, {"Status", s.Status}}; }
Json value(const Language& l) { return Json{{"Locale", l.Locale}, {"Name", l.Name}}; }
Json value(const std::string& s) { return s; }
Json value(std::int64_t n) { return n; }
Json value(std::uint64_t n) { return n; }
Json value(bool b) { return b; }
Json value(const std::map<std::string, std::string, std::less<>>& texts) {
  Json j = Json::object();
  for (const auto& [key, text] : texts) j[key] = text;
  return j;
}
template <class T>
Json value(const std::vector<T>& list) {
  Json j = Json::array();  // never null
  for (const auto& item : list) j.push_back(value(item));
  return j;
}

}  // namespace

std::string EncodeView(const View& v) {
  Json j = Json::object();
  VisitFields(v, [&j](std::string_view name, const auto& field) { j[std::string(name)] = value(field); });
  return WriteJson(j);
}

namespace {

Error typeError(std::string_view field, std::string_view want) {
  return Error::plain("json: cannot unmarshal into field Request." + std::string(field) + " of type " +
                      std::string(want));
}

}  // namespace

Result<Request> DecodeRequest(std::string_view json) {
  auto root = ParseJson(json);
  if (!root) return fail(root.error());
  return DecodeRequest(*root);
}

Result<Request> DecodeRequest(const JsonNode& root) {
  using T = JsonNode::Type;
  Request r;
  if (root.type == T::null) return r;
  if (root.type != T::object) return fail(Error::plain("json: request is not an object"));
  static constexpr std::array<std::string_view, 7> names = {"Action", "Index",      "Value",  "Battery",
                                                            "Backup", "PhotoTaken", "Confirm"};
  for (const auto& m : root.members) {
    const int field = json::MatchField(names, m.first);
    const JsonNode& v = m.second;
    if (field < 0 || v.type == T::null) continue;
    static constexpr std::array<std::string_view, 7> types = {"string", "int64", "string", "bool",
                                                              "bool",   "bool",  "bool"};
    bool fits = false;
    switch (field) {
      case 0: fits = json::ReadText(v, r.Action); break;
      case 1: fits = json::ReadInt(v, r.Index); break;
      case 2: fits = json::ReadText(v, r.Value); break;
      case 3: fits = json::ReadBool(v, r.Battery); break;
      case 4: fits = json::ReadBool(v, r.Backup); break;
      case 5: fits = json::ReadBool(v, r.PhotoTaken); break;
      default: fits = json::ReadBool(v, r.Confirm); break;
    }
    const auto i = static_cast<std::size_t>(field);
    if (!fits) return fail(typeError(names[i], types[i]));
  }
  return r;
}

}  // namespace qm::wizard
