// Portrait scale: the estimator's reduced input and its single run per
// photo, the level from the estimate or the user's choice, the reduction
// factor K, and the display size chosen for a new photo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/photo_creator.h"
#include "services/settings.h"
#include "tests/support/engine_fixture.h"

namespace {

constexpr const char* kGroup = "Pelarin Evenia";

// Plain reference of the estimator's input: output row i averages source rows
// from the end of row i - 1's box up to (H - 1)(i + 1) / 255 kept in 1..H;
// an empty box takes the row under its centre, (H - 1)(2i + 1) / 510.
std::vector<double> referenceEstimatorInput(const std::vector<float>& photo, int width, int height) {
  auto ends = [](int size) {
    std::vector<long> end(256);
    for (long i = 0; i < 256; ++i) end[i] = std::min<long>(size, std::max<long>(1, (size - 1L) * (i + 1) / 255));
    return end;
  };
  auto span = [](const std::vector<long>& end, int size, long i) {
    long first = i == 0 ? 0 : end[i - 1];
    long last = end[i];
    if (first >= last) {
      first = std::min<long>(size - 1, (size - 1L) * (2 * i + 1) / 510);
      last = first + 1;
    }
    return std::pair<long, long>(first, last);
  };
  const std::vector<long> rowEnds = ends(height), columnEnds = ends(width);
  std::vector<double> input;
  for (long i = 0; i < 256; ++i) {
    const auto rows = span(rowEnds, height, i);
    for (long j = 0; j < 256; ++j) {
      const auto columns = span(columnEnds, width, j);
      for (int c = 0; c < 3; ++c) {
        double sum = 0;
        for (long y = rows.first; y < rows.second; ++y)
          for (long x = columns.first; x < columns.second; ++x) sum += photo[(y * width + x) * 3 + c];
        input.push_back(sum / double((rows.second - rows.first) * (columns.second - columns.first)));
      }
    }
  }
  return input;
}

// The estimator answers `estimate` and keeps its inputs.
void estimatorAnswers(RefusingModelLogic* estimator, float estimate) {
  estimator->recordInputs = true;
  estimator->network = [estimate](const float*, int32_t, int32_t, int32_t, std::vector<float>& output,
                                  int32_t& outChannels) {
    output.assign(1, estimate);
    outChannels = 1;
  };
}

class PortraitScaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useEngineSandbox();
    startEngine(engine);
    estimator = NamedFakeBackEnds::get("regression_facesize");
    ASSERT_NE(estimator, nullptr);
  }
  // Gives the engine a photo size without pixels: K depends on the size only.
  void pretendPhotoSize(int32_t width, int32_t height) {
    engine.ClearImageData();
    engine.imageHandler.mainImage.width = width;
    engine.imageHandler.mainImage.height = height;
    engine.imageHandler.mainImage.numChannels = 3;
  }

  bool loadPhoto(const std::vector<float>& photo, int32_t width, int32_t height) {
    return engine.LoadTexture(const_cast<float*>(photo.data()), width, height, 3);
  }

  NamedFakeBackEnds fakes;
  RazizIveduve engine{true};
  RefusingModelLogic* estimator = nullptr;
  int32_t choice = 0;
};

//-----------------------------------------------------------------------------
// Reduction factor
//-----------------------------------------------------------------------------

TEST_F(PortraitScaleTest, FactorFollowsThePhotoSizeAndTheChosenLevel) {
  struct Case {
    int32_t width, height, choice, factor;
  };
  const Case cases[] = {
      {6000, 4000, 1, 8}, {6000, 4000, 2, 4},  {6000, 4000, 3, 2},   // 5000 / (600 x level)
      {1000, 1000, 1, 1}, {1000, 1000, 2, 1},  {1000, 1000, 3, 1},   // 1000 / 600 truncates to 1
      {40000, 30000, 1, 25}, {40000, 30000, 3, 19},                  // 58 is limited to 25
      {6000, 4000, -1, 1}, {6000, 4000, 4, 1},                       // no portrait class: full size
      {1801, 1800, 3, 1}, {3601, 3600, 3, 2}, {0, 0, 1, 1},
  };
  engine.SetResolution(choice);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " level " << c.choice);
    pretendPhotoSize(c.width, c.height);
    choice = c.choice;
    EXPECT_EQ(engine.CalcNetDownscaleK(engine.netScaleBase), c.factor);
  }
}

