// The JSON forms that cross the bridge: the view with its keys in field
// order, and the request read with the usual lenient key matching.
#include <array>

#include "base/json_fields.h"
#include "base/json_write.h"
#include "wizard/service.h"

namespace qm::wizard {

// The View is written one field at a time under the field's own name, so a View field without its
// own line here never reaches the page.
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
  j["Showcase"] = v.Showcase;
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
  j["Cause"] = v.Cause;
  j["CanRepair"] = v.CanRepair;
  j["Notice"] = v.Notice;
  // Messages goes out as a JSON object keyed by message key, so an empty map still gives an empty
  // object.
  Json messages = Json::object();
  for (const auto& [key, text] : v.Messages) messages[key] = text;
  j["Messages"] = std::move(messages);
  j["ResumeState"] = v.ResumeState;
  j["Resumed"] = v.Resumed;
  j["NewestPhoto"] = to_json(v.NewestPhoto);
  j["StartConfirmed"] = v.StartConfirmed;
  j["NeedsPhoto"] = v.NeedsPhoto;
  j["NoPhotoAfterRestart"] = v.NoPhotoAfterRestart;
  j["SupportURL"] = v.SupportURL;
  j["RepeatsRelease"] = v.RepeatsRelease;
  j["Unconfirmed"] = v.Unconfirmed;
  j["Accepted"] = v.Accepted;
  j["CanRecover"] = v.CanRecover;
  j["CanLeaveRecovery"] = v.CanLeaveRecovery;
  j["FailedAction"] = v.FailedAction;
  j["RetryState"] = v.RetryState;
  j["CardsBack"] = v.CardsBack;
  j["BoundTarget"] = to_json(v.BoundTarget);
  return WriteJson(j);
}

namespace {

// The message names the field and the type it expects. For example, field "Index" with want
// "int64" gives "json: cannot unmarshal into field Request.Index of type int64".
Error typeError(std::string_view field, std::string_view want) {
  return Error::plain("json: cannot unmarshal into field Request." + std::string(field) + " of type " +
                      std::string(want));
}

}  // namespace

// A parse failure comes back with the parser's own error; otherwise the parsed tree is decoded by
// the node overload below.
Result<Request> DecodeRequest(std::string_view json) {
  auto root = ParseJson(json);
  if (!root) return fail(root.error());
  return DecodeRequest(*root);
}

// A JSON null decodes to a default Request rather than an error, while any other non-object is
// refused.
Result<Request> DecodeRequest(const JsonNode& root) {
  using T = JsonNode::Type;
  Request r;
  if (root.type == T::null) return r;
  if (root.type != T::object) return fail(Error::plain("json: request is not an object"));
  // The names, the types below and the switch cases share one index: entry i in each refers to the
  // same Request field. Adding a field means extending all three at the same place.
  static constexpr std::array<std::string_view, 7> names = {"Action", "Index",      "Value",  "Battery",
                                                            "Backup", "PhotoTaken", "Confirm"};
  for (const auto& m : root.members) {
    const int field = json::MatchField(names, m.first);
    const JsonNode& v = m.second;
    // Unknown keys and null values are passed over, so those fields keep their defaults.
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
      // Only index 6, Confirm, reaches the default case, because negative matches were skipped
      // above.
      default: fits = json::ReadBool(v, r.Confirm); break;
    }
    const auto i = static_cast<std::size_t>(field);
    // Decoding stops at the first value whose JSON type does not fit its field, and that field's
    // expected type is reported.
    if (!fits) return fail(typeError(names[i], types[i]));
  }
  return r;
}

}  // namespace qm::wizard
