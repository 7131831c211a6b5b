// evenia-cli as a photographer's script calls it: a real portrait through
// the real networks, with its profile and metadata; strength, mask and the
// output options; a mix of good and unreadable photos; wrong command lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/photo_fixtures.h"
#include "tests/support/command_run.h"

namespace fs = std::filesystem;
using namespace photo_fixtures;

namespace {

// This and the profile below are system files, not test data. SetUp skips the suite when the
// portrait is missing.
const std::string kPortrait = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";  // 512 x 600
// The first test embeds this profile in its copy of the portrait and expects it back byte for byte
// in the result.
const std::string kProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// status stays -1 unless runCommand reports one.
struct ToolRun {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// The tool is built next to the tests: <build>/tools/evenia-cli.
fs::path toolPath() {
  // /proc/self/exe resolves to the running test binary. Two parent_path calls climb from that file
  // to the build folder, where tools/evenia-cli is expected, so this only works on Linux.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" / "evenia-cli";
}

class EveniaCliTest : public ::testing::Test {
 protected:
  // Each missing tool or file skips the test instead of failing it.
  void SetUp() override {
    if (!fs::exists(toolPath())) GTEST_SKIP() << "evenia-cli is not built: " << toolPath();
    if (!fs::exists(kPortrait)) GTEST_SKIP() << "python-matplotlib-data not installed";
    if (!toolAvailable("exiftool") || !toolAvailable("convert")) GTEST_SKIP() << "exiftool and ImageMagick needed";
  }

  std::string path(const std::string& name) const { return folder.path(name); }

  // The command first changes into the temporary folder, so relative names in the arguments and
  // the tool's output files resolve there. Standard error goes to a file that is read and then
  // deleted, which keeps it out of fileNames(). Standard input comes from /dev/null, so the tool
  // can never wait on a terminal.
  ToolRun run(const std::string& arguments) const {
    ToolRun result;
    const std::string errFile = path("stderr.txt");
    const std::string command =
        "cd " + quoted(folder.folder().string()) + " && " + quoted(toolPath().string()) + " " + arguments +
        " 2>" + quoted(errFile) + " </dev/null";
    CommandRun run = runCommand(command);
    result.status = run.status;
    result.out = std::move(run.output);
    const std::vector<unsigned char> err = readBytes(errFile);
    result.err.assign(err.begin(), err.end());
    fs::remove(errFile);
    return result;
  }

  // The portrait, copied in under `name` (re-encoded by ImageMagick when the
  // extension asks for another format), then tagged by exiftool.
  std::string portrait(const std::string& name, const std::string& exiftoolArguments = "") const {
    const std::string copy = path(name);
    EXPECT_TRUE(runQuietly("convert " + quoted(kPortrait) + " " + quoted(copy)));
    if (!exiftoolArguments.empty()) {
      EXPECT_TRUE(runQuietly("exiftool -overwrite_original " + exiftoolArguments + " " + quoted(copy)));
    }
    return copy;
  }

  TemporaryFolder folder;
};

// Mean difference over the columns [from, to) of two same-sized images.
double meanDifferenceInColumns(const Rgb8& a, const Rgb8& b, int from, int to) {
  double sum = 0;
  size_t count = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = from; x < to; ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
      count += 3;
    }
  }
  return sum / double(count);
}

//-----------------------------------------------------------------------------
// A real portrait, end to end
//-----------------------------------------------------------------------------