TEST_F(PortraitScaleTest, AutomaticLevelComesFromTheEstimate) {
  struct Case {
    float estimate;
    int32_t factor;  // for 6000 x 4000: level 1 gives 8, 2 gives 4, 3 gives 2
  };
  // 0.14f and 0.001f lie just above 0.14 and 0.001 in double precision.
  const Case cases[] = {{0.9f, 8},   {0.2500001f, 8}, {0.25f, 4}, {0.2f, 4},   {0.14f, 4},      {0.1399f, 2},
                        {0.05f, 2},  {0.001f, 2},     {0.0009f, 8}, {0.0f, 8}, {-1.0f, 8},      {NAN, 8}};
  engine.SetResolution(choice);
  pretendPhotoSize(6000, 4000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.estimate);
    engine.faceSizeEstimate = c.estimate;
    EXPECT_EQ(engine.CalcNetDownscaleK(engine.netScaleBase), c.factor);
  }
}

TEST_F(PortraitScaleTest, ScaleFactorSettingScalesTheFactor) {
  engine.SetResolution(choice);
  choice = 1;
  pretendPhotoSize(6000, 4000);
  for (auto [percent, factor] : {std::pair<float, int32_t>{100, 8}, {200, 16}, {50, 4}, {400, 25}, {5, 1}, {0, 1}}) {
    SCOPED_TRACE(percent);
    engine.scaleFactorPercent = percent;
    EXPECT_EQ(engine.CalcNetDownscaleK(engine.netScaleBase), factor);
  }
}

//-----------------------------------------------------------------------------
// Estimate
//-----------------------------------------------------------------------------

TEST_F(PortraitScaleTest, EstimatorRunsOncePerPhotoOnItsReducedInput) {
  estimatorAnswers(estimator, 0.2f);
  const std::vector<float> first = randomValues(700, 500, 3, 1);
  ASSERT_TRUE(loadPhoto(first, 700, 500));
  EXPECT_EQ(estimator->runs, 1);
  EXPECT_FLOAT_EQ(engine.faceSizeEstimate, 0.2f);
  EXPECT_EQ(engine.netDownscaleK, 1);  // 600 / (1200 x 60 / 100)
  EXPECT_TRUE(engine.faceSizeDone);

  // Asked again for the same photo: no run, and -1 with the default setting.
  EXPECT_FLOAT_EQ(engine.FaceSizePredict(), -1.0f);
  EXPECT_EQ(estimator->runs, 1);

  const std::vector<float> second = randomValues(300, 900, 3, 2);
  ASSERT_TRUE(loadPhoto(second, 300, 900));
  EXPECT_EQ(estimator->runs, 2);
  EXPECT_GE(estimator->invalidations, 2);  // each run starts from its own input
}

TEST_F(PortraitScaleTest, EstimatorInputAveragesBoxesAndRepeatsPixelsOfSmallPhotos) {
  estimatorAnswers(estimator, 0.5f);
  struct Size {
    int32_t width, height;
  };
  // Below 256 in a direction some boxes are empty; those repeat a pixel.
  for (const Size size : {Size{1031, 769}, Size{256, 256}, Size{300, 200}, Size{100, 40}, Size{1, 1}, Size{2, 900}}) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    const std::vector<float> photo = randomValues(size.width, size.height, 3, 7 + size.width);
    ASSERT_TRUE(loadPhoto(photo, size.width, size.height));
    ASSERT_FALSE(estimator->inputs.empty());
    const std::vector<float>& input = estimator->inputs.back();
    const std::vector<double> expected = referenceEstimatorInput(photo, size.width, size.height);
    ASSERT_EQ(input.size(), expected.size());
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(input[i], expected[i], 1e-6) << "at " << i;
  }
}

