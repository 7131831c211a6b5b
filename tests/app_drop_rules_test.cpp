// Files dropped on the editor window: refused while a photo is being edited
// outside a batch; one file on an idle editor opens as the photo; several
// files, or files dropped on a ready or paused batch, join the batch list in
// the order given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/drop_rules.h"
#include "engine/photo_engine.h"

namespace {

// Stands in for the editor: its enabled flag and batch state answer the questions performDrop
// asks, and each action it is told to take is recorded as text, so a test can compare both which
// calls were made and their order.
class RecordingDropTarget : public DropTarget {
 public:
  bool enabled = true;
  int32_t state = 0;
  std::vector<std::string> calls;

  bool isDragDropEnabled() override { return enabled; }
  int32_t batchState() override { return state; }
  void openPhoto(const std::string& path) override { calls.push_back("open " + path); }
  void addToBatch(const std::string& path) override { calls.push_back("add " + path); }
  void startBatchLoader() override { calls.push_back("load batch"); }
};

}  // namespace

// Each case gives chooseDropAction's four inputs and the action expected; for example one file
// with state 0 opens as the photo, while the same file with state 2 or 4 joins the batch. A
// disabled target refuses whatever the count or state.
TEST(DropRules, ActionByStateAndNumberOfFiles) {
  const struct {
    bool enabled, hasFileNames;
    std::size_t files;
    int32_t batchState;
    DropAction expected;
  } cases[] = {
      {false, true, 1, 0, DropAction::Refuse},
      {false, true, 3, 3, DropAction::Refuse},
      {true, false, 0, 0, DropAction::Ignore},
      {true, true, 0, 0, DropAction::StartBatchLoader},
      {true, true, 1, 0, DropAction::OpenPhoto},
      {true, true, 1, 2, DropAction::AddToBatch},
      {true, true, 1, 4, DropAction::AddToBatch},
      {true, true, 3, 0, DropAction::AddToBatch},
      {true, true, 2, 4, DropAction::AddToBatch},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseDropAction(c.enabled, c.hasFileNames, c.files, c.batchState), c.expected)
        << c.enabled << " " << c.hasFileNames << " " << c.files << " " << c.batchState;
}

// Each case runs performDrop on a fresh target; several files are added in the order given and the
// batch loader is started once, after the last add.
TEST(DropRules, DropsCarriedOutOnTheEditor) {
  const std::vector<std::string> one = {"/photos/a.jpg"};
  const std::vector<std::string> three = {"/photos/c.jpg", "/photos/a.jpg", "/photos/b.tif"};
  const struct {
    const char* what;
    bool enabled;
    int32_t batchState;
    std::vector<std::string> paths;
    bool accepted;
    std::vector<std::string> calls;
  } cases[] = {
      {"one photo on an empty editor", true, 0, one, true, {"open /photos/a.jpg"}},
      {"three photos on an empty editor", true, 0, three, true,
       {"add /photos/c.jpg", "add /photos/a.jpg", "add /photos/b.tif", "load batch"}},
      {"one photo while editing one", false, 0, one, false, {}},
      {"one photo on a ready batch", true, 2, one, true, {"add /photos/a.jpg", "load batch"}},
      {"one photo on a paused batch", true, 4, one, true, {"add /photos/a.jpg", "load batch"}},
      {"a drop without files", true, 0, {}, true, {"load batch"}},
  };
  for (const auto& c : cases) {
    RecordingDropTarget target;
    target.enabled = c.enabled;
    target.state = c.batchState;
    // The second argument says whether the dragged data carries file names; every case here passes
    // true.
    EXPECT_EQ(performDrop(target, true, c.paths), c.accepted) << c.what;
    EXPECT_EQ(target.calls, c.calls) << c.what;
  }
  RecordingDropTarget target;
  // Without file names the drop is still reported as accepted but no call reaches the target,
  // matching the Ignore case above.
  EXPECT_TRUE(performDrop(target, false, {}));
  EXPECT_TRUE(target.calls.empty()) << "dragged data without file names";
}

// The engine's answer to "may files be dropped": with no photo, or while a
// batch list is ready (2) or paused (4).
TEST(DropRules, EngineTakesDropsWithoutAPhotoOrOnAReadyOrPausedBatch) {
  // With no photo allocated, drops are taken in each of the states 0, 2, 3, 4 and 6.
  PhotoEngine engine(true);
  for (int32_t state : {0, 2, 3, 4, 6}) {
    engine.batchState = state;
    EXPECT_TRUE(engine.IsDragDropEnabled()) << "no photo, batch state " << state;
  }
  // Allocating a 4 x 4, three-channel main image counts as a loaded photo; from then on only
  // states 2 and 4 accept drops.
  ASSERT_TRUE(engine.imageHandler.mainImage.allocate(4, 4, 3));
  for (const auto& [state, enabled] : {std::pair{0, false}, {2, true}, {3, false}, {4, true}, {6, false}}) {
    engine.batchState = state;
    EXPECT_EQ(engine.IsDragDropEnabled(), enabled) << "photo loaded, batch state " << state;
  }
  engine.batchState = 0;
}
