// The JSON forms that cross the bridge: the view with its keys in field
// order, and the request read with the usual lenient key matching.
#include <limits>

#include "base/json_read.h"
#include "base/json_write.h"
#include "wizard/service.h"

namespace qm::wizard {

std::string EncodeView(const View& v) {
  Json j = Json::object();
  j["Progress"] = to_json(v.Progress);
  j["State"] = v.State;
  j["Locale"] = v.Locale;
  j["AppVersion"] = v.AppVersion;
  j["BuildDate"] = v.BuildDate;
  j["WindowTitle"] = v.WindowTitle;
  j["StageVersion"] = v.StageVersion;
  j["WindowPlatform"] = v.WindowPlatform;
  j["Pass"] = v.Pass;
  j["Completed"] = v.Completed;
  j["DisplayPass"] = v.DisplayPass;
  j["Total"] = v.Total;
  j["Recovery"] = v.Recovery;
  j["FirstWrite"] = v.FirstWrite;
  j["Demo"] = v.Demo;
  j["Readonly"] = v.Readonly;
  j["Inspect"] = v.Inspect;
  j["Checked"] = v.Checked;
  j["Fresh"] = v.Fresh;
  j["CanReset"] = v.CanReset;
  j["IsLatest"] = v.IsLatest;
  Json targets = Json::array();  // never null
  for (const auto& t : v.Targets) targets.push_back(to_json(t));
  j["Targets"] = std::move(targets);
  j["Photo"] = to_json(v.Photo);
  j["Target"] = to_json(v.Target);
  j["Mismatch"] = v.Mismatch;
  j["Expected"] = v.Expected;
  j["Observed"] = v.Observed;
  j["Ejected"] = v.Ejected;
  j["ManualEject"] = v.ManualEject;
  j["Error"] = v.Error;
  j["Detail"] = v.Detail;
  j["Notice"] = v.Notice;
  Json messages = Json::object();
  for (const auto& [key, text] : v.Messages) messages[key] = text;
  j["Messages"] = std::move(messages);
  j["ResumeState"] = v.ResumeState;
  return WriteJson(j);
}

namespace {

bool same_ascii_fold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Error type_error(std::string_view field, std::string_view want) {
  return Error::plain("json: cannot unmarshal into field Request." + std::string(field) + " of type " +
                      std::string(want));
}

}  // namespace

Result<Request> DecodeRequest(std::string_view json) {
  auto root = ParseJson(json);
  if (!root) return fail(root.error());
  using T = JsonNode::Type;
  Request r;
  if (root->type == T::null) return r;
  if (root->type != T::object) return fail(Error::plain("json: request is not an object"));
  static constexpr std::string_view names[] = {"Action", "Index", "Value", "Battery", "Backup", "PhotoTaken",
                                               "Confirm"};
  for (const auto& m : root->members) {
    int field = -1;
    for (int i = 0; i < 7 && field < 0; ++i) {
      if (names[i] == m.first) field = i;
    }
    for (int i = 0; i < 7 && field < 0; ++i) {
      if (same_ascii_fold(names[i], m.first)) field = i;
    }
    const JsonNode& v = m.second;
    if (field < 0 || v.type == T::null) continue;
    const std::string_view name = names[field];
    switch (field) {
      case 0:
      case 2:
        if (v.type != T::string) return fail(type_error(name, "string"));
        (field == 0 ? r.Action : r.Value) = v.text;
        break;
      case 1:
        if (v.type == T::integer) {
          r.Index = v.integer;
        } else if (v.type == T::unsigned_integer &&
                   v.unsigned_integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          r.Index = static_cast<std::int64_t>(v.unsigned_integer);
        } else {
          return fail(type_error(name, "int64"));
        }
        break;
      default: {
        if (v.type != T::boolean) return fail(type_error(name, "bool"));
        bool* target[] = {&r.Battery, &r.Backup, &r.PhotoTaken, &r.Confirm};
        *target[field - 3] = v.boolean;
      }
    }
  }
  return r;
}

}  // namespace qm::wizard
