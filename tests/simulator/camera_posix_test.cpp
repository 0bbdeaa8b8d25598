// The simulated card's POSIX side: owner-only permissions, and symbolic
// links on the card folder's path.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "result_assert.h"
#include "sim_fixture.h"

namespace qm::simulator {
namespace {

namespace fs = std::filesystem;
using testing::SimTest;

// A photo added after creation gets the same owner-only mode as the files written at creation.
// Each folder must be 0700 and each file 0600.
TEST_F(SimTest, CardFolderAndFilesAreTheOwnersOnly) {
  auto cam = camera();
  ASSERT_NE(cam, nullptr);
  ASSERT_OK(cam->AddPhoto("V1.2.0", "DEMO_0002.JPG"));
  for (const std::string& folder : {card(), card() + "/DCIM"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // Masking with 0777 drops the file-type bits from st_mode. Only the permission bits are
    // compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  for (const char* file : {"/.quellmark-simulated-camera", "/DCIM/DEMO_0001.JPG", "/DCIM/DEMO_0002.JPG"}) {
    struct stat st {};
    ASSERT_EQ(::stat((card() + file).c_str(), &st), 0) << file;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
  }
}

// The link sits on an ancestor of the card folder, not on the card folder itself, and that is
// enough to refuse the path.
TEST_F(SimTest, SymbolicLinkOnThePathIsRefused) {
  fs::create_directories(tmp_.path() + "/real");
  fs::create_symlink(tmp_.path() + "/real", tmp_.path() + "/link");
  auto linked = Camera::New(tmp_.path() + "/link/card", testing::simPackage());
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text(), "simulator path contains a symbolic link");
  // The refusal comes before anything is created, so the folder the link points to stays empty.
  EXPECT_FALSE(fs::exists(tmp_.path() + "/real/card"));
}

}  // namespace
}  // namespace qm::simulator
