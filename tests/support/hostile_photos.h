// Hostile and edge-case photo files made at test time from Debian packages'
// own test data (make_hostile_photos.py beside this file says which and how).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct HostileFile {
  std::string name;          // file name in the folder
  std::string kind;          // packaged, truncated, size, exif or profile
  double claimedPixels = 0;  // width x height its patched header claims; 0 when not patched
  std::string path;
};

// Writes the files into `folder` and lists them; empty when python3 or every
// source package is missing.
std::vector<HostileFile> makeHostilePhotos(const std::filesystem::path& folder);
