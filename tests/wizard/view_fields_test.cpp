// The view's fields are named once (VisitFields): the encoder writes exactly
// those keys, each field once, and the page's type of the view lists the same.
#include <gtest/gtest.h>

#include <set>

#include "base/json_read.h"
#include "view_keys.h"
#include "wizard/service.h"

namespace qm {
namespace {

using wizard::View;

std::vector<std::string> VisitedNames() {
  View v;
  std::vector<std::string> names;
  wizard::VisitFields(v, [&](std::string_view name, auto&) { names.emplace_back(name); });
  return names;
}

TEST(ViewFields, EachFieldIsVisitedOnceUnderItsOwnName) {
  View v;
  std::set<const void*> fields;
  std::set<std::string> names;
  int visits = 0;
  wizard::VisitFields(v, [&](std::string_view name, auto& field) {
    ++visits;
    fields.insert(&field);
    names.emplace(name);
  });
  EXPECT_EQ(fields.size(), static_cast<std::size_t>(visits)) << "a field is visited under two names";
  EXPECT_EQ(names.size(), static_cast<std::size_t>(visits)) << "two fields share a name";
}

TEST(ViewFields, TheEncoderWritesTheVisitedKeysInOrder) {
  auto parsed = ParseJson(wizard::EncodeView(View{}));
  ASSERT_TRUE(parsed.has_value());
  std::vector<std::string> keys;
  for (const auto& m : parsed->members) keys.push_back(m.first);
  EXPECT_EQ(keys, VisitedNames());
}

TEST(ViewFields, ThePagesTypeOfTheViewListsTheServicesKeysInOrder) {
  const auto page = PageViewKeys();
  ASSERT_FALSE(page.empty()) << "no View typedef in the packed state.js";
  EXPECT_EQ(page, VisitedNames());
}

}  // namespace
}  // namespace qm
