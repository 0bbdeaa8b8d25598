// Typed readers of parsed JSON (base/json_read.h) into record fields, shared
// by every decoder of outside JSON: the journal, the page's requests, the
// volume listings of PowerShell and lsblk. Each decoder keeps its own error
// texts; these readers only say whether a value fits.
//
// The key rule: a key names the field it equals, else the field it equals
// under simple case folding (base/ascii.h FoldName).
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "base/json_read.h"

namespace qm::json {

// The index in `names` of the field `key` names, or -1.
int MatchField(std::span<const std::string_view> names, std::string_view key);

// The first member of `object` whose key is exactly `key`, or nullptr.
const JsonNode* Member(const JsonNode& object, std::string_view key);

// Each reader stores the value and returns true when it has the field's type
// and fits its range; otherwise it leaves `out` alone and returns false.
bool ReadText(const JsonNode& n, std::string& out);
bool ReadBool(const JsonNode& n, bool& out);

template <std::integral Int>
bool ReadInt(const JsonNode& n, Int& out) {
  if (n.type == JsonNode::Type::integer) {
    if constexpr (std::is_signed_v<Int>) {
      if (n.integer < std::numeric_limits<Int>::min() || n.integer > std::numeric_limits<Int>::max()) return false;
    } else {
      if (n.integer < 0 || static_cast<std::uint64_t>(n.integer) > std::numeric_limits<Int>::max()) return false;
    }
    out = static_cast<Int>(n.integer);
    return true;
  }
  if (n.type == JsonNode::Type::unsigned_integer) {
    if (n.unsigned_integer > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(n.unsigned_integer);
    return true;
  }
  return false;
}

inline bool IsNumber(const JsonNode& n) {
  return n.type == JsonNode::Type::integer || n.type == JsonNode::Type::unsigned_integer ||
         n.type == JsonNode::Type::number;
}

}  // namespace qm::json
