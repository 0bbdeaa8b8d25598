// JSON text in the form the journal, the report and the views use: keys in
// the order they were inserted, "<", ">", "&", U+2028 and U+2029 written as
// \u escapes, invalid UTF-8 written as \ufffd, and either compact or
// indented by two blanks per level with no newline after the last brace.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/json_fwd.h"

namespace qm {

// indent 0 writes compact text; otherwise `indent` blanks per level.
std::string WriteJson(const Json& value, int indent = 0);

// Appends `text` as a quoted JSON string with the escapes above.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace qm
