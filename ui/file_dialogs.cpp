#include "ui/file_dialogs.h"

#include <gtk/gtk.h>

#include <cctype>

namespace {

// GTK is started on first use, so that programs which never show a dialog
// never need it. It must not switch the process to the user's locale: the
// rest of the program formats and parses numbers in the C locale.
bool gtkReady() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

// Lets GTK take the closed dialog off the screen before control returns to
// the editor's frame loop.
void drainGtkEvents() {
  while (gtk_events_pending()) gtk_main_iteration();
}

void addFilter(GtkFileChooser* chooser, const FileFilter& filter) {
  const std::vector<std::string> extensions = splitExtensions(filter.extensions);
  GtkFileFilter* gtkFilter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
  if (extensions.empty()) gtk_file_filter_add_pattern(gtkFilter, "*");
  for (const std::string& extension : extensions)
    gtk_file_filter_add_pattern(gtkFilter, extensionPattern(extension).c_str());
  gtk_file_chooser_add_filter(chooser, gtkFilter);  // the chooser takes it
}

std::vector<std::string> takeFilenames(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* node = names; node != nullptr; node = node->next) {
    paths.emplace_back(static_cast<const char*>(node->data));
    g_free(node->data);
  }
  g_slist_free(names);
  return paths;
}

// Runs a file chooser to its answer and destroys it.
DialogResult runChooser(const char* title, GtkFileChooserAction action, const char* acceptLabel,
                        const FileFilter* filter, bool multiple, const std::string& defaultFolder,
                        const std::string& defaultName) {
  DialogResult result;
  if (!gtkReady()) {
    result.status = DialogStatus::Error;
    result.error = "The file dialog needs a display (GTK could not start).";
    return result;
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple ? TRUE : FALSE);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (filter != nullptr) addFilter(chooser, *filter);
  if (!defaultFolder.empty()) gtk_file_chooser_set_current_folder(chooser, defaultFolder.c_str());
  if (!defaultName.empty()) gtk_file_chooser_set_current_name(chooser, defaultName.c_str());
  // The editor's window is not GTK's, so the dialog has no parent to stay
  // above; it asks the window manager to keep it in front instead.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);

  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    result.paths = takeFilenames(chooser);
    result.status = result.paths.empty() ? DialogStatus::Cancelled : DialogStatus::Okay;
  }
  gtk_widget_destroy(dialog);
  drainGtkEvents();
  return result;
}

}  // namespace

DialogResult openDialogMultiple(const FileFilter& filter, const std::string& defaultFolder) {
  return runChooser("Open Files", GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", &filter, true, defaultFolder, {});
}

DialogResult saveDialog(const FileFilter& filter, const std::string& defaultFolder, const std::string& defaultName) {
  return runChooser("Save File", GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", &filter, false, defaultFolder, defaultName);
}

DialogResult pickFolder(const std::string& defaultFolder) {
  return runChooser("Select Folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", nullptr, false,
                    defaultFolder, {});
}

std::string extensionPattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += char(std::tolower(u));
      pattern += char(std::toupper(u));
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::vector<std::string> splitExtensions(const std::string& list) {
  std::vector<std::string> extensions;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(start, end - start);
    const std::size_t first = item.find_first_not_of(" \t");
    const std::size_t last = item.find_last_not_of(" \t");
    if (first != std::string::npos) extensions.push_back(item.substr(first, last - first + 1));
    start = end + 1;
  }
  return extensions;
}