TEST_F(EveniaCliTest, RetouchesAPortraitKeepingItsProfileAndMetadata) {
  // The embedded quotes keep the <= redirection of exiftool's ICC_Profile argument from being read
  // by the shell. Orientation#=6 writes the tag as a raw number.
  const std::string source = portrait("portrait.jpg", "\"-ICC_Profile<=" + kProfile +
                                                          "\" -Artist=Tester -Make=PelarinTest -Orientation#=6");
  const ToolRun result = run("portrait.jpg");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string saved = path("portrait_evenia.jpg");
  // The printed size is 600x512, while the stored pixels read back 512 wide and 600 high, as the
  // checks below expect.
  EXPECT_NE(result.out.find("File: portrait.jpg\nSize: 600x512\n"), std::string::npos) << result.out;
  // The progress bar ends in "] 100 %" followed by \r\n, and the summary line comes right after
  // it.
  EXPECT_NE(result.out.find("] 100 %\r\nportrait.jpg -> portrait_evenia.jpg (600x512, "), std::string::npos)
      << result.out;

  // Stored as the source was, turned by its tag, with its profile and EXIF.
  EXPECT_TRUE(exiftoolProfile(saved) == readBytes(kProfile));
  // Comment is expected to match whatever the source holds, so this works whether convert wrote
  // one or not.
  EXPECT_EQ(exifValues(saved, {"Orientation#", "Artist", "Make", "Comment"}),
            (std::vector<std::string>{"6", "Tester", "PelarinTest", exifValue(source, "Comment")}));
  const Rgb8 after = readStoredRgb8(saved);
  ASSERT_EQ(after.width, 512);
  ASSERT_EQ(after.height, 600);

  // Beside the same photo saved with no effect, the face (the middle of the
  // frame) has changed and the dark background at the edge hardly.
  ASSERT_EQ(run("--strength 0 -o plain.jpg portrait.jpg").status, 0);
  const Rgb8 plain = readStoredRgb8(path("plain.jpg"));
  const double face = meanDifferenceInColumns(plain, after, 180, 340);
  const double edge = meanDifferenceInColumns(plain, after, 0, 60);
  // The face has to move by more than one level on average, and the edge by less than half of the
  // face's change.
  EXPECT_GT(face, 1.0);
  EXPECT_LT(edge, face / 2) << "face " << face;
}

TEST_F(EveniaCliTest, StrengthAndMaskScaleTheEffect) {
  // PNG is lossless, so the strength and mask results can be compared to within one level or a
  // mean of 0.01.
  portrait("portrait.png");
  // Black on the left half: no effect there; white on the right: full effect.
  ASSERT_TRUE(runQuietly("convert -size 256x600 xc:black -size 256x600 xc:white +append -depth 8 "
                         "-colorspace Gray " + quoted(path("mask.png"))));
  // Both option spellings are used: "--strength 100" and "--strength=0".
  ASSERT_EQ(run("--strength 100 -o full.png portrait.png").status, 0);
  ASSERT_EQ(run("--strength=0 -o none.png portrait.png").status, 0);
  ASSERT_EQ(run("--strength 200 -o double.png portrait.png").status, 0);
  ASSERT_EQ(run("--mask mask.png -o masked.png portrait.png").status, 0);

  const Rgb8 photo = readStoredRgb8(path("portrait.png")), full = readStoredRgb8(path("full.png"));
  EXPECT_LE(maxDifference(readStoredRgb8(path("none.png")), photo), 1);
  // Doubling the strength must move the pixels more than one and a half times as far as full
  // strength does.
  EXPECT_GT(meanDifference(readStoredRgb8(path("double.png")), photo), 1.5 * meanDifference(full, photo));
  const Rgb8 masked = readStoredRgb8(path("masked.png"));
  // The black half of the mask must give the original photo, and the white half the full-strength
  // result.
  EXPECT_LT(meanDifferenceInColumns(masked, photo, 0, 256), 0.01);
  EXPECT_LT(meanDifferenceInColumns(masked, full, 256, 512), 0.01);
}

//-----------------------------------------------------------------------------
// Outputs and failures
//-----------------------------------------------------------------------------

