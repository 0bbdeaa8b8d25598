// Choosing a photo through a symbolic link on the card (POSIX only; the
// Windows root's reparse points: tests/windows).
#include <gtest/gtest.h>

#include <filesystem>

#include "result_assert.h"
#include "wizard/service_impl.h"
#include "wizard_fixture.h"

namespace qm::testing {
namespace {

TEST_F(WizardTest, ReadPhotoRefusesAPathThroughASymbolicLink) {
  writePhoto(card_path(), "QM_0001.JPG", "V1.1.3", 0);
  std::filesystem::create_symlink(card_path() + "/DCIM", card_path() + "/linked");
  ASSERT_OK(wizard::ReadPhotoOnCard(card_path(), card_path() + "/DCIM/QM_0001.JPG"));
  auto got = wizard::ReadPhotoOnCard(card_path(), card_path() + "/linked/QM_0001.JPG");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text(), "photo: photo path changed or uses symlinks");
}

}  // namespace
}  // namespace qm::testing
