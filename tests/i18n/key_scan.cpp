/*
 * Splits a C++ or JavaScript source into string, template, word and punctuation tokens, then walks
 * them once to collect the keys it names. ScanKeys looks at each token with its neighbours: dotted
 * literals are checked by keyShaped against the caller's prefixes, and literals or templates that
 * begin a built key go to built. A word that takes a key or names one hands the tokens after it to
 * valuesOf, which gathers the literals standing as values up to the end of that argument or
 * statement.
 */
#include "i18n/key_scan.h"

#include <cctype>
#include <cstddef>

namespace qm::i18n::test {
namespace {

// Text holds the literal without its quotes; a backslash is dropped and the next character kept as
// is, so "a\"b" gives a"b and "\n" gives n; a template keeps its ${...} holes.
struct Token {
  enum class Kind { literal, templ, word, punct } kind;
  std::string text;
};

// '$' counts so that JavaScript names such as $el stay one word.
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

// C++ and JavaScript alike: "..." and `...` literals, words and single
// punctuation; comments, character literals and raw strings are dropped.
std::vector<Token> tokens(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    // A line comment ends at its newline, which the next pass drops as space; with no newline left
    // the scan ends.
    if (s.substr(i, 2) == "//") {
      i = s.find('\n', i);
      if (i == std::string_view::npos) break;
    } else if (s.substr(i, 2) == "/*") {
      const auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !wordChar(s[i - 1]))) {
      const auto open = s.find('(', i);
      if (open == std::string_view::npos) break;
      // For R"x(a)x" the delimiter is x and the close is )x" ; for R"(a)" it is just )".
      const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
      const auto end = s.find(close, open);
      i = end == std::string_view::npos ? s.size() : end + close.size();
    } else if (c == '"' || c == '`' || c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      // Double-quoted and character literals stop at a line end, template literals run across
      // lines; an unclosed one takes the rest of the source.
      for (; j < s.size() && s[j] != c && (c == '`' || s[j] != '\n'); ++j) {
        if (s[j] == '\\' && j + 1 < s.size()) ++j;
        text += s[j];
      }
      // Character literals are read only so that their quotes and contents are skipped.
      if (c != '\'') out.push_back({c == '"' ? Token::Kind::literal : Token::Kind::templ, text});
      i = j + 1;
    } else if (wordChar(c)) {
      std::size_t j = i;
      while (j < s.size() && wordChar(s[j])) ++j;
      out.push_back({Token::Kind::word, std::string(s.substr(i, j - i))});
      i = j;
    } else {
      // Each other non-space character is a token of its own, so == comes out as two '=' tokens.
      if (std::isspace(static_cast<unsigned char>(c)) == 0) out.push_back({Token::Kind::punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// Lower-case first part, then parts of letters, digits and '_', joined by
// dots; `trailing_dot` allows (and requires) a last empty part.
bool keyShaped(std::string_view s, bool trailing_dot) {
  // With trailing_dot false, "photo.x" passes; "progress." passes only with it true; "a..b", ".a",
  // "Photo.x" and "a-b" fail either way.
  if (s.empty() || std::islower(static_cast<unsigned char>(s.front())) == 0) return false;
  if (trailing_dot != s.ends_with('.')) return false;
  if (trailing_dot) s.remove_suffix(1);
  bool part_empty = false;
  for (char c : s) {
    if (c == '.') {
      if (part_empty) return false;
      part_empty = true;
    } else if (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_') {
      part_empty = false;
    } else {
      return false;
    }
  }
  return !part_empty;
}

bool isPunct(const std::vector<Token>& t, std::size_t i, std::string_view p) {
  return i < t.size() && t[i].kind == Token::Kind::punct && t[i].text == p;
}

// The literals of the expression from `from` to its end (a ',', ')' or ';'
// at its own depth) that stand where a value starts: first, or after one of
// `( = ? :`. A literal compared or concatenated is not taken.
void valuesOf(const std::vector<Token>& t, std::size_t from, std::set<std::string>& into) {
  int depth = 0;
  // For text(ok ? "a" : "b"), from is at ok: "a" follows ? and "b" follows :, both are taken, and
  // the closing ) ends the scan.
  for (std::size_t i = from; i < t.size(); ++i) {
    const auto& tok = t[i];
    if (tok.kind == Token::Kind::punct) {
      if (tok.text == "(" || tok.text == "[" || tok.text == "{") ++depth;
      if (tok.text == ")" || tok.text == "]" || tok.text == "}") {
        // A closing bracket at depth 0 belongs to the call whose arguments began at from.
        if (depth == 0) return;
        --depth;
      }
      if (depth == 0 && (tok.text == "," || tok.text == ";")) return;
      continue;
    }
    if (tok.kind != Token::Kind::literal) continue;
    // Since == and != arrive as two tokens, x = "a" counts as assigned but x == "a" and x != "a"
    // do not.
    const bool assigned = isPunct(t, i - 1, "=") && !isPunct(t, i - 2, "=") && !isPunct(t, i - 2, "!");
    const bool starts =
        i == from || isPunct(t, i - 1, "(") || isPunct(t, i - 1, "?") || isPunct(t, i - 1, ":") || assigned;
    // A literal followed by + is concatenated and one followed by = is compared, so neither is a
    // value.
    const bool alone = !isPunct(t, i + 1, "+") && !isPunct(t, i + 1, "=");
    if (starts && alone) into.insert(tok.text);
  }
}

// key, headKey; not a constant kSomeKey, which names a key of another kind.
bool namesKey(std::string_view word) {
  // headKey passes; kSomeKey, HeadKey and the bare word Key do not.
  if (word == "key") return true;
  if (word.size() <= 3 || !word.ends_with("Key") || std::islower(static_cast<unsigned char>(word[0])) == 0)
    return false;
  return !(word[0] == 'k' && std::isupper(static_cast<unsigned char>(word[1])) != 0);
}

}  // namespace

KeyUse ScanKeys(std::string_view source, const std::set<std::string, std::less<>>& key_takers,
                const std::set<std::string, std::less<>>& key_prefixes) {
  KeyUse use;
  const auto t = tokens(source);
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto& tok = t[i];
    if (tok.kind == Token::Kind::literal) {
      // Only dotted literals whose first part is a known prefix count here, so "photo.x" is taken
      // with prefix photo, while a bare "next" is found only through valuesOf.
      if (keyShaped(tok.text, false) && tok.text.find('.') != std::string::npos &&
          key_prefixes.contains(tok.text.substr(0, tok.text.find('.')))) {
        use.keys.insert(tok.text);
      }
      // "progress." + status is recorded as built, by its written form.
      if (keyShaped(tok.text, true) && isPunct(t, i + 1, "+")) use.built.insert(tok.text);
    } else if (tok.kind == Token::Kind::templ) {
      const auto hole = tok.text.find("${");
      // For `help.${n}.title` the text before ${ is "help.", a key with a trailing dot, so the
      // whole template text is recorded.
      if (hole != std::string::npos && keyShaped(tok.text.substr(0, hole), true)) use.built.insert(tok.text);
    } else if (tok.kind == Token::Kind::word) {
      // i + 2 skips the word and its '(' so the first argument starts the scan.
      if (key_takers.contains(tok.text) && isPunct(t, i + 1, "(")) valuesOf(t, i + 2, use.keys);
      // key = "a" is taken, key == "a" is not.
      if (namesKey(tok.text) && isPunct(t, i + 1, "=") && !isPunct(t, i + 2, "=")) valuesOf(t, i + 2, use.keys);
    }
  }
  return use;
}

}  // namespace qm::i18n::test
