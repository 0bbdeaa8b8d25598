/*
 * Parses JSON into JsonNode trees through nlohmann's SAX interface. ParseJson first replaces
 * invalid UTF-8, then feeds the text to Builder, whose callbacks build the tree. Builder keeps a
 * stack of pointers to the open arrays and objects. Each new value goes into slot(): the root when
 * nothing is open, the last key's value in an object, or a new item in an array. Errors come back
 * as plain errors with the parser's message, cut so that it quotes none of the input.
 */
#include "base/json_read.h"

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace qm {
namespace {

// The error is cut from this text onward.
constexpr std::string_view kLastRead = "; last read: ";

// Builds JsonNode trees from nlohmann's event stream, so that duplicate keys
// survive (a DOM would keep only one of them).
class Builder {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return put(JsonNode{}); }
  bool boolean(bool v) {
    JsonNode n;
    n.type = JsonNode::Type::boolean;
    n.boolean = v;
    return put(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    JsonNode n;
    n.type = JsonNode::Type::integer;
    n.integer = v;
    // Integers also keep their decimal text, so a number's literal is there for every numeric
    // type.
    n.text = std::to_string(v);
    return put(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    JsonNode n;
    n.type = JsonNode::Type::unsigned_integer;
    n.unsigned_integer = v;
    n.text = std::to_string(v);
    return put(std::move(n));
  }
  // Only the literal is kept. The parsed double is dropped.
  bool number_float(number_float_t, const string_t& literal) {
    JsonNode n;
    n.type = JsonNode::Type::number;
    n.text = literal;
    return put(std::move(n));
  }
  bool string(string_t& v) {
    JsonNode n;
    n.type = JsonNode::Type::string;
    n.text = std::move(v);
    return put(std::move(n));
  }
  // Returning false stops the parse.
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    JsonNode n;
    n.type = JsonNode::Type::object;
    return open(std::move(n));
  }
  bool key(string_t& k) {
    // Adds the member with a null value, and the value callback that follows fills it through
    // slot().
    stack_.back()->members.push_back(JsonMember{std::move(k), JsonNode{}});
    return true;
  }
  bool end_object() {
    // Each end callback pops one level, matching its start.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    JsonNode n;
    n.type = JsonNode::Type::array;
    return open(std::move(n));
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix, and the
    // "; last read: '…'" that quotes the text: an error names where the text
    // is wrong, never what it holds (a journal's card identity, say).
    if (auto pos = error_.find("] "); error_.starts_with("[json.exception") && pos != std::string::npos) {
      error_ = error_.substr(pos + 2);
    }
    if (auto quoted = error_.find(kLastRead); quoted != std::string::npos) error_.resize(quoted);
    return false;
  }

  JsonNode root;
  std::string error_;

 private:
  // Where the next value goes: the root, the last key's slot, or a new array item.
  JsonNode* slot() {
    if (stack_.empty()) return &root;
    JsonNode* top = stack_.back();
    // In an object, the key callback has already pushed the member this value fills.
    if (top->type == JsonNode::Type::object) return &top->members.back().second;
    top->items.emplace_back();
    return &top->items.back();
  }
  bool put(JsonNode n) {
    *slot() = std::move(n);
    return true;
  }
  bool open(JsonNode n) {
    // One more container would exceed kJsonMaxDepth levels. The parse stops with a depth error
    // instead of growing the stack.
    if (stack_.size() == kJsonMaxDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kJsonMaxDepth) + " levels";
      return false;
    }
    JsonNode* s = slot();
    *s = std::move(n);
    // The pointer stays valid while the container is open: its parent's vectors only grow through
    // slot() when the parent is on top again.
    stack_.push_back(s);
    return true;
  }
  std::vector<JsonNode*> stack_;
};

}  // namespace

Result<JsonNode> ParseJson(std::string_view text) {
  const std::string valid = ToValidUtf8(text);
  Builder b;
  try {
    // The strict flag makes anything but white space after the value an error.
    if (!nlohmann::json::sax_parse(valid, &b, nlohmann::json::input_format_t::json, true)) {
      return fail(Error::plain(b.error_.empty() ? "invalid JSON" : b.error_));
    }
  } catch (const std::exception& ex) {
    return fail(Error::plain(ex.what()));
  }
  return std::move(b.root);
}

const char* JsonTypeName(JsonNode::Type t) {
  switch (t) {
    case JsonNode::Type::null: return "null";
    case JsonNode::Type::boolean: return "bool";
    case JsonNode::Type::integer:
    case JsonNode::Type::unsigned_integer:
    case JsonNode::Type::number: return "number";
    case JsonNode::Type::string: return "string";
    case JsonNode::Type::array: return "array";
    case JsonNode::Type::object: return "object";
  }
  // Reached only by a value outside the enum's listed cases.
  return "value";
}

}  // namespace qm
