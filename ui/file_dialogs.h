// Native file dialogs (GTK 3): open several files, save one, pick a folder.
//
// Each call shows a modal dialog and returns when the user has answered; the
// editor's frames stop meanwhile, as they would behind any modal dialog.
// Paths are returned as the file system spells them (UTF-8 on any current
// Linux system), ready to open. Main thread only.
#pragma once

#include <string>
#include <vector>

enum class DialogStatus {
  Okay,       // the user chose; `paths` holds the choice
  Cancelled,  // the user closed the dialog; `paths` is empty
  Error,      // no dialog could be shown (no display); see `error`
};

struct DialogResult {
  DialogStatus status = DialogStatus::Cancelled;
  std::vector<std::string> paths;
  std::string error;
};

// One filter for the dialogs: a name and a comma-separated list of
// extensions without dots ("bmp,png,tif"). An empty list shows every file.
struct FileFilter {
  std::string name;
  std::string extensions;
};

// Open dialog with multiple selection and exactly this filter; no default
// folder when `defaultFolder` is empty. Paths in the order GTK reports them.
DialogResult openDialogMultiple(const FileFilter& filter, const std::string& defaultFolder = {});

// Save dialog for one path, asking before it replaces a file.
DialogResult saveDialog(const FileFilter& filter, const std::string& defaultFolder = {},
                        const std::string& defaultName = {});

// Folder picker for one folder.
DialogResult pickFolder(const std::string& defaultFolder = {});

// The GTK glob pattern that matches `extension` in any letter case:
// "jpg" gives "*.[jJ][pP][gG]" (GTK 3 matches patterns case-sensitively,
// and photos from cameras often end in ".JPG").
std::string extensionPattern(const std::string& extension);

// The extensions of a comma-separated list, trimmed, empty ones dropped.
std::vector<std::string> splitExtensions(const std::string& list);
