/*
 * Tests the session journal. EncodeSession writes a Session as indented JSON in a fixed key order,
 * with angle brackets, ampersands and control characters escaped. DecodeSession reads it back with
 * keys in any letter case, later keys winning, objects merging and wrongly typed values rejected.
 * The tests also cover Validate's order of checks and how ConfirmCamera and ConfirmShutter move
 * Pass and State. They cover the pass counts and progress derived from the photo's reported
 * release, the redacted Report, and how Record bounds the event log and each detail.
 * VisitSessionFields drives the round-trip tests, so every field is covered without naming each
 * one.
 */
#include "core/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/timefmt.h"
#include "core/firmware.h"
#include "core/session_fields.h"
#include "result_assert.h"

namespace qm {
namespace {

// Builds a photo whose make and model the progress tests accept. Callers vary only the reported
// software release, which decides the first pass and the route.
Photo eligiblePhoto(std::string software = "V1.1.3") {
  return Photo{
      "/media/card/DCIM/100QMARK/QM_0001.JPG", "Quellmark", "KV270", std::move(software), std::string(64, 'a'), 4096};
}

// Callers pass only well-formed literal timestamps, because the parse result is dereferenced
// without a check.
Timestamp at(const char* rfc3339) { return *ParseRFC3339(rfc3339); }

// Pins the exact bytes of a blank session: two-space indent and fixed key order. The present but
// empty maps are written as {}, while the unset event list is written as null.
TEST(SessionJson, BlankSessionIsWrittenExactly) {
  EXPECT_EQ(EncodeSession(Session::Blank()),
            "{\n"
            "  \"Schema\": 3,\n"
            "  \"Package\": \"kv270-v1.2.4-incremental-v3\",\n"
            "  \"Pass\": 1,\n"
            "  \"State\": \"start\",\n"
            "  \"TargetID\": \"\",\n"
            "  \"Photo\": {\n"
            "    \"Path\": \"\",\n"
            "    \"Make\": \"\",\n"
            "    \"Model\": \"\",\n"
            "    \"Software\": \"\",\n"
            "    \"SHA256\": \"\",\n"
            "    \"Size\": 0\n"
            "  },\n"
            "  \"Owned\": {},\n"
            "  \"Pending\": {},\n"
            "  \"Events\": null,\n"
            "  \"Simulated\": false,\n"
            "  \"Recovery\": false,\n"
            "  \"CheckedPhoto\": \"\",\n"
            "  \"Completed\": 0,\n"
            "  \"VerifiedPass\": 0,\n"
            "  \"Reapply\": false,\n"
            "  \"ToolVersion\": \"0.3.4\",\n"
            "  \"ToolBuildDate\": \"20261103\"\n"
            "}");
}

TEST(SessionJson, FullSessionIsWrittenExactly) {
  Session s = Session::Blank();
  s.Pass = 2;
  s.State = "preparing";
  s.TargetID = "sim:<a&b>";
  s.Photo = Photo{"C:\\DCIM\\x\u2028y.JPG", "Quellmark", "KV270", "V1.1.3", "ab", -1};
  s.Owned = FileDigests{{"FW_K7Q2.bin", "f1"}, {"BT40713C.bin", "b1"}};  // written in byte order
  s.Pending = FileDigests{{".qm-0123456789abcdef.tmp", "p1"}};
  s.Events = std::vector<Event>{{at("2026-12-15T02:44:29.5Z"), "preparing", "pass 2", 2, ""},
                                {at("2026-12-15T02:44:30Z"), "error", "tab\there \"q\" \x01 \xff \u2029", 2, "V<1>"}};
  s.Simulated = true;
  s.CheckedPhoto = "cp";
  s.Completed = 1;
  EXPECT_EQ(EncodeSession(s),
            "{\n"
            "  \"Schema\": 3,\n"
            "  \"Package\": \"kv270-v1.2.4-incremental-v3\",\n"
            "  \"Pass\": 2,\n"
            "  \"State\": \"preparing\",\n"
            "  \"TargetID\": \"sim:\\u003ca\\u0026b\\u003e\",\n"
            "  \"Photo\": {\n"
            "    \"Path\": \"C:\\\\DCIM\\\\x\\u2028y.JPG\",\n"
            "    \"Make\": \"Quellmark\",\n"
            "    \"Model\": \"KV270\",\n"
            "    \"Software\": \"V1.1.3\",\n"
            "    \"SHA256\": \"ab\",\n"
            "    \"Size\": -1\n"
            "  },\n"
            "  \"Owned\": {\n"
            "    \"BT40713C.bin\": \"b1\",\n"
            "    \"FW_K7Q2.bin\": \"f1\"\n"
            "  },\n"
            "  \"Pending\": {\n"
            "    \".qm-0123456789abcdef.tmp\": \"p1\"\n"
            "  },\n"
            "  \"Events\": [\n"
            "    {\n"
            "      \"Time\": \"2026-12-15T02:44:29.5Z\",\n"
            "      \"Kind\": \"preparing\",\n"
            "      \"Detail\": \"pass 2\",\n"
            "      \"Pass\": 2,\n"
            "      \"Release\": \"\"\n"
            "    },\n"
            "    {\n"
            "      \"Time\": \"2026-12-15T02:44:30Z\",\n"
            "      \"Kind\": \"error\",\n"
            "      \"Detail\": \"tab\\there \\\"q\\\" \\u0001 \\ufffd \\u2029\",\n"
            "      \"Pass\": 2,\n"
            "      \"Release\": \"V\\u003c1\\u003e\"\n"
            "    }\n"
            "  ],\n"
            "  \"Simulated\": true,\n"
            "  \"Recovery\": false,\n"
            "  \"CheckedPhoto\": \"cp\",\n"
            "  \"Completed\": 1,\n"
            "  \"VerifiedPass\": 0,\n"
            "  \"Reapply\": false,\n"
            "  \"ToolVersion\": \"0.3.4\",\n"
            "  \"ToolBuildDate\": \"20261103\"\n"
            "}");
}

// Events is optional. An empty vector is written as [] and reads back present and empty. An unset
// one is written as null and reads back unset, so the two never merge.
TEST(SessionJson, EmptyEventListStaysApartFromNone) {
  Session s = Session::Blank();
  s.Events = std::vector<Event>{};
  EXPECT_NE(EncodeSession(s).find("\"Events\": [],"), std::string::npos);
  auto back = DecodeSession(EncodeSession(s));
  ASSERT_OK(back);
  ASSERT_OK(back->Events);
  EXPECT_TRUE(back->Events->empty());
  auto none = DecodeSession(EncodeSession(Session::Blank()));
  EXPECT_FALSE(none->Events.has_value());
}

// A value other than the default for each type of field, told apart by
// `n`, so that a field decoded into another one shows.
struct OtherValue {
  // Index of the field being set, so same-typed fields get different values. For example, the
  // field visited at index 2 gets 102 if it is an int, or "field 2" if it is a string.
  int n;
  void operator()(int& v) const { v = 100 + n; }
  void operator()(std::string& v) const { v = "field " + std::to_string(n); }
  // Every bool gets true, so two bool fields could swap unnoticed here. The test that sets one
  // field at a time catches that.
  void operator()(bool& v) const { v = true; }
  void operator()(Photo& v) const { v = eligiblePhoto(); }
  void operator()(std::optional<FileDigests>& v) const { v = FileDigests{{"FW_K7Q2.bin", std::to_string(n)}}; }
  void operator()(std::optional<std::vector<Event>>& v) const {
    v = std::vector<Event>{{at("2026-12-15T02:44:29.5Z"), "preparing", std::to_string(n), n, "V" + std::to_string(n)}};
  }
};

// Gives every field a distinct non-default value, then checks that none was left at its default.
// Finally it requires decoding the encoding to give back the whole session.
TEST(SessionJson, RoundTripKeepsEveryField) {
  Session s;
  int n = 0;
  // n counts across all fields in visit order, so each field's value is built from its own
  // position.
  VisitSessionFields(s, [&n](std::string_view, auto& field) { OtherValue{n++}(field); });
  const Session blank;
  // For the i-th field, walks the blank session to its i-th field and requires the two to differ.
  // at counts positions in the inner walk.
  VisitSessionFields(s, [&, i = 0](std::string_view name, const auto& field) mutable {
    std::size_t at = 0;
    VisitSessionFields(blank, [&](std::string_view, const auto& other) {
      // The type check exists only so EXPECT_NE is instantiated for same-typed pairs. At the
      // matching position both refer to the same field, so the types always agree there.
      if constexpr (std::is_same_v<decltype(field), decltype(other)>) {
        if (at == static_cast<std::size_t>(i)) {
          EXPECT_NE(field, other) << name << " is left at its default";
        }
      }
      ++at;
    });
    ++i;
  });
  auto back = DecodeSession(EncodeSession(s));
  ASSERT_OK(back);
  EXPECT_EQ(*back, s);
}

// Each field set alone comes back alone: no field is written or read as
// another one, even two of one type and value.
TEST(SessionJson, EachFieldSetAloneComesBackAlone) {
  std::size_t count = 0;
  const Session blank;
  // Counts the fields once, so each loop turn can set exactly one of them.
  VisitSessionFields(blank, [&count](std::string_view, const auto&) { ++count; });
  for (std::size_t i = 0; i < count; ++i) {
    Session s;
    std::size_t at = 0;
    std::string name;
    VisitSessionFields(s, [&](std::string_view field_name, auto& field) {
      // Only the i-th field is changed, and every other field keeps its Session{} default. A value
      // written or read into the wrong field then breaks the equality below.
      if (at++ == i) {
        OtherValue{1}(field);
        name = field_name;
      }
    });
    // Puts the field's name into every failure from this turn, since the loop has no other label.
    SCOPED_TRACE(name);
    auto back = DecodeSession(EncodeSession(s));
    ASSERT_OK(back);
    EXPECT_EQ(*back, s);
  }
}

// Bytes as a journal is written, every field other than its default: the
// same bytes come back.
TEST(SessionJson, AWrittenJournalReadsAndWritesBackByteForByte) {
  // Every field differs from its default here, including the three booleans and VerifiedPass. The
  // text already uses exactly the encoder's escapes and layout, so re-encoding the decoded session
  // must give the same bytes.
  const std::string journal =
      "{\n"
      "  \"Schema\": 3,\n"
      "  \"Package\": \"kv270-v1.2.4-incremental-v3\",\n"
      "  \"Pass\": 3,\n"
      "  \"State\": \"reconnect\",\n"
      "  \"TargetID\": \"sim:\\u003ca\\u0026b\\u003e\",\n"
      "  \"Photo\": {\n"
      "    \"Path\": \"C:\\\\DCIM\\\\x\\u2028y.JPG\",\n"
      "    \"Make\": \"Quellmark\",\n"
      "    \"Model\": \"KV270\",\n"
      "    \"Software\": \"V1.1.3\",\n"
      "    \"SHA256\": \"ab\",\n"
      "    \"Size\": 4096\n"
      "  },\n"
      "  \"Owned\": {\n"
      "    \"BT40713C.bin\": \"b1\",\n"
      "    \"FW_K7Q2.bin\": \"f1\"\n"
      "  },\n"
      "  \"Pending\": {\n"
      "    \".qm-0123456789abcdef.tmp\": \"p1\"\n"
      "  },\n"
      "  \"Events\": [\n"
      "    {\n"
      "      \"Time\": \"2026-12-15T02:44:29.5Z\",\n"
      "      \"Kind\": \"camera-confirmed\",\n"
      "      \"Detail\": \"tab\\there \\\"q\\\" \\u0001 \\u2029\",\n"
      "      \"Pass\": 2,\n"
      "      \"Release\": \"V1.1.6A\"\n"
      "    }\n"
      "  ],\n"
      "  \"Simulated\": true,\n"
      "  \"Recovery\": true,\n"
      "  \"CheckedPhoto\": \"cp\",\n"
      "  \"Completed\": 2,\n"
      "  \"VerifiedPass\": 1,\n"
      "  \"Reapply\": true,\n"
      "  \"ToolVersion\": \"0.3.3\",\n"
      "  \"ToolBuildDate\": \"20261001\"\n"
      "}";
  auto read = DecodeSession(journal);
  ASSERT_OK(read);
  EXPECT_TRUE(read->Simulated);
  EXPECT_TRUE(read->Recovery);
  EXPECT_TRUE(read->Reapply);
  EXPECT_EQ(read->VerifiedPass, 1);
  EXPECT_EQ(EncodeSession(*read), journal);
}

// Each case decodes hand-written JSON and checks only the fields it concerns. Decoding must
// succeed first, so a failed decode stops the case before check reads an empty result.
TEST(SessionJson, ReadingRules) {
  struct Case {
    const char* name;
    const char* json;
    std::function<void(const Session&)> check;
  };
  const Case cases[] = {
      {"keys in any letter case", R"({"pass": 4, "STATE": "review", "photo": {"make": "Quellmark"}})",
       [](const Session& s) {
         // Both the top-level keys and the nested photo key match their fields whatever their
         // letter case.
         EXPECT_EQ(s.Pass, 4);
         EXPECT_EQ(s.State, "review");
         EXPECT_EQ(s.Photo.Make, "Quellmark");
       }},
      {"a key again in another case is read again, the later wins", R"({"Pass": 2, "pass": 5})",
       [](const Session& s) { EXPECT_EQ(s.Pass, 5); }},
      {"later plain value wins", R"({"Pass": 2, "Pass": 3, "State": "a", "State": "b"})",
       [](const Session& s) {
         EXPECT_EQ(s.Pass, 3);
         EXPECT_EQ(s.State, "b");
       }},
      {"nested photo merges", R"({"Photo": {"Make": "M", "Model": "X"}, "Photo": {"Model": "KV270"}})",
       [](const Session& s) {
         EXPECT_EQ(s.Photo.Make, "M");
         EXPECT_EQ(s.Photo.Model, "KV270");
       }},
      {"maps merge", R"({"Owned": {"a": "1", "b": "2"}, "Owned": {"b": "3", "c": "4"}})",
       [](const Session& s) {
         // Two objects under one key merge entry by entry. The later b = 3 replaces 2, and a and c
         // are both kept.
         EXPECT_EQ(s.Owned, (FileDigests{{"a", "1"}, {"b", "3"}, {"c", "4"}}));
       }},
      {"later list wins", R"({"Events": [{"Kind": "a"}, {"Kind": "b"}], "Events": [{"Kind": "c"}]})",
       [](const Session& s) {
         // A list is replaced, not appended: the later single event wins over the earlier two.
         ASSERT_OK(s.Events);
         ASSERT_EQ(s.Events->size(), 1u);
         EXPECT_EQ((*s.Events)[0].Kind, "c");
       }},
      {"null leaves plain fields", R"({"Pass": 4, "Pass": null, "Photo": null, "Simulated": null})",
       [](const Session& s) { EXPECT_EQ(s.Pass, 4); }},
      {"null empties maps and lists", R"({"Owned": {"a": "1"}, "Owned": null, "Events": [], "Events": null})",
       [](const Session& s) {
         // A null resets an optional map or list to unset. For a plain field or Photo, a null is
         // ignored, as the case above keeps Pass 4.
         EXPECT_FALSE(s.Owned.has_value());
         EXPECT_FALSE(s.Events.has_value());
       }},
      {"unknown keys skipped", R"({"Extra": {"deep": [1, {"x": null}]}, "Pass": 2})",
       [](const Session& s) { EXPECT_EQ(s.Pass, 2); }},
      {"event time with offset", R"({"Events": [{"Time": "2026-12-15T03:44:29.123+01:00"}]})",
       [](const Session& s) { EXPECT_EQ(FormatRFC3339((*s.Events)[0].Time), "2026-12-15T02:44:29.123Z"); }},
      {"white space after the object", "{\"Pass\": 2}\n\t ", [](const Session& s) { EXPECT_EQ(s.Pass, 2); }},
      {"escapes decoded", R"({"TargetID": "\u003cx\u003e\ufffd"})",
       [](const Session& s) { EXPECT_EQ(s.TargetID, "<x>\xEF\xBF\xBD"); }},
      {"kelvin sign folds to k",
       "{\"Ma\xE2\x84\xAA"
       "e\": 1, \"Photo\": {\"Ma\xE2\x84\xAA"
       "e\": \"Q\"}}",
       [](const Session& s) { EXPECT_EQ(s.Photo.Make, "Q"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The kelvin-sign case shows that key matching folds Unicode case, not only ASCII. Its
    // top-level key matches no session field and is skipped, while the same key inside Photo is
    // read as Make.
    auto s = DecodeSession(c.json);
    ASSERT_OK(s);
    c.check(*s);
  }
}

// Every input must fail. The inputs cover a wrong JSON type, and integers written with a fraction
// or exponent. 4294967296 is 2^32, beyond any 32-bit integer, and 9223372036854775808 is one past
// the largest signed 64-bit value. Also rejected are unreadable or non-string times, trailing
// content, a top-level array, truncated text and empty text.
TEST(SessionJson, DecodingErrors) {
  for (const char* bad : {
           R"({"Pass": "2"})",
           R"({"Pass": 2.0})",
           R"({"Pass": 1e2})",
           R"({"Pass": 4294967296})",
           R"({"Photo": {"Size": 9223372036854775808}})",
           R"({"Simulated": 1})",
           R"({"State": 3})",
           R"({"Photo": "x"})",
           R"({"Owned": []})",
           R"({"Owned": {"FW_K7Q2.bin": 5}})",
           R"({"Events": {}})",
           R"({"Events": [{"Time": "yesterday"}]})",
           R"({"Events": [{"Time": 5}]})",
           R"({"Pass": 2} x)",
           R"({"Pass": 2}{})",
           R"([])",
           R"({"Pass": 2)",
           "",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(DecodeSession(bad).has_value());
  }
}

// Validate reports only the first failing rule, as "session: " plus a detail. The two ordering
// cases pin that the general checks come before State, and owned names before pending names.
TEST(SessionValidate, EveryFailureInOrder) {
  struct Case {
    const char* name;
    std::function<void(Session&)> change;
    const char* detail;  // nullptr: valid
  };
  // Rejected here are Pass 0 and 6, Completed -1 and 6, VerifiedPass -1, VerifiedPass above
  // Completed, and an unset Owned or Pending. State is compared with exact letter case.
  const Case cases[] = {
      {"blank", [](Session&) {}, nullptr},
      {"schema", [](Session& s) { s.Schema = 2; }, "invalid session"},
      {"package", [](Session& s) { s.Package = "other"; }, "invalid session"},
      {"pass 0", [](Session& s) { s.Pass = 0; }, "invalid session"},
      {"pass 6", [](Session& s) { s.Pass = 6; }, "invalid session"},
      {"completed 6", [](Session& s) { s.Completed = 6; }, "invalid session"},
      {"completed -1", [](Session& s) { s.Completed = -1; }, "invalid session"},
      {"verified above completed", [](Session& s) { s.Completed = 2, s.VerifiedPass = 3; }, "invalid session"},
      {"verified -1", [](Session& s) { s.VerifiedPass = -1; }, "invalid session"},
      {"owned missing", [](Session& s) { s.Owned.reset(); }, "invalid session"},
      {"pending missing", [](Session& s) { s.Pending.reset(); }, "invalid session"},
      {"invalid session wins over state", [](Session& s) { s.Pass = 0, s.State = "x"; }, "invalid session"},
      {"capital state", [](Session& s) { s.State = "Review"; }, "invalid state"},
      {"ejected state", [](Session& s) { s.State = "ejected"; }, nullptr},
      {"owned lower case", [](Session& s) { (*s.Owned)["fw_k7q2.bin"] = "x"; }, "invalid owned name"},
      {"owned both names",
       [](Session& s) {
         *s.Owned = {{"FW_K7Q2.bin", ""}, {"BT40713C.bin", ""}};
       },
       nullptr},
      {"pending folder", [](Session& s) { (*s.Pending)["d/.qm-0123456789abcdef.tmp"] = ""; }, "invalid pending name"},
      {"pending backslash", [](Session& s) { (*s.Pending)[".qm-ab\\cd.tmp"] = ""; }, "invalid pending name"},
      {"pending 9 bytes", [](Session& s) { (*s.Pending)[".qm-a.tmp"] = ""; }, "invalid pending name"},
      {"pending other extension", [](Session& s) { (*s.Pending)[".qm-0123456789abcdef.bin"] = ""; },
       "invalid pending name"},
      {"pending ends .tmp.x", [](Session& s) { (*s.Pending)[".qm-0123.tmp.x"] = ""; }, "invalid pending name"},
      {"pending 10 bytes", [](Session& s) { (*s.Pending)[".qm-ab.tmp"] = ""; }, nullptr},
      {"pending final names",
       [](Session& s) {
         *s.Pending = {{"FW_K7Q2.bin", ""}, {"BT40713C.bin", ""}};
       },
       nullptr},
      {"pending final name in lower case", [](Session& s) { (*s.Pending)["fw_k7q2.bin"] = ""; },
       "invalid pending name"},
      {"pending other firmware name", [](Session& s) { (*s.Pending)["OTHER.bin"] = ""; }, "invalid pending name"},
      {"owned checked before pending",
       [](Session& s) {
         (*s.Owned)["x"] = "";
         (*s.Pending)["y"] = "";
       },
       "invalid owned name"},
  };
  // Owned names must be the firmware names in exact case. A pending name is either such a name, or
  // .qm-, then bytes with no slash or backslash, then a final .tmp. Here a 9-byte name fails and a
  // 10-byte one passes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::Blank();
    c.change(s);
    auto st = s.Validate();
    // A null detail means the change must leave the session valid. Otherwise the error text must
    // be exactly "session: " plus the detail.
    if (c.detail == nullptr) {
      EXPECT_OK(st);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().text(), std::string("session: ") + c.detail);
    }
  }
}

TEST(SessionConfirm, CameraAndShutterAdvanceThePass) {
  struct Case {
    int pass;
    int want_pass;
    const char* want_state;
  };
  // From state camera, Completed becomes the pass and VerifiedPass the pass minus one. Pass 2 then
  // waits in shutter without advancing, pass 5 stays at 5 in reconnect, and every other pass
  // advances by one to reconnect.
  const Case cases[] = {
      {1, 2, "reconnect"}, {2, 2, "shutter"}, {3, 4, "reconnect"}, {4, 5, "reconnect"}, {5, 5, "reconnect"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    Session s = Session::Blank();
    s.Pass = c.pass;
    s.State = "camera";
    ASSERT_OK(s.ConfirmCamera());
    EXPECT_EQ(s.Pass, c.want_pass);
    EXPECT_EQ(s.State, c.want_state);
    EXPECT_EQ(s.Completed, c.pass);
    EXPECT_EQ(s.VerifiedPass, c.pass - 1);
    ASSERT_EQ(s.Events->size(), 1u);
    EXPECT_EQ(s.Events->back().Kind, "camera-confirmed");
    EXPECT_EQ(s.Events->back().Detail, "LED stopped and camera restarted; user observation");
  }

  // After pass 2's camera confirmation, ConfirmShutter advances to pass 3 and reconnect. It leaves
  // Completed and VerifiedPass as they were.
  Session s = Session::Blank();
  s.Pass = 2;
  s.State = "shutter";
  s.Completed = 2;
  s.VerifiedPass = 1;
  ASSERT_OK(s.ConfirmShutter());
  EXPECT_EQ(s.Pass, 3);
  EXPECT_EQ(s.State, "reconnect");
  EXPECT_EQ(s.Completed, 2);
  EXPECT_EQ(s.VerifiedPass, 1);
  EXPECT_EQ(s.Events->back().Kind, "shutter-confirmed");
  EXPECT_EQ(s.Events->back().Detail, "one green LED flash; user observation");
}

// Each refusal returns a "state:" error, and the comparison against a copy shows it left every
// field, including Events, untouched.
TEST(SessionConfirm, WrongStateChangesNothing) {
  for (const char* st : {"review", "prepared", "shutter", "reconnect"}) {
    Session s = Session::Blank();
    s.State = st;
    const Session before = s;
    EXPECT_EQ(s.ConfirmCamera().error().text(), "state: camera confirmation unavailable");
    EXPECT_EQ(s, before);
  }
  // The state shutter alone is not enough: at pass 3 the shutter confirmation is refused.
  Session s = Session::Blank();
  s.State = "shutter";
  s.Pass = 3;
  const Session before = s;
  EXPECT_EQ(s.ConfirmShutter().error().text(), "state: shutter confirmation unavailable");
  EXPECT_EQ(s, before);
}

// UpdateProgress values are Current, Completed, Total and the next release. Total is 5 here
// because the photo reports the oldest release on the route.
TEST(SessionProgress, RouteFromTheFirstRelease) {
  Session s = Session::Blank();
  s.Photo = eligiblePhoto("V1.1.3");
  s.State = "review";
  using P = UpdateProgress;
  EXPECT_EQ(s.UpdateProgress(), (P{1, 0, 5, "V1.1.6A"}));
  s.State = "camera";
  ASSERT_OK(s.ConfirmCamera());  // pass 1 installed
  EXPECT_EQ(s.UpdateProgress(), (P{2, 1, 5, "V1.1.6A"}));
  s.State = "camera";
  ASSERT_OK(s.ConfirmCamera());  // pass 2 installed
  // Pass 2's camera confirmation leaves progress at {2, 1}, because VerifiedPass is still 1. Only
  // the photo check raising VerifiedPass to 2 moves it on.
  EXPECT_EQ(s.UpdateProgress(), (P{2, 1, 5, "V1.1.6A"}));
  ASSERT_OK(s.ConfirmShutter());
  EXPECT_EQ(s.Pass, 3);
  EXPECT_EQ(s.UpdateProgress(), (P{2, 1, 5, "V1.1.6A"}));
  s.VerifiedPass = 2;  // a fresh photo confirmed V1.1.6A
  EXPECT_EQ(s.UpdateProgress(), (P{3, 2, 5, "V1.2.0"}));
  s.State = "complete";
  // In state complete, progress shows every pass done and the final release.
  EXPECT_EQ(s.UpdateProgress(), (P{5, 5, 5, "V1.2.4"}));
}

// The first pass follows the photo's release: the oldest starts at 1 of 5, a release met at pass 4
// leaves 2 passes, and the latest leaves none (first 6, total 0). An unrecognised release and
// Recovery both fall back to the full route, and Reapply runs pass 5 alone. The displayed values
// fit Pass − FirstPass + 1 where passes remain, for example 1 − 5 + 1 = −3 for reapply.
TEST(SessionProgress, FirstAndTotalPasses) {
  struct Case {
    const char* name;
    std::function<void(Session&)> setup;
    int first, total, display;
  };
  const Case cases[] = {
      {"V1.1.3", [](Session& s) { s.Photo = eligiblePhoto("V1.1.3"); }, 1, 5, 1},
      {"V1.2.0 at pass 4", [](Session& s) { s.Photo = eligiblePhoto("V1.2.0"), s.Pass = 4; }, 4, 2, 1},
      {"V1.2.4", [](Session& s) { s.Photo = eligiblePhoto("V1.2.4"); }, 6, 0, 0},
      {"ineligible", [](Session& s) { s.Photo = eligiblePhoto("V9"); }, 1, 5, 1},
      {"recovery", [](Session& s) { s.Photo = eligiblePhoto("V1.2.4"), s.Recovery = true; }, 1, 5, 1},
      {"reapply wins", [](Session& s) { s.Photo = eligiblePhoto("V1.1.3"), s.Recovery = s.Reapply = true; }, 5, 1, -3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::Blank();
    c.setup(s);
    EXPECT_EQ(s.FirstPass(), c.first);
    EXPECT_EQ(s.TotalPasses(), c.total);
    EXPECT_EQ(s.DisplayPass(), c.display);
  }
  // With no pass left, or a model that differs only in letter case, UpdateProgress is all
  // defaults.
  Session latest = Session::Blank();
  latest.Photo = eligiblePhoto("V1.2.4");
  EXPECT_EQ(latest.UpdateProgress(), UpdateProgress{});
  Session other = Session::Blank();
  other.Photo = eligiblePhoto("V1.1.3");
  other.Photo.Model = "kv270";
  EXPECT_EQ(other.UpdateProgress(), UpdateProgress{});
}

// The report as JSON: it is read by people and tools, never loaded as a
// journal (its `Owned` has another shape).
nlohmann::json reportJson(const Session& s) {
  auto report = s.Report();
  EXPECT_OK(report);
  // Parses with exceptions off, so report text that is not JSON yields a discarded value and fails
  // the comparisons instead of throwing. A failed Report gives null.
  return report ? nlohmann::json::parse(*report, nullptr, false) : nlohmann::json();
}

// Report returns redacted text and leaves the session as it was. The target and the checked-photo
// fingerprint become [redacted], and the photo path shrinks to its base name. ToolVersion shows
// the blank session's version, not the stored one, and every event detail is emptied.
TEST(SessionReport, RedactsWithoutChangingTheSession) {
  Session s = Session::Blank();
  s.TargetID = "usb:serial-123";
  s.Photo = eligiblePhoto();
  s.CheckedPhoto = "fingerprint";
  s.ToolVersion = "0.1.0";
  s.Record("photo-confirmed", "QM_0001.JPG");
  s.Record("error", "copy: open /media/card/x: Permission denied");
  const Session before = s;
  auto report = s.Report();
  ASSERT_OK(report);
  EXPECT_EQ(s, before);
  // The QM_0001.JPG probe includes the text that follows an event's detail. The base name may
  // still appear as Photo.Path, but never as a detail.
  for (const char* secret :
       {"serial-123", "/media/card", "DCIM", "fingerprint", "QM_0001.JPG\",\n      \"Kind", "Permission denied"}) {
    EXPECT_EQ(report->find(secret), std::string::npos) << secret;
  }
  const auto back = reportJson(s);
  EXPECT_EQ(back["TargetID"], "[redacted]");
  EXPECT_EQ(back["CheckedPhoto"], "[redacted]");
  EXPECT_EQ(back["Photo"]["Path"], "QM_0001.JPG");
  EXPECT_EQ(back["ToolVersion"], "0.3.4");
  ASSERT_EQ(back["Events"].size(), 2u);
  EXPECT_EQ(back["Events"][1]["Kind"], "error");
  EXPECT_EQ(back["Events"][1]["Detail"], "");
  EXPECT_EQ(back["Events"][1]["Time"], FormatRFC3339((*s.Events)[1].Time));
}

// Base names are taken for both separators. An empty path gives ".", a trailing slash is dropped,
// and a drive-letter backslash path keeps only its last part.
TEST(SessionReport, EdgeCases) {
  struct Case {
    const char* path;
    const char* base;
  };
  for (const auto& c :
       {Case{"", "."}, Case{"QM.JPG", "QM.JPG"}, Case{"/a/b/", "b"}, Case{"D:\\DCIM\\QM.JPG", "QM.JPG"}}) {
    Session s = Session::Blank();
    s.Photo.Path = c.path;
    const auto back = reportJson(s);
    EXPECT_EQ(back["Photo"]["Path"], c.base) << c.path;
    EXPECT_EQ(back["TargetID"], "[redacted]");  // also when empty
    EXPECT_EQ(back["CheckedPhoto"], "");        // empty stays empty
  }
  Session invalid = Session::Blank();
  invalid.Pass = 0;
  EXPECT_OK(invalid.Report());  // reports are not validated
}

// Support reads a report without the journal beside it: every event says
// which pass it belongs to, an event a photo decided says what the photo
// reported, and the files of every pass are listed with their digests, not
// only those still on the card.
TEST(SessionReport, CarriesPassesReleasesAndEveryFileWritten) {
  // Each pass records a photo event with its release and two more events. A final event at pass 3
  // records the release the photo reported. Owned keeps only pass 3's file, yet the report must
  // list the files of passes 1 to 3.
  Session s = Session::Blank();
  s.Photo = eligiblePhoto("V1.1.3");
  for (int pass = 1; pass <= 3; ++pass) {
    s.Pass = pass;
    s.RecordPhoto(pass, "V1.1.3", "photo-confirmed", "QM_0001.JPG");
    s.Record("preparing", "pass " + std::to_string(pass));
    s.Record("verified", "pass " + std::to_string(pass) + " final files verified");
  }
  s.RecordPhoto(3, "V1.2.0", "release-confirmed", "pass 3 confirmed: camera reports V1.2.0");
  s.Owned = FileDigests{{"FW_K7Q2.bin", std::string(Manifest()[2].SHA256)}};  // the card holds pass 3's only

  const auto back = reportJson(s);
  const auto& events = back["Events"];
  // Three passes of three events, plus the release event, make 10. The photo events at indexes 0,
  // 3 and 6 carry the release, and i / 3 + 1 gives each event's pass.
  ASSERT_EQ(events.size(), 10u);
  for (std::size_t i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i]["Pass"], static_cast<int>(i / 3) + 1);
    EXPECT_EQ(events[i]["Detail"], "");
    EXPECT_EQ(events[i]["Release"], i % 3 == 0 ? "V1.1.3" : "");
  }
  EXPECT_EQ(events[9]["Kind"], "release-confirmed");
  EXPECT_EQ(events[9]["Pass"], 3);
  EXPECT_EQ(events[9]["Release"], "V1.2.0");

  nlohmann::json want = nlohmann::json::array();
  // Rows are taken from the manifest: passes 1 and 2 each list row 1 then row 0, and pass 3 lists
  // row 2.
  for (const auto& [pass, row] : {std::pair{1, 1uz}, {1, 0uz}, {2, 1uz}, {2, 0uz}, {3, 2uz}}) {
    want.push_back({{"Pass", pass}, {"Name", Manifest()[row].Name}, {"SHA256", Manifest()[row].SHA256}});
  }
  EXPECT_EQ(back["Owned"], want);  // BT40713C.bin before FW_K7Q2.bin: byte order
  EXPECT_EQ(back["Pending"], nlohmann::json::object());
}

// A pass prepared twice (a redo) is listed once; a pass never verified is
// not listed, whatever the card holds.
TEST(SessionReport, ListsEachVerifiedPassOnce) {
  // Pass 4 is verified twice yet listed once, with manifest row 3's digest. Pass 5 was only
  // prepared, so it is left out.
  Session s = Session::Blank();
  s.Pass = 4;
  s.Record("verified", "pass 4 final files verified");
  s.Record("verified", "pass 4 final files verified");
  s.Pass = 5;
  s.Record("preparing", "pass 5");
  const auto back = reportJson(s);
  ASSERT_EQ(back["Owned"].size(), 1u);
  EXPECT_EQ(back["Owned"][0]["Pass"], 4);
  EXPECT_EQ(back["Owned"][0]["SHA256"], Manifest()[3].SHA256);
}

// A reader never has to tell a null list from an empty one.
TEST(SessionReport, EventsAndFilesAreAlwaysLists) {
  // Covers an unset event list, an empty event list and an unset Owned. The report writes each of
  // them as an empty array.
  Session blank = Session::Blank();
  ASSERT_FALSE(blank.Events.has_value());
  Session empty = Session::Blank();
  empty.Events = std::vector<Event>{};
  Session missing = Session::Blank();
  missing.Owned.reset();
  for (const Session* s : {&blank, &empty, &missing}) {
    const auto back = reportJson(*s);
    EXPECT_TRUE(back["Events"].is_array());
    EXPECT_TRUE(back["Events"].empty());
    EXPECT_TRUE(back["Owned"].is_array());
    EXPECT_TRUE(back["Owned"].empty());
  }
}

// However many actions record events, the log keeps the first of the
// session and the most recent, with one event saying how many were dropped.
TEST(SessionEvents, LogKeepsTheFirstAndTheLatest) {
  // The log holds at most kFirstEvents of the earliest events, one events-dropped marker and
  // kLastEvents of the newest.
  constexpr std::size_t kKept = kFirstEvents + 1 + kLastEvents;
  for (const std::size_t recorded : {kKept, kKept + 1, kKept + 2, std::size_t{5000}}) {
    SCOPED_TRACE(recorded);
    Session s = Session::Blank();
    for (std::size_t i = 0; i < recorded; ++i) s.Record(i % 2 ? "recovery-selected" : "error", std::to_string(i));
    const auto& events = *s.Events;
    ASSERT_EQ(events.size(), std::min(recorded, kKept));
    // Times never go backwards across the kept events, the marker included.
    for (std::size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].Time, events[i].Time) << i;
    if (recorded <= kKept) {
      EXPECT_EQ(events.back().Detail, std::to_string(recorded - 1));
      continue;
    }
    for (std::size_t i = 0; i < kFirstEvents; ++i) EXPECT_EQ(events[i].Detail, std::to_string(i));
    EXPECT_EQ(events[kFirstEvents].Kind, "events-dropped");
    // The marker takes a slot itself. With kKept + 1 recorded, two are dropped and the marker says
    // 2.
    EXPECT_EQ(events[kFirstEvents].Detail, std::to_string(recorded - kKept + 1) + " older events dropped");
    for (std::size_t i = 0; i < kLastEvents; ++i) {
      // The kept tail holds the newest indexes, recorded − kLastEvents up to recorded − 1.
      EXPECT_EQ(events[kFirstEvents + 1 + i].Detail, std::to_string(recorded - kLastEvents + i));
    }
  }
}

// A log loaded from an older, longer journal is cut down at the next event,
// and a marker already in it adds its count to the new one.
TEST(SessionEvents, LongerLoadedLogIsCutAtTheNextEvent) {
  Session s = Session::Blank();
  s.Events.emplace();
  const Timestamp t = at("2026-12-15T02:44:29Z");
  // The loaded log holds 20 events with details 0 to 19, an old marker counting 1000, and 3000
  // more. It is far over the bound until the next Record cuts it.
  for (int i = 0; i < 20; ++i) s.Events->push_back(Event{t, "error", std::to_string(i)});
  s.Events->push_back(Event{t, "events-dropped", "1000 older events dropped"});
  for (int i = 0; i < 3000; ++i) s.Events->push_back(Event{t, "preparing", "pass 1"});
  s.Record("complete", "camera reports V1.2.4");
  const auto& events = *s.Events;
  ASSERT_EQ(events.size(), kFirstEvents + 1 + kLastEvents);
  // 4 first events, the old marker's 1000, and 3000 - 239 of the later ones.
  EXPECT_EQ(events[kFirstEvents].Detail, std::to_string(4 + 1000 + 3000 - (kLastEvents - 1)) + " older events dropped");
  // The newly recorded event survives the cut as the last entry.
  EXPECT_EQ(events.back().Kind, "complete");
}

// Details over kEventDetailLimit bytes are cut and end in the three-byte ellipsis, so one byte
// over keeps limit − 3 bytes. The cut backs off to the start of a UTF-8 character.
TEST(SessionEvents, LongDetailsAreCutWithinTheLimit) {
  const std::string e_acute = "\xC3\xA9";
  struct Case {
    const char* name;
    std::string detail;
    std::string kept;
  };
  const Case cases[] = {
      {"at the limit", std::string(kEventDetailLimit, 'a'), std::string(kEventDetailLimit, 'a')},
      {"one byte over", std::string(kEventDetailLimit + 1, 'a'), std::string(kEventDetailLimit - 3, 'a') + "\u2026"},
      // 509 bytes would end inside the 255th two-byte character.
      {"never inside a character",
       [&] {
         std::string d;
         for (int i = 0; i < 300; ++i) d += e_acute;
         return d;
       }(),
       [&] {
         std::string d;
         for (int i = 0; i < 254; ++i) d += e_acute;
         return d + "\u2026";
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = Session::Blank();
    s.Record("error", c.detail);
    EXPECT_EQ(s.Events->back().Detail, c.kept);
    // Whatever the input, a kept detail never exceeds the limit, ellipsis included.
    EXPECT_LE(s.Events->back().Detail.size(), kEventDetailLimit);
  }
}

// The bound holds for the worst events there are: the longest details, every
// byte of them escaped in the journal.
TEST(SessionEvents, WorstLogFitsWellWithinTheJournalLimit) {
  Session s = Session::Blank();
  // Each 4096-byte detail is first cut to the detail limit, and the log bound keeps only kKept of
  // the 3000 events. This gives the encoder the most it can ever be asked to escape.
  for (int i = 0; i < 3000; ++i) s.Record("mismatch-accepted", std::string(4096, '<'));
  const std::size_t size = EncodeSession(s).size();
  EXPECT_LT(size, kJournalLimit / 2) << size;
}

// The report lists the events that were kept, the marker among them, with
// every detail emptied as always.
TEST(SessionReport, ShowsTheKeptEvents) {
  Session s = Session::Blank();
  // 1000 identical records overflow the bound, so the marker sits at index kFirstEvents.
  for (int i = 0; i < 1000; ++i) s.Record("recovery-selected", "explicit bootloader reinstall requested");
  const auto back = reportJson(s);
  ASSERT_EQ(back["Events"].size(), s.Events->size());
  EXPECT_EQ(back["Events"][kFirstEvents]["Kind"], "events-dropped");
  EXPECT_EQ(back["Events"][kFirstEvents]["Detail"], "");
  EXPECT_EQ(back["Events"][kFirstEvents]["Time"], FormatRFC3339((*s.Events)[kFirstEvents].Time));
}

}  // namespace
}  // namespace qm
