// Saves cut off at random moments: a child process writes the result and is
// killed (SIGKILL, nothing to clean up with) at a random point of the write,
// again and again, for each kind of writer: FreeImage alone (JPEG), FreeImage
// followed by exiv2 rewriting the file for its EXIF (TIFF), and our own PNG
// chunk writer. Afterwards the destination is always either the old file or
// the complete new one, byte for byte, and the source photo is untouched.
//
// Kill times are spread evenly over one and a half times the length of an
// uninterrupted write (each with a random offset inside its slot), so kills
// land before, inside and after the final rename.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/image_handler.h"
#include "tests/support/photo_fixtures.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kKillsPerFormat = 30;

struct FileState {
  std::vector<unsigned char> bytes;
  struct timespec modified {};
};

FileState stateOf(const std::string& path) {
  FileState state{readBytes(path), {}};
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) state.modified = info.st_mtim;
  return state;
}

bool sameState(const FileState& a, const FileState& b) {
  return a.bytes == b.bytes && a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

class InterruptedSaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!toolAvailable("exiftool")) GTEST_SKIP() << "exiftool needed for the source's EXIF";
    // Large enough that a write takes a while; EXIF so that TIFF needs exiv2.
    source = folder.path("source.jpg");
    ASSERT_TRUE(writeRgb8(source, blockPattern(1600, 1200, 40)));
    ASSERT_TRUE(runQuietly("exiftool -q -overwrite_original -Artist=Interrupted -Orientation#=1 " + photo_fixtures::quoted(source)));
    bool errorFlag = false;
    std::string errorText;
    ASSERT_TRUE(handler.loadMainImage(source, errorFlag, errorText));
    ASSERT_FALSE(handler.sourceExif.empty());
  }

  // Prepares the result bitmap: the photo with its colours turned by `shift`.
  void prepare(const std::string& destination, float shift) {
    const image_template<float>& photo = handler.mainImage;
    const size_t pixels = size_t(photo.width) * size_t(photo.height);
    handler.outputPixels = new float[pixels * 4];
    for (size_t i = 0; i < pixels; ++i) {
      for (int c = 0; c < 3; ++c) handler.outputPixels[i * 4 + c] = std::fmod(photo.data[i * 3 + c] + shift, 1.0f);
      handler.outputPixels[i * 4 + 3] = 1.0f;
    }
    ASSERT_TRUE(handler.PrepareDataForSaving(destination, false));
    handler.SaveImageICC();
  }

  bool saveHere(const std::string& destination, float shift) {
    prepare(destination, shift);
    std::string message;
    return handler.writeOutputBitmap(destination, message);
  }

  // Forks a child that writes the prepared bitmap to `destination`. The child
  // tells through a pipe when the write begins; `delay` after that it is
  // killed (a negative delay lets it finish). Returns how long the write ran
  // until it ended or was killed.
  Clock::duration writeInChild(const std::string& destination, float shift, Clock::duration delay,
                               bool& finished) {
    prepare(destination, shift);
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      const char go = 1;
      if (::write(ready[1], &go, 1) != 1) ::_exit(3);
      std::string message;
      ::_exit(handler.writeOutputBitmap(destination, message) ? 0 : 1);
    }
    ::close(ready[1]);
    char go = 0;
    EXPECT_EQ(::read(ready[0], &go, 1), 1);
    ::close(ready[0]);
    const Clock::time_point start = Clock::now();
    if (delay >= Clock::duration::zero()) {
      std::this_thread::sleep_until(start + delay);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const Clock::duration ran = Clock::now() - start;
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    EXPECT_TRUE(finished || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << "status " << status;
    return ran;
  }

  // Files the folder holds besides the source, the destination and the
  // hidden temporary files a killed write leaves behind (removed here).
  std::vector<std::string> strayFiles(const std::string& destinationName) {
    std::vector<std::string> stray;
    const std::string temporaryPrefix = "." + destinationName + ".";
    for (const std::string& name : folder.fileNames()) {
      if (name == "source.jpg" || name == destinationName) continue;
      if (name.rfind(temporaryPrefix, 0) == 0) {
        fs::remove(folder.path(name));
        continue;
      }
      stray.push_back(name);
    }
    return stray;
  }

  TemporaryFolder folder;
  ImageHandler handler;
  std::string source;
};

}  // namespace

TEST_F(InterruptedSaveTest, DestinationIsTheOldFileOrTheWholeNewOneAndTheSourceIsUntouched) {
  const FileState sourceBefore = stateOf(source);
  std::mt19937 random(20240611);

  for (const char* extension : {".jpg", ".tif", ".png"}) {
    SCOPED_TRACE(extension);
    const std::string name = std::string("result") + extension;
    const std::string destination = folder.path(name);

    // The two files a kill may leave: the old one and the new one, each
    // written without interruption (the writers are deterministic).
    ASSERT_TRUE(saveHere(destination, 0.5f));
    const std::vector<unsigned char> oldBytes = readBytes(destination);
    ASSERT_TRUE(saveHere(folder.path("new" + std::string(extension)), 0.0f));
    const std::vector<unsigned char> newBytes = readBytes(folder.path("new" + std::string(extension)));
    ASSERT_TRUE(saveHere(folder.path("new" + std::string(extension)), 0.0f));
    ASSERT_EQ(readBytes(folder.path("new" + std::string(extension))), newBytes) << "the writer is not deterministic";
    fs::remove(folder.path("new" + std::string(extension)));
    ASSERT_NE(oldBytes, newBytes);

    // How long a whole write takes in a child, the slowest of three.
    Clock::duration writeTime{};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(writeBytes(destination, oldBytes));
      bool finished = false;
      writeTime = std::max(writeTime, writeInChild(destination, 0.0f, Clock::duration(-1), finished));
      ASSERT_TRUE(finished);
      ASSERT_EQ(readBytes(destination), newBytes);
    }

    int keptOld = 0, becameNew = 0;
    const Clock::duration span = writeTime * 3 / 2;
    std::uniform_real_distribution<double> withinSlot(0.0, 1.0);
    for (int kill = 0; kill < kKillsPerFormat; ++kill) {
      ASSERT_TRUE(writeBytes(destination, oldBytes));
      const auto delay = std::chrono::duration_cast<Clock::duration>(span * ((kill + withinSlot(random)) /
                                                                             kKillsPerFormat));
      bool finished = false;
      writeInChild(destination, 0.0f, delay, finished);

      const std::vector<unsigned char> left = readBytes(destination);
      if (left == oldBytes) {
        ++keptOld;
        EXPECT_FALSE(finished) << "a finished write left the old file";
      } else if (left == newBytes) {
        ++becameNew;
      } else {
        ADD_FAILURE() << "kill " << kill << " after "
                      << std::chrono::duration_cast<std::chrono::microseconds>(delay).count()
                      << " us left a file of " << left.size() << " bytes that is neither the old nor the new one";
      }
      EXPECT_EQ(strayFiles(name), std::vector<std::string>{});
      ASSERT_TRUE(sameState(stateOf(source), sourceBefore)) << "the source photo was touched";
    }
    RecordProperty(std::string("kills_") + (extension + 1),
                   std::to_string(keptOld) + " old, " + std::to_string(becameNew) + " new, write " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(writeTime).count()) +
                       " ms");
    // The spread reaches both sides of the rename.
    EXPECT_GT(keptOld, 0);
    EXPECT_GT(becameNew, 0);
    fs::remove(destination);
  }
}
