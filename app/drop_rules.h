// What happens to files dropped on the editor window.
//
// A drop is refused while the editor works on a photo outside a batch.
// Otherwise one file dropped outside a batch opens as the photo; several
// files, or files dropped while a batch list is ready or paused, join the
// batch list in the order given and wake the batch loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class PhotoEngine;

// What a drop does to the editor (the dropped files come through the
// DropTarget calls below).
class DropTarget {
 public:
  virtual ~DropTarget() = default;
  virtual bool isDragDropEnabled() = 0;
  virtual int32_t batchState() = 0;
  virtual void openPhoto(const std::string& path) = 0;
  virtual void addToBatch(const std::string& path) = 0;
  virtual void startBatchLoader() = 0;
};

enum class DropAction {
  Refuse,            // the drop is refused
  Ignore,            // accepted, nothing happens (no file names in the drop)
  StartBatchLoader,  // accepted with no files: wake the batch loader
  OpenPhoto,         // the single file becomes the photo
  AddToBatch,        // every file joins the batch list, then the loader runs
};

DropAction chooseDropAction(bool dropEnabled, bool hasFileNames, std::size_t fileCount, int32_t batchState);

// Carries out the drop on `target`; true when the drop is accepted.
bool performDrop(DropTarget& target, bool hasFileNames, const std::vector<std::string>& paths);

// The editor as a drop target.
class EngineDropTarget : public DropTarget {
 public:
  explicit EngineDropTarget(PhotoEngine& engine) : engine(engine) {}
  bool isDragDropEnabled() override;
  int32_t batchState() override;
  void openPhoto(const std::string& path) override;
  void addToBatch(const std::string& path) override;
  void startBatchLoader() override;

 private:
  PhotoEngine& engine;
};
