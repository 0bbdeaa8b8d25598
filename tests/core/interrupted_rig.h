// A card and journal as earlier passes left them, for the tests that end a
// preparation part-way (a crash, a power cut) and check what it left.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "card_fixture.h"

namespace qm::testing {

// Every regular file below `dir`, by its path relative to `dir`, with its bytes.
using Files = std::map<std::string, std::string>;

inline Files snapshot(const std::string& dir) {
  namespace fs = std::filesystem;
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    files[fs::relative(e.path(), dir).string()] = ss.str();
  }
  return files;
}

class InterruptedRig : public CardRig {
 public:
  std::string journal_dir() const { return dir_.path() + "/state"; }
  std::string journal() const { return journal_dir() + "/session.json"; }

  // The card and journal as passes 1..pass-1 left them, with the owner's
  // own files beside them.
  void makeTemplate(int pass) {
    ASSERT_TRUE(std::filesystem::create_directory(file("DCIM")));
    put("DCIM/QM_0001.JPG", "photo");
    put("notes.txt", "mine");
    put(".hidden", "hidden");
    put("OTHER.BIN.txt", "not firmware");
    engine_.WriteJournal = [this](const Session& s) { return SaveSession(journal(), s); };
    for (int p = 1; p < pass; ++p) {
      session_.Pass = p;
      session_.State = "review";
      ASSERT_TRUE(engine_.Prepare(Context::Background(), storage_.card, session_));
    }
    session_.Pass = pass;
    session_.State = "review";
    ASSERT_TRUE(SaveSession(journal(), session_));
  }

  // Keeps the card and journal of make_template as `card` and `journal_file`.
  void saveTemplate(const std::string& card, const std::string& journal_file) const {
    std::filesystem::copy(path_, card, std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(journal(), journal_file);
  }

  // This rig's card and journal become copies of a saved template.
  void copyFrom(const std::string& card, const std::string& journal_file) {
    std::filesystem::remove(path_);
    std::filesystem::copy(card, path_, std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(journal_dir());
    std::filesystem::copy_file(journal_file, journal());
  }
};

}  // namespace qm::testing
