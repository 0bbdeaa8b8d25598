/*
 * Builds the JSON object for each shared record with one key per field, named exactly as the
 * field. An Event's time goes out as RFC 3339 text through FormatRFC3339, and every other field
 * goes out as its own JSON value.
 */
#include "core/records.h"

#include <nlohmann/json.hpp>

#include "base/timefmt.h"

namespace qm {

Json to_json(const Target& t) {
  Json j = Json::object();
  j["ID"] = t.ID;
  j["Path"] = t.Path;
  j["Label"] = t.Label;
  j["Device"] = t.Device;
  j["Parent"] = t.Parent;
  j["FS"] = t.FS;
  j["Capacity"] = t.Capacity;
  j["Available"] = t.Available;
  j["Unit"] = t.Unit;
  j["External"] = t.External;
  j["ReadOnly"] = t.ReadOnly;
  return j;
}

Json to_json(const Photo& p) {
  Json j = Json::object();
  j["Path"] = p.Path;
  j["Make"] = p.Make;
  j["Model"] = p.Model;
  j["Software"] = p.Software;
  j["SHA256"] = p.SHA256;
  j["Size"] = p.Size;
  return j;
}

Json to_json(const Event& e) {
  Json j = Json::object();
  // The time is written as text rather than a number so that the session decoder can read it back,
  // since its time reader accepts only strings that ParseRFC3339 can parse.
  j["Time"] = FormatRFC3339(e.Time);
  j["Kind"] = e.Kind;
  j["Detail"] = e.Detail;
  j["Pass"] = e.Pass;
  j["Release"] = e.Release;
  return j;
}

Json to_json(const UpdateProgress& p) {
  Json j = Json::object();
  j["Current"] = p.Current;
  j["Completed"] = p.Completed;
  j["Total"] = p.Total;
  j["Version"] = p.Version;
  return j;
}

}  // namespace qm
