/*
 * Runs make_hostile_photos.py with python3 to write photo files into a folder, then reads its
 * manifest.tsv. Each manifest line holds a name, a kind, a width and a height, separated by tabs.
 * Each line becomes a HostileFile with claimedPixels = width * height and a path inside the
 * folder. If the script fails, the list is empty.
 */
#include "tests/support/hostile_photos.h"

#include <fstream>
#include <sstream>

#include "tests/support/photo_fixtures.h"

std::vector<HostileFile> makeHostilePhotos(const std::filesystem::path& folder) {
  using photo_fixtures::quoted;
  std::vector<HostileFile> files;
  const std::string script = std::string(PELARIN_TEST_SUPPORT_DIR) + "/make_hostile_photos.py";
  if (!photo_fixtures::runQuietly("python3 " + quoted(script) + " " + quoted(folder.string()))) return files;
  std::ifstream manifest(folder / "manifest.tsv");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream fields(line);
    HostileFile file;
    double width = 0, height = 0;
    std::getline(fields, file.name, '\t');
    std::getline(fields, file.kind, '\t');
    // Width and height are read as doubles, so huge claimed sizes do not overflow. Missing numbers
    // leave 0, which gives claimedPixels 0.
    fields >> width >> height;
    file.claimedPixels = width * height;
    file.path = (folder / file.name).string();
    files.push_back(file);
  }
  return files;
}