TEST_F(PortraitScaleTest, FaceSizeSettingZeroIgnoresTheEstimate) {
  estimatorAnswers(estimator, 0.2f);
  setToReg(kGroup, "faceSize", "0");
  const std::vector<float> photo = randomValues(600, 400, 3, 3);
  ASSERT_TRUE(loadPhoto(photo, 600, 400));
  EXPECT_EQ(engine.faceSizeEstimate, 0.0f);
  EXPECT_EQ(engine.FaceSizePredict(), 0.0f);  // done for this photo: still 0

  // An estimate of 0 picks the close-up level.
  engine.SetResolution(choice);
  pretendPhotoSize(6000, 4000);
  EXPECT_EQ(engine.CalcNetDownscaleK(engine.netScaleBase), 8);
}

TEST_F(PortraitScaleTest, FailedEstimateIsReportedUnlessTheRunWasStopped) {
  const std::vector<float> photo = randomValues(400, 300, 3, 4);
  struct Case {
    int32_t exitCode;
    bool pending;
  };
  for (const Case c : {Case{0, true}, Case{3, false}, Case{5, false}}) {
    SCOPED_TRACE(c.exitCode);
    engine.pendingError.clear();
    estimator->returnNull = true;
    estimator->pendingError = "device lost";
    engine.exitCode = c.exitCode;
    engine.faceSizeDone = false;
    ASSERT_TRUE(loadPhoto(photo, 400, 300));
    EXPECT_EQ(engine.faceSizeEstimate, -1.0f);
    EXPECT_FALSE(engine.faceSizeDone);
    EXPECT_EQ(engine.pendingError.message(), "Failed to process image for face size\ndevice lost\n");
    EXPECT_EQ(engine.pendingError.isPending(), c.pending);
  }
  engine.exitCode = 0;
}

TEST_F(PortraitScaleTest, SuccessfulEstimateKeepsAnEarlierPendingMessage) {
  estimatorAnswers(estimator, 0.3f);
  engine.pendingError.post("Retouching error: load CMS Profile.");
  const std::vector<float> photo = randomValues(400, 300, 3, 5);
  ASSERT_TRUE(loadPhoto(photo, 400, 300));
  EXPECT_TRUE(engine.pendingError.isPending());
  EXPECT_EQ(engine.pendingError.message(), "Retouching error: load CMS Profile.");
}

TEST_F(PortraitScaleTest, EngineWithoutEstimatorAnswersZero) {
  PhotoEngine plain;
  EXPECT_EQ(plain.FaceSizePredict(), 0.0f);
}

//-----------------------------------------------------------------------------
// Display size of a new photo
//-----------------------------------------------------------------------------

TEST_F(PortraitScaleTest, DisplayCopyIsLimitedTo3000PixelsOnTheLongerSide) {
  struct Case {
    int32_t width, height;
    float scale;
    int32_t displayWidth, displayHeight;
  };
  const Case cases[] = {{6000, 4000, 0.5f, 3000, 2000},
                        {3000, 3000, 1.0f, 3000, 3000},
                        {3001, 10, 3000.0f / 3001.0f, 3000, 9},
                        {40000, 10, 0.075f, 3000, 1}};  // the short side keeps one pixel
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    std::vector<float> photo(std::size_t(c.width) * c.height * 3, 0.25f);
    ASSERT_TRUE(loadPhoto(photo, c.width, c.height));
    EXPECT_FLOAT_EQ(engine.displayScale, c.scale);
    EXPECT_EQ(engine.displayWidth, c.displayWidth);
    EXPECT_EQ(engine.displayHeight, c.displayHeight);
    ASSERT_EQ(engine.displayImage.width, c.displayWidth);
    ASSERT_EQ(engine.displayImage.height, c.displayHeight);
    EXPECT_EQ(engine.displayImage.numChannels, 4);
    // A uniform photo reduces to itself; alpha is 1.
    EXPECT_FLOAT_EQ(engine.displayImage.data[0], 0.25f);
    EXPECT_FLOAT_EQ(engine.displayImage.data[engine.displayImage.elementCount() - 1], 1.0f);
    EXPECT_EQ(engine.mask[std::size_t(c.width) * c.height - 1], 255);
    engine.ClearImageData();
  }
}

}  // namespace
