// A whole route, driven directly through the engine and the simulated camera:
// prepare, verify, release, install, reconnect, for passes 1 to 5.
#include <gtest/gtest.h>

#include "core/card.h"
#include "core/engine.h"
#include "core/passes.h"
#include "core/photo.h"
#include "result_assert.h"
#include "sim_fixture.h"

namespace qm {
namespace {

using testing::SimTest;

TEST_F(SimTest, WholeRouteFromTheFirstRelease) {
  auto cam = camera();
  ASSERT_NE(cam, nullptr);
  const auto ctx = Context::Background();
  Engine engine;
  engine.Package = testing::simPackage();
  engine.Storage = cam.get();
  // Counts journal writes per pass, while still saving each session to the camera's real journal.
  int saves = 0;
  engine.WriteJournal = [&](const Session& s) {
    ++saves;
    return SaveSession(cam->Journal(), s);
  };

  auto photo = ReadPhoto(cam->Root() + "/DCIM/DEMO_0001.JPG");
  ASSERT_OK(photo);
  const Target card = cam->List(ctx)->front();
  Session s = Session::Blank();
  s.Simulated = true;
  s.TargetID = card.ID;
  s.Photo = *photo;
  s.State = "review";
  ASSERT_EQ(s.FirstPass(), 1);

  for (int pass = kFirstPass; pass <= kLastPass; ++pass) {
    SCOPED_TRACE("pass " + std::to_string(pass));
    s.Pass = pass;
    s.State = "review";
    saves = 0;
    auto prepared = engine.Prepare(ctx, card, s);
    ASSERT_OK(prepared);
    // Each pass writes the journal twice plus three times per file of its stage. A stage of two
    // files gives 2 + 3×2 = 8.
    EXPECT_EQ(saves, 2 + 3 * static_cast<int>(engine.Package.Stage(pass)->size()));
    ASSERT_OK(engine.VerifyPrepared(ctx, card, s));
    // Install is refused while the card is still connected. Only the error code is checked.
    EXPECT_EQ(cam->SimulateInstall(pass).error().code(), "state");  // not released yet
    ASSERT_OK(cam->Eject(ctx, card));
    // The doubled "target:" prefix comes from the engine wrapping the camera's own target error.
    EXPECT_EQ(engine.check(ctx, card, s).error().text(), "target: target: simulated camera is disconnected");
    ASSERT_OK(cam->SimulateInstall(pass));
    ASSERT_OK(cam->Connect());

    auto loaded = LoadSession(cam->Journal());
    ASSERT_OK(loaded);
    // The journal on disk must match the in-memory session after every pass, so the last save
    // holds the final state.
    EXPECT_EQ(*loaded, s);
  }
  // After pass 5 the card owns only the last image, with the digest of Payloads[4].
  EXPECT_EQ(*s.Owned, (FileDigests{{"FW_K7Q2.bin", engine.Package.Payloads[4].SHA256}}));
  auto names = listMount(cam->Root());
  ASSERT_OK(names);
  // listMount gives the names in sorted order, so the marker comes first.
  EXPECT_EQ(*names, (std::vector<std::string>{".quellmark-simulated-camera", "DCIM", "FW_K7Q2.bin"}));

  // A new update on the same card starts from a clean card.
  ASSERT_OK(cam->Reset());
  names = listMount(cam->Root());
  EXPECT_EQ(*names, (std::vector<std::string>{".quellmark-simulated-camera", "DCIM"}));
}

}  // namespace
}  // namespace qm