TEST_F(EveniaCliTest, GoodPhotosAreSavedWhenOthersCannotBe) {
  portrait("first.jpg");
  portrait("second.tif");
  ASSERT_TRUE(writeBytes(path("text.jpg"), {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'}));
  // One unreadable file and one missing file must not stop the good photos. The exit status is 1,
  // each error is reported in argument order, and a final line counts the failures.
  const ToolRun result = run("first.jpg text.jpg missing.png second.tif");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.out.find("first.jpg -> first_evenia.jpg (512x600, "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("second.tif -> second_evenia.tif (512x600, "), std::string::npos) << result.out;
  EXPECT_EQ(result.err,
            "evenia-cli: text.jpg: cannot be read as a photo\n"
            "evenia-cli: missing.png: no such file\n"
            "evenia-cli: 2 of 4 photos not saved\n");
  EXPECT_EQ(readStoredRgb8(path("second_evenia.tif")).width, 512);
}

TEST_F(EveniaCliTest, OutputGoesWhereItIsToldAndNeverOverAFile) {
  portrait("photo.jpg");
  ASSERT_TRUE(runQuietly("convert -size 100x80 xc:white " + quoted(path("small.png"))));
  fs::create_directory(path("results"));
  const std::vector<unsigned char> photoBytes = readBytes(path("photo.jpg"));
  struct Case {
    const char* label;
    std::string arguments;
    int status;
    std::string written;  // relative to the folder; empty: nothing
    std::string error;    // start of standard error
  };
  // The cases run in order and depend on it. The second "beside" finds the first case's
  // photo_evenia.jpg and gets the _2 name. named.png is left on disk for the FileType check after
  // the loop.
  const Case cases[] = {
      {"beside", "photo.jpg", 0, "photo_evenia.jpg", ""},
      {"beside again", "photo.jpg", 0, "photo_evenia_2.jpg", ""},
      {"named, other format", "-o named.png photo.jpg", 0, "named.png", ""},
      {"folder", "--out-dir results photo.jpg", 0, "results/photo_evenia.jpg", ""},
      {"over the photo", "-o photo.jpg photo.jpg", 1, "",
       "evenia-cli: photo.jpg: Image not saved - it would overwrite the original photo"},
      {"missing folder", "-o missing/out.jpg photo.jpg", 1, "", "evenia-cli: photo.jpg: Image not saved - "},
      {"mask of another size", "--mask small.png -o masked.jpg photo.jpg", 1, "",
       "evenia-cli: photo.jpg: the mask small.png is 100x80, the photo 512x600\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, c.status) << result.err;
    // This is a prefix check. An empty expected error takes substr(0, 0), which always matches, so
    // those cases do not check standard error at all.
    EXPECT_EQ(result.err.substr(0, c.error.size()), c.error);
    if (!c.written.empty()) {
      EXPECT_EQ(readStoredRgb8(path(c.written)).width, 512);
    }
    // After every case, including the refused ones, the original photo must be unchanged byte for
    // byte.
    EXPECT_EQ(readBytes(path("photo.jpg")), photoBytes);
  }
  EXPECT_EQ(exifValue(path("named.png"), "FileType"), "PNG");
}

// Every bad command line must give exit status 2, the reason, a blank line and the start of the
// usage text on standard error, and nothing on standard output. rfind(text, 0) == 0 tests that a
// string starts with the text.
TEST_F(EveniaCliTest, WrongCommandLinesAreRefusedWithTheUsage) {
  portrait("photo.jpg");
  struct Case {
    std::string arguments;
    std::string reason;
  };
  const Case cases[] = {
      {"", "no photo given"},
      {"--strength 250 photo.jpg", "--strength takes a percentage from 0 to 200, not '250'"},
      {"--strength much photo.jpg", "--strength takes a percentage from 0 to 200, not 'much'"},
      {"--scale medium photo.jpg", "--scale takes auto, closeup, half or full, not 'medium'"},
      {"--mask", "--mask needs a value"},
      {"--brighten photo.jpg", "unknown option --brighten"},
      {"-o a.jpg photo.jpg photo.jpg", "-o names the result of a single photo; use --out-dir for several"},
      {"-o a.jpg --out-dir . photo.jpg", "-o and --out-dir exclude each other"},
      {"--out-dir nowhere photo.jpg", "no folder nowhere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const ToolRun result = run(c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind("evenia-cli: " + c.reason + "\n\nUsage: evenia-cli ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // --help, by contrast, prints the usage on standard output and exits with 0.
  const ToolRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: evenia-cli [--strength PERCENT] [--scale auto|closeup|half|full] [--mask MASK]", 0),
            0u);
  // This only holds because run() deletes its stderr.txt, and because every case above was refused
  // before it wrote anything.
  EXPECT_EQ(folder.fileNames(), std::vector<std::string>{"photo.jpg"});  // nothing was written
}

}  // namespace
