// A JSON reader that keeps everything the journal's reading rules need:
// duplicate keys in their order, integers apart from other numbers, and
// trailing text refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qm {

struct JsonMember;

struct JsonNode {
  enum class Type { null, boolean, integer, unsigned_integer, number, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;  // a string's value, or a number's literal
  std::vector<JsonNode> items;
  std::vector<JsonMember> members;  // duplicates kept, in order
};

struct JsonMember {
  std::string first;  // the key
  JsonNode second;    // the value
};

// Parses one JSON value; white space may follow it, nothing else. Invalid
// UTF-8 is read as U+FFFD. The error is a plain error with the decoder's
// message.
Result<JsonNode> ParseJson(std::string_view text);

const char* JsonTypeName(JsonNode::Type t);

}  // namespace qm
