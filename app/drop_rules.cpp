/*
 * Decides and carries out a drop on the editor. chooseDropAction turns the drop's facts into one
 * DropAction, performDrop applies it through a DropTarget, and EngineDropTarget passes those calls
 * on to PhotoEngine.
 */
#include "app/drop_rules.h"

#include "engine/photo_engine.h"

DropAction chooseDropAction(bool dropEnabled, bool hasFileNames, std::size_t fileCount, int32_t batchState) {
  if (!dropEnabled) return DropAction::Refuse;
  if (!hasFileNames) return DropAction::Ignore;
  // A drop that has file names but an empty list is still accepted; it only wakes the batch
  // loader.
  if (fileCount == 0) return DropAction::StartBatchLoader;
  // Any nonzero batch state sends even a single file to the batch list.
  if (fileCount == 1 && batchState == 0) return DropAction::OpenPhoto;
  return DropAction::AddToBatch;
}

bool performDrop(DropTarget& target, bool hasFileNames, const std::vector<std::string>& paths) {
  switch (chooseDropAction(target.isDragDropEnabled(), hasFileNames, paths.size(), target.batchState())) {
    case DropAction::Refuse: return false;
    case DropAction::Ignore: break;
    case DropAction::StartBatchLoader: target.startBatchLoader(); break;
    case DropAction::OpenPhoto: target.openPhoto(paths.front()); break;
    case DropAction::AddToBatch:
      // Every file is queued, in the order given, before the loader is started once.
      for (const std::string& path : paths) target.addToBatch(path);
      target.startBatchLoader();
      break;
  }
  return true;
}

bool EngineDropTarget::isDragDropEnabled() { return engine.IsDragDropEnabled(); }
int32_t EngineDropTarget::batchState() { return engine.batchState; }
void EngineDropTarget::openPhoto(const std::string& path) { engine.LoadImageFromFile(path); }
void EngineDropTarget::addToBatch(const std::string& path) { engine.AddImageToListFiles(path); }
void EngineDropTarget::startBatchLoader() { engine.LoadBatching(); }
