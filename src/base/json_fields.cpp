/*
 * Field lookup and typed reads of parsed JSON. MatchField tries exact names before folded ones,
 * Member finds an exact key, and ReadText and ReadBool copy only a value of the right type.
 */
#include "base/json_fields.h"

#include "base/ascii.h"

namespace qm::json {

int MatchField(std::span<const std::string_view> names, std::string_view key) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == key) return static_cast<int>(i);
  }
  // Exact matches win, so with fields "Id" and "id", the key "id" gets index 1.
  const std::string folded = FoldName(key);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (FoldName(names[i]) == folded) return static_cast<int>(i);
  }
  return -1;
}

const JsonNode* Member(const JsonNode& object, std::string_view key) {
  for (const auto& m : object.members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

bool ReadText(const JsonNode& n, std::string& out) {
  if (n.type != JsonNode::Type::string) return false;
  out = n.text;
  return true;
}

bool ReadBool(const JsonNode& n, bool& out) {
  if (n.type != JsonNode::Type::boolean) return false;
  out = n.boolean;
  return true;
}

}  // namespace qm::json
