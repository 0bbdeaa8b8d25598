// The journal's JSON form. Writing: keys in field order, maps in byte order,
// two blanks of indentation. Reading: keys match their fields without regard
// to letter case (an exact match wins), unknown keys are skipped, a key given
// twice is decoded twice into the same field, null leaves a field as it is
// (maps and the event list become absent), and any type mismatch is an error.
#include <array>
#include <limits>

#include "base/json_fields.h"
#include "base/json_write.h"
#include "base/timefmt.h"
#include "core/session.h"
#include "core/session_fields.h"

namespace qm {

namespace {

// An absent map is written as null, which the decoder reads back as absent, so absence survives a
// round trip.
Json fieldJson(const std::optional<FileDigests>& m) {
  if (!m) return Json(nullptr);
  Json j = Json::object();
  for (const auto& [name, digest] : *m) j[name] = digest;  // std::map: byte order
  return j;
}

// Each event goes through to_json, so its time is written as RFC 3339 text.
Json fieldJson(const std::optional<std::vector<Event>>& list) {
  if (!list) return Json(nullptr);
  Json events = Json::array();
  for (const auto& e : *list) events.push_back(to_json(e));
  return events;
}

Json fieldJson(const Photo& p) { return to_json(p); }

// Ints, strings and bools are written as they are. For the optional and Photo fields, the
// non-template overloads above win because an exact non-template match is preferred.
template <class Plain>
Json fieldJson(const Plain& value) {
  return Json(value);
}

Json journalJson(const Session& s) {
  Json j = Json::object();
  // Each field's key is its name from VisitSessionFields, so the encoder and decoder use the same
  // keys.
  VisitSessionFields(s, [&j](std::string_view name, const auto& field) { j[std::string(name)] = fieldJson(field); });
  return j;
}

}  // namespace

// Written through WriteJson with two spaces of indentation.
std::string EncodeSession(const Session& s) { return WriteJson(journalJson(s), 2); }

// Starts from the journal's object so that every journal key is present, then overwrites Owned's
// value with the written files, whatever the session held.
std::string EncodeReport(const Session& s, const std::vector<WrittenFile>& written, const ReportProblem& problem) {
  Json j = journalJson(s);
  Json files = Json::array();
  for (const auto& f : written) {
    Json row = Json::object();
    row["Pass"] = f.Pass;
    row["Name"] = f.Name;
    row["SHA256"] = f.SHA256;
    files.push_back(std::move(row));
  }
  j["Owned"] = std::move(files);
  // Both keys are always written, as empty strings when nothing went wrong.
  j["Error"] = problem.Error;
  j["ErrorDetail"] = problem.Detail;
  return WriteJson(j, 2);
}

namespace {

using Type = JsonNode::Type;

// Walks a parsed JsonNode tree into a Session. Each reader returns a failed Status at the first
// mismatch, and fields decoded before that point keep their new values.
class Decoder {
 public:
  // Builds the message from the node's type name and the field's place, never from the node's
  // content.
  Status typeError(const JsonNode& n, std::string_view where, std::string_view want) {
    return fail(Error::plain("json: cannot unmarshal " + std::string(JsonTypeName(n.type)) + " into field " +
                             std::string(where) + " of type " + std::string(want)));
  }

  template <class Int>
  Status integer(const JsonNode& n, Int& out, std::string_view where) {
    // Null keeps the field's current value; any number that ReadInt accepts is stored.
    if (n.type == Type::null || json::ReadInt(n, out)) return {};
    // A number that ReadInt refuses gets its own message, naming int64 for an 8-byte target such
    // as Photo.Size and int for any other.
    if (json::IsNumber(n)) {
      // The number itself stays out: errors about the journal name the place, never the content.
      return fail(Error::plain("json: cannot unmarshal number into field " + std::string(where) + " of type " +
                               (sizeof(Int) == 8 ? "int64" : "int")));
    }
    return typeError(n, where, "int");
  }

  Status text(const JsonNode& n, std::string& out, std::string_view where) {
    if (n.type == Type::null || json::ReadText(n, out)) return {};
    return typeError(n, where, "string");
  }

  Status boolean(const JsonNode& n, bool& out, std::string_view where) {
    if (n.type == Type::null || json::ReadBool(n, out)) return {};
    return typeError(n, where, "bool");
  }

  // Only a string can be a time, and null keeps the current value. A string that ParseRFC3339
  // rejects fails without being quoted in the error.
  Status time(const JsonNode& n, Timestamp& out, std::string_view where) {
    if (n.type == Type::null) return {};
    if (n.type != Type::string) return typeError(n, where, "time");
    auto t = ParseRFC3339(n.text);
    if (!t) return fail(Error::plain("parsing time of field " + std::string(where) + ": not an RFC 3339 time"));
    out = *t;
    return {};
  }

