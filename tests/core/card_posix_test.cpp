// Card checks against symbolic links, which only POSIX tests can make at
// will (the Windows root's reparse points: tests/windows).
#include <gtest/gtest.h>
#include <unistd.h>

#include "card_fixture.h"

namespace qm {
namespace {

using testing::CardTest;

TEST_F(CardTest, SymbolicLinkWithAFirmwareNameIsAConflict) {
  put("real", bytes(0));
  ASSERT_EQ(::symlink("real", file("FW_K7Q2.bin").c_str()), 0);
  auto got = engine_.Preflight(Context::Background(), storage_.card, session_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "conflict: FW_K7Q2.bin");
}

TEST_F(CardTest, MountPathThatIsASymbolicLinkIsRefused) {
  const std::string link = dir_.path() + "/card-link";
  ASSERT_EQ(::symlink(path_.c_str(), link.c_str()), 0);
  storage_.card.Path = link;
  auto got = engine_.Preflight(Context::Background(), storage_.card, session_);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code(), "target");
  EXPECT_NE(got.error().text().find("mount root is not a plain directory"), std::string::npos);
}

}  // namespace
}  // namespace qm
