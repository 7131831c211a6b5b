// build-networks: writes the two networks the application ships.
//
//   build-networks DIR          write DIR/SkinRedness.cnn and DIR/regression_facesize.cnn
//   build-networks --check DIR  exit 1 unless the files in DIR are what this build writes
//
// The networks are defined in SkinRednessNetwork.cpp and FaceSizeNetwork.cpp;
// the committed files under resources/ come from this tool, and the check
// keeps them in step with the source.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/model_writer/ModelWriter.h"
#include "tools/networks/FaceSizeNetwork.h"
#include "tools/networks/SkinRednessNetwork.h"

namespace {

struct NetworkFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

std::vector<NetworkFile> buildAll() {
  return {
      {"SkinRedness.cnn", model_writer::writeModel(networks::buildSkinRedness().model())},
      {"regression_facesize.cnn", model_writer::writeModel(networks::buildFaceSize().model())},
  };
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool sameAsFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<uint8_t> onDisk{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return onDisk == bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::cerr << "usage: build-networks [--check] DIRECTORY\n";
    return 2;
  }
  const std::string directory = argv[argc - 1];
  int status = 0;
  for (const NetworkFile& network : buildAll()) {
    const std::string path = directory + "/" + network.name;
    if (check) {
      if (!sameAsFile(path, network.bytes)) {
        std::cerr << path << " differs from what build-networks writes; run build-networks " << directory << "\n";
        status = 1;
      }
    } else if (writeFile(path, network.bytes)) {
      std::cout << path << ": " << network.bytes.size() << " bytes\n";
    } else {
      std::cerr << "cannot write " << path << "\n";
      status = 1;
    }
  }
  return status;
}