  // Decodes into the existing Photo, so any key absent from the object leaves what p already held.
  Status photo(const JsonNode& n, Photo& p) {
    if (n.type == Type::null) return {};
    if (n.type != Type::object) return typeError(n, "Session.Photo", "Photo");
    static constexpr std::array<std::string_view, 6> names = {"Path", "Make", "Model", "Software", "SHA256", "Size"};
    for (const auto& [key, v] : n.members) {
      Status st;
      // A key that MatchField does not match falls to the default case and is skipped.
      switch (json::MatchField(names, key)) {
        case 0: st = text(v, p.Path, "Photo.Path"); break;
        case 1: st = text(v, p.Make, "Photo.Make"); break;
        case 2: st = text(v, p.Model, "Photo.Model"); break;
        case 3: st = text(v, p.Software, "Photo.Software"); break;
        case 4: st = text(v, p.SHA256, "Photo.SHA256"); break;
        case 5: st = integer(v, p.Size, "Photo.Size"); break;
        default: break;
      }
      if (!st) return st;
    }
    return {};
  }

  // Null makes the map absent. An object merges into any map already present, so a second Owned
  // key adds to the first rather than replacing it.
  Status digests(const JsonNode& n, std::optional<FileDigests>& out, std::string_view where) {
    if (n.type == Type::null) {
      out.reset();
      return {};
    }
    if (n.type != Type::object) return typeError(n, where, "map[string]string");
    if (!out) out.emplace();
    for (const auto& [key, v] : n.members) {
      // A null value leaves value empty, so {"a": null} stores the name "a" with an empty digest.
      std::string value;
      if (auto st = text(v, value, where); !st) return st;
      (*out)[key] = std::move(value);
    }
    return {};
  }

  Status event(const JsonNode& n, Event& e) {
    // A null item still yields a default Event, which events then appends to the list.
    if (n.type == Type::null) return {};
    if (n.type != Type::object) return typeError(n, "Session.Events", "Event");
    static constexpr std::array<std::string_view, 5> names = {"Time", "Kind", "Detail", "Pass", "Release"};
    for (const auto& [key, v] : n.members) {
      Status st;
      switch (json::MatchField(names, key)) {
        case 0: st = time(v, e.Time, "Event.Time"); break;
        case 1: st = text(v, e.Kind, "Event.Kind"); break;
        case 2: st = text(v, e.Detail, "Event.Detail"); break;
        case 3: st = integer(v, e.Pass, "Event.Pass"); break;
        case 4: st = text(v, e.Release, "Event.Release"); break;
        default: break;
      }
      if (!st) return st;
    }
    return {};
  }

  Status events(const JsonNode& n, std::optional<std::vector<Event>>& out) {
    if (n.type == Type::null) {
      out.reset();
      return {};
    }
    if (n.type != Type::array) return typeError(n, "Session.Events", "[]Event");
    // A fresh list is built and assigned only after every item decodes. A failure therefore leaves
    // the field as it was, and a repeated key replaces the whole list.
    std::vector<Event> list;
    list.reserve(n.items.size());
    for (const auto& item : n.items) {
      Event e;
      if (auto st = event(item, e); !st) return st;
      list.push_back(std::move(e));
    }
    out = std::move(list);
    return {};
  }

  // One field of the session, by its type; `where` names it in errors.
  Status field(const JsonNode& n, int& out, const std::string& where) { return integer(n, out, where); }
  Status field(const JsonNode& n, std::string& out, const std::string& where) { return text(n, out, where); }
  Status field(const JsonNode& n, bool& out, const std::string& where) { return boolean(n, out, where); }
  // Photo and the event list name their places themselves in any error.
  Status field(const JsonNode& n, Photo& out, const std::string&) { return photo(n, out); }
  Status field(const JsonNode& n, std::optional<FileDigests>& out, const std::string& where) {
    return digests(n, out, where);
  }
  Status field(const JsonNode& n, std::optional<std::vector<Event>>& out, const std::string&) { return events(n, out); }

  Status session(const JsonNode& n, Session& s) {
    if (n.type == Type::null) return {};
    if (n.type != Type::object) {
      return fail(
          Error::plain("json: cannot unmarshal " + std::string(JsonTypeName(n.type)) + " into value of type Session"));
    }
    // The key names are built once from a default Session through VisitSessionFields, in field
    // order, so an index from MatchField is the field's position in that visit.
    static const std::vector<std::string_view> names = [] {
      std::vector<std::string_view> out;
      const Session blank;
      VisitSessionFields(blank, [&out](std::string_view name, const auto&) { out.push_back(name); });
      return out;
    }();
    for (const auto& [key, v] : n.members) {
      const int match = json::MatchField(names, key);
      if (match < 0) continue;  // unknown keys are skipped
      Status st;
      int at = 0;
      // Walks every field again while counting and decodes only into the one at the matched
      // position; each key costs one full walk of the 17 fields.
      VisitSessionFields(s, [&](std::string_view name, auto& field) {
        if (at++ == match) st = this->field(v, field, "Session." + std::string(name));
      });
      if (!st) return st;
    }
    return {};
  }
};

}  // namespace

Result<Session> DecodeSession(std::string_view text) {
  auto root = ParseJson(text);
  // Parse errors are returned as ParseJson reported them.
  if (!root) return fail(root.error());
  // Decoding starts from a default Session rather than Blank, so any key the text lacks leaves its
  // field at the default. For example, without Owned the map stays absent and Validate refuses the
  // result.
  Session s;
  Decoder d;
  if (auto st = d.session(*root, s); !st) return fail(st.error());
  return s;
}

}  // namespace qm
