// Finds the catalogue keys a source file names, for the test that every
// key the page and the service use exists. Sources are read as tokens
// (comments and raw strings skipped), and a literal counts as a key where
// the code uses it as one:
//   - a dotted literal whose first part begins some dotted key ("photo.x");
//   - a literal passed first to a function that takes a key (text("next"),
//     heading(ok ? "a" : "b")), a ternary's branches included;
//   - a literal assigned to a variable named key or ...Key;
// and a key built at run time ("progress." + status, `help.${n}.title`) is
// reported by its written form, which the test expands from its own list.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qm::i18n::test {

struct KeyUse {
  std::set<std::string> keys;   // named whole
  std::set<std::string> built;  // written forms of keys built at run time
};

// `key_takers` are the functions whose first argument is a key;
// `key_prefixes` the first parts of the catalogue's dotted keys.
KeyUse ScanKeys(std::string_view source, const std::set<std::string, std::less<>>& key_takers,
                const std::set<std::string, std::less<>>& key_prefixes);

}  // namespace qm::i18n::test
