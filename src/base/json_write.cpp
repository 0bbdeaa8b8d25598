#include "base/json_write.h"

#include <array>
#include <charconv>

#include "base/utf8.h"

namespace qm {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendUEscape(std::string& out, unsigned code) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
}

void writeValue(std::string& out, const Json& v, int indent, int depth);

void newline(std::string& out, int indent, int depth) {
  if (indent == 0) return;
  out += '\n';
  // Indent 2 at depth 3 gives 6 spaces.
  out.append(static_cast<std::size_t>(indent * depth), ' ');
}

template <class N>
void appendNumber(std::string& out, N n) {
  std::array<char, 32> buf{};
  // std::to_chars with no format writes the shortest text that reads back as the same value.
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  (void)ec;
  out.append(buf.data(), end);
}

void writeValue(std::string& out, const Json& v, int indent, int depth) {
  switch (v.type()) {
    case Json::value_t::null:
    // Discarded values are written as null, like binary ones below.
    case Json::value_t::discarded: out += "null"; return;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: appendNumber(out, v.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: appendNumber(out, v.get<std::uint64_t>()); return;
    case Json::value_t::number_float: appendNumber(out, v.get<double>()); return;
    case Json::value_t::string: AppendJsonString(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::binary: out += "null"; return;
    case Json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        writeValue(out, item, indent, depth + 1);
      }
      // The closing bracket goes on its own line at the container's own depth.
      newline(out, indent, depth);
      out += ']';
      return;
    }
    case Json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out += ',';
        first = false;
        newline(out, indent, depth + 1);
        AppendJsonString(out, it.key());
        // The colon is spaced only in indented output.
        out += indent == 0 ? ":" : ": ";
        writeValue(out, it.value(), indent, depth + 1);
      }
      newline(out, indent, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '<':
        case '>':
        case '&': appendUEscape(out, c); break;
        default:
          if (c < 0x20) {
            appendUEscape(out, c);
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // A length of 0 marks invalid UTF-8 at this byte, and only that one byte is replaced before
    // trying again at the next.
    const std::size_t len = Utf8SequenceLength(s, i);
    if (len == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (len == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      // The low bit of the third byte picks the character: A8 gives U+2028 and A9 gives U+2029.
      appendUEscape(out, 0x2028u + (static_cast<unsigned char>(s[i + 2]) & 1u));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
}

std::string WriteJson(const Json& value, int indent) {
  std::string out;
  writeValue(out, value, indent, 0);
  return out;
}

}  // namespace qm
