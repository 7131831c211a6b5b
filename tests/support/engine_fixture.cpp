/*
 * Test support that swaps the model back-end maker for one that makes RefusingModelLogic objects
 * and registers each under its model name, and gives each test case a sandbox with a resources
 * folder of two model files of 2000 'x' bytes each, exported through an environment variable. The
 * registry holds raw pointers to back-ends owned by runners. It is cleared when a
 * NamedFakeBackEnds scope starts and when it ends, so the scope must outlive every lookup.
 * RecordingWindowHost guards its lists with one mutex, so texture calls from the engine's thread
 * and reads by the test do not race.
 */
#include "tests/support/engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "services/platform_paths.h"
#include "tests/support/private_sandbox.h"

namespace {

// A function-local static exists from its first use, so makeNamedFake and NamedFakeBackEnds share
// one registry whatever the order of static initialisation.
std::map<std::string, RefusingModelLogic*>& fakesByName() {
  static std::map<std::string, RefusingModelLogic*> fakes;
  return fakes;
}

// The pointer is recorded before ownership passes to the caller. A second back-end with the same
// name replaces the entry, so get returns the latest one.
std::unique_ptr<ModelLogic> makeNamedFake(int32_t deviceIndex, const std::string& name) {
  auto fake = std::make_unique<RefusingModelLogic>(deviceIndex, name);
  fakesByName()[name] = fake.get();
  return fake;
}

// "Suite.Case" with anything unusual in a file name replaced.
std::string currentTestFolderName() {
  // current_test_info is null outside a running test, and then the folder is named "engine".
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info == nullptr ? "engine" : std::string(info->test_suite_name()) + "." + info->name();
  // Parameterised names carry slashes, for example suite "Inst/Suite" and case "Case/0" become
  // "Inst_Suite.Case_0", which is one folder and not a nested path.
  for (char& c : name)
    if (c == '/' || c == ' ') c = '_';
  return name;
}

}  // namespace

// Refusal happens only when refuseModels is set, and it leaves the fake's model record untouched.
// The message reaches the runner once, through getErrorText.
bool RefusingModelLogic::initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                                   const std::string& text2) {
  if (!refuseModels) return FakeModelLogic::initModel(bytes, length, text1, text2);
  pendingError = "not a model";
  return false;
}

// The member initialiser installs the maker before the body runs. Clearing drops pointers left
// over from an earlier scope.
NamedFakeBackEnds::NamedFakeBackEnds() : previous(setModelLogicMaker(&makeNamedFake)) { fakesByName().clear(); }

// The maker is restored and the registry cleared, so get cannot return pointers to back-ends whose
// runners may already be gone.
NamedFakeBackEnds::~NamedFakeBackEnds() {
  setModelLogicMaker(previous);
  fakesByName().clear();
}

RefusingModelLogic* NamedFakeBackEnds::get(const std::string& name) {
  auto found = fakesByName().find(name);
  return found == fakesByName().end() ? nullptr : found->second;
}

// Removing the resources folder first means files written by an earlier run of the same test do
// not survive.
std::filesystem::path useEngineSandbox() {
  const std::filesystem::path folder = usePrivateSandbox(currentTestFolderName());
  const std::filesystem::path resources = folder / "resources";
  std::filesystem::remove_all(resources);
  std::filesystem::create_directories(resources);
  writeResource(resources, "SkinRedness.cnn", 2000);
  writeResource(resources, "regression_facesize.cnn", 2000);
  // The overwrite flag 1 replaces any value already set, so the engine reads the files from this
  // test's folder.
  setenv(kResourcesEnv, resources.c_str(), 1);
  return resources;
}

void writeResource(const std::filesystem::path& folder, const std::string& fileName, std::size_t size) {
  // trunc makes a rewrite with a smaller size shrink the file rather than keep old bytes.
  std::ofstream file(folder / fileName, std::ios::binary | std::ios::trunc);
  const std::string bytes(size, 'x');
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The three calls run in this order on the OpenCL model system, so the model is loaded only after
// the layers and the model system exist.
void startEngine(PhotoEngine& engine) {
  engine.InitAILayers(ModelSystemOpenCL);
  engine.LoadModelSystem(ModelSystemOpenCL);
  engine.LoadModel(ModelSystemOpenCL, false);
}

std::vector<float> randomValues(int32_t width, int32_t height, int32_t channels, unsigned seed, float low,
                                float high) {
  // A fixed seed gives the same values on every run, so failures can be reproduced.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(low, high);
  // The size_t cast comes before the multiplication, so the product does not overflow int32. For
  // example, 4 x 3 x 2 gives 24 values.
  std::vector<float> values(std::size_t(width) * height * channels);
  for (float& v : values) v = value(generator);
  return values;
}

TextureHandle RecordingWindowHost::createTexture(const float* rgbaPixels, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(mutex);
  // Handles come from a counter that starts at 1, so none is null. rgbaPixels must hold
  // width*height*4 floats, which are copied.
  Texture texture{reinterpret_cast<TextureHandle>(nextHandle++), width, height,
                  std::vector<float>(rgbaPixels, rgbaPixels + std::size_t(width) * height * 4)};
  textures.push_back(std::move(texture));
  return textures.back().handle;
}

void RecordingWindowHost::releaseTextureLater(TextureHandle texture) {
  std::lock_guard<std::mutex> lock(mutex);
  // Null handles are not recorded.
  if (texture != nullptr) releases.push_back(texture);
}

std::vector<RecordingWindowHost::Texture> RecordingWindowHost::created() const {
  std::lock_guard<std::mutex> lock(mutex);
  // A copy is returned under the lock, so the test can inspect it while the other thread keeps
  // adding.
  return textures;
}

std::vector<TextureHandle> RecordingWindowHost::released() const {
  std::lock_guard<std::mutex> lock(mutex);
  return releases;
}

std::pair<int32_t, int32_t> photoPixelAt(PhotoEngine& engine, float windowX, float windowY) {
  int32_t x = 0, y = 0;
  // The view origin is subtracted first, because WindowToImage takes coordinates relative to the
  // view. The int32 casts truncate toward zero.
  engine.WindowToImage(int32_t(windowX - engine.viewOriginX), int32_t(windowY - engine.viewOriginY), x, y);
  return {x, y};
}
