// Tiled prediction over fake networks, checked against a plain reference of
// the tiling written here from scratch: clamped tile filling, box reduction,
// bilinear enlargement and kept blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ailayers/AILayersClass.h"
#include "ailayers/tile_copy.h"
#include "ailayers/tile_grid.h"
#include "ailayers/tile_restore.h"
#include "ailayers/utils_image_resize.h"
#include "services/settings.h"
#include "tests/support/fake_model_logic.h"
#include "tests/support/private_sandbox.h"

namespace {

// ---------------------------------------------------------------------------
// Plain reference
// ---------------------------------------------------------------------------

std::vector<float> randomPhoto(int width, int height, int channels, unsigned seed) {
  // Seeded, so the same seed always gives the same photo; values are uniform in [0, 1) and stored
  // row by row with channels interleaved.
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  std::vector<float> photo(static_cast<std::size_t>(width) * height * channels);
  for (float& v : photo) v = value(generator);
  return photo;
}

// The buffer always holds three bytes per pixel, whatever channel count a caller later passes;
// values are uniform over 0..maxValue inclusive, so a maxValue of 2 gives many equal values within
// a pixel.
std::vector<unsigned char> randomBytes(int width, int height, int maxValue, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> value(0, maxValue);
  std::vector<unsigned char> photo(static_cast<std::size_t>(width) * height * 3);
  for (unsigned char& v : photo) v = static_cast<unsigned char>(value(generator));
  return photo;
}

// side x side tile whose pixel (k, j) is photo pixel (clamp(x0 + k), clamp(y0 + j)).
std::vector<float> referenceTile(const std::vector<float>& photo, int width, int height, int channels, long x0,
                                 long y0, int side) {
  // Built row by row with channels interleaved. Each coordinate is clamped on its own: with x0 =
  // -160 and width 100, k = 0..160 all read column 0 and k = 259 onward reads column 99, so pixels
  // outside the photo repeat its nearest edge.
  std::vector<float> tile;
  for (int j = 0; j < side; ++j) {
    for (int k = 0; k < side; ++k) {
      // long holds negative origins and sums past the photo before they are clamped into range.
      const long x = std::clamp<long>(x0 + k, 0, width - 1);
      const long y = std::clamp<long>(y0 + j, 0, height - 1);
      for (int c = 0; c < channels; ++c) tile.push_back(photo[(y * width + x) * channels + c]);
    }
  }
  return tile;
}

// Mean of every factor x factor block, in double precision.
std::vector<float> referenceBoxReduce(const std::vector<float>& image, int side, int channels, int factor) {
  // Integer division: when side is not a multiple of factor, the last side % factor rows and
  // columns are dropped.
  const int low = side / factor;
  std::vector<float> reduced;
  for (int y = 0; y < low; ++y)
    for (int x = 0; x < low; ++x)
      for (int c = 0; c < channels; ++c) {
        // Summed in double and divided once, so callers compare the runner's float results with a
        // tolerance rather than bit for bit.
        double sum = 0.0;
        for (int dy = 0; dy < factor; ++dy)
          for (int dx = 0; dx < factor; ++dx)
            sum += image[((y * factor + dy) * static_cast<std::size_t>(side) + x * factor + dx) * channels + c];
        reduced.push_back(static_cast<float>(sum / (factor * factor)));
      }
  return reduced;
}

// Bilinear enlargement by an integer factor: samples at position / factor -
// 0.25; above the first row the rows extrapolate, left of the first column the
// columns repeat it, past the last row and column the edge repeats.
double referenceBilinear(const std::vector<float>& low, int side, int channels, int factor, int x, int y, int c) {
  // Example with factor 2: y = 0 gives sy = -0.25 and floor -1, so y0 clamps to 0 and fy = -0.25,
  // weighting row 0 by 1.25 and row 1 by -0.25, an extrapolation. The same -0.25 offset is used
  // whatever the factor.
  const double sy = static_cast<double>(y) / factor - 0.25;
  const double sx = static_cast<double>(x) / factor - 0.25;
  const int y0 = std::max(0, static_cast<int>(std::floor(sy)));
  const double fy = sy - y0;
  // The column index is not clamped before fx is taken: for x = 0 at factor 2, xf = -1 and fx =
  // 0.75, but c0 and c1 both become column 0, so the value is column 0 itself.
  const int xf = static_cast<int>(std::floor(sx));
  const double fx = sx - xf;
  // At the last row or column, r1 or c1 falls back onto side - 1, so both taps read the edge and
  // their weights sum to the edge value.
  const int r0 = std::min(y0, side - 1), r1 = std::min(y0 + 1, side - 1);
  const int c0 = std::clamp(xf, 0, side - 1), c1 = std::min(xf + 1, side - 1);
  auto at = [&](int row, int column) { return static_cast<double>(low[(row * side + column) * channels + c]); };
  return at(r0, c0) * (1 - fy) * (1 - fx) + at(r0, c1) * (1 - fy) * fx + at(r1, c0) * fy * (1 - fx) +
         at(r1, c1) * fy * fx;
}

// All in photo pixels: fullStep and fullTile are step and tile scaled by the factor, margin is the
// overlap on each side, and columns and rows count the tiles.
struct Geometry {
  int fullStep, fullTile, margin, columns, rows;
};

Geometry geometryOf(int width, int height, int tile, int step, int factor) {
  // Only the size of factor scales the tile, not its sign, and 1, -1 and 0 all mean no scaling.
  const int k = std::max(1, std::abs(factor));
  // The overlap is split evenly and rounds down when odd: tile 65 at step 32 gives margin 16, tile
  // 832 at step 512 gives 160, the -160 origin the single-tile test expects.
  Geometry g{step * k, tile * k, (tile * k - step * k) / 2, 0, 0};
  // Ceiling division, so a partial block gets its own tile: width 1025 at step 512 needs 3
  // columns, the last keeping one photo column.
  g.columns = (width + g.fullStep - 1) / g.fullStep;
  g.rows = (height + g.fullStep - 1) / g.fullStep;
  return g;
}

// ---------------------------------------------------------------------------
// Networks
// ---------------------------------------------------------------------------

// Adds 10 x (number of the run) to every value, so the output tells which
// tile each pixel came from.
FakeModelLogic::Network stampingNetwork(FakeModelLogic*& fake) {
  // Captures the fixture's pointer by reference and reads runs each time the network is called;
  // the tests reset runs to 0 and expect tile 0 to carry stamp 0, so runs already counts the run
  // in progress.
  return [&fake](const float* input, int32_t width, int32_t height, int32_t channels, std::vector<float>& output,
                 int32_t& outChannels) {
    FakeModelLogic::identity(input, width, height, channels, output, outChannels);
    for (float& v : output) v += 10.0f * static_cast<float>(fake->runs - 1);
  };
}

FakeModelLogic::Network firstChannels(int32_t count) {
  // Keeps the first count channels of each pixel in order; count is expected to be no more than
  // the input's channel count.
  return [count](const float* input, int32_t width, int32_t height, int32_t channels, std::vector<float>& output,
                 int32_t& outChannels) {
    output.clear();
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p)
      for (int c = 0; c < count; ++c) output.push_back(input[p * channels + c]);
    outChannels = count;
  };
}

class TiledPredictionTest : public ::testing::Test {
 protected:
  // Runs once per suite; SetUp empties the sandbox before every test, so each test starts with no
  // stored settings.
  static void SetUpTestSuite() { usePrivateSandbox("tiled_prediction_test"); }
  void SetUp() override {
    clearPrivateSandbox();
    // scope is a member built with the fixture, before SetUp, so the fake this construction
    // produces can be fetched from FakeModelLogicScope::last() right after.
    runner = std::make_unique<AILayers>(0, "skin", ModelSystemOpenCL);
    fake = FakeModelLogicScope::last();
    ASSERT_NE(fake, nullptr);
    // A fatal failure of the assertion above ends SetUp before this call, and gtest then skips the
    // test body.
    runner->initializeAILayers("Pelarin Evenia", nullptr);
  }
  // enterCount is static, shared by all runners; every test must leave it at 0 whether its runs
  // finished, stopped or failed.
  void TearDown() override { EXPECT_EQ(AILayers::enterCount.load(), 0); }

  // Declared before runner, so it is constructed first and destroyed last.
  FakeModelLogicScope scope;
  std::unique_ptr<AILayers> runner;
  FakeModelLogic* fake = nullptr;
};

// Progress values a callback saw, and when to stop.
struct CallbackRecord {
  std::vector<float> percents;
  int stopAt = -1;  // tile number at which to stop (-1: never)
};

bool recordingCallback(void* context, float percent) {
  // Asks for a stop exactly when the value just recorded is number stopAt, counting from 0: with
  // stopAt = 3 the fourth call stops, and -1 never matches.
  auto* record = static_cast<CallbackRecord*>(context);
  record->percents.push_back(percent);
  return static_cast<int>(record->percents.size()) - 1 == record->stopAt;
}

// ---------------------------------------------------------------------------
// Grid and kept blocks
// ---------------------------------------------------------------------------

TEST_F(TiledPredictionTest, SmallPhotoIsOneTileWithRepeatedEdges) {
  // 100 x 100 with tile 832, step 512 and no reduction: one tile with a 160-pixel margin, so the
  // network sees the photo surrounded by repeated edges.
  const std::vector<float> photo = randomPhoto(100, 100, 3, 1);
  // Makes the fake keep a copy of each network input for the checks below.
  fake->recordInputs = true;
  CallbackRecord progress;

  const float* result =
      runner->predictByTilesFloat(photo.data(), 100, 100, 3, 832, 512, -1, recordingCallback, &progress);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(fake->runs, 1);
  EXPECT_EQ(fake->inputs[0], referenceTile(photo, 100, 100, 3, -160, -160, 832));
  // With the fake's default network, the kept block reproduces the photo element for element.
  EXPECT_EQ(std::vector<float>(result, result + photo.size()), photo);
  EXPECT_EQ(progress.percents, (std::vector<float>{0.0f, 100.0f}));
}

TEST_F(TiledPredictionTest, EveryPixelComesFromTheTileThatKeepsIt) {
  struct Case {
    int width, height, tile, step, factor, columns, rows;
  };
  // For {40, 30, 8, 4, -2}: fullStep 8, fullTile 16, margin 4, and 30 photo rows need ceil(30 / 8)
  // = 4 tile rows.
  const Case cases[] = {
      {1024, 6, 832, 512, -1, 2, 1},  // exactly two steps wide
      {1025, 6, 832, 512, -1, 3, 1},  // the third column keeps a single photo column
      {20, 513, 832, 512, 1, 1, 2},
      {70, 50, 65, 32, -1, 3, 2},     // odd overlap: the margin rounds down
      {40, 30, 8, 4, -2, 5, 4},       // reduced tiles: blocks of 8 photo pixels
      {40, 30, 8, 4, 2, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " d=" + std::to_string(c.factor));
    // The fixture's runner and fake serve all cases, so count, recorded inputs and network are
    // reset; runs must restart at 0 for the stamps to begin at tile 0.
    fake->runs = 0;
    fake->inputs.clear();
    fake->recordInputs = true;
    fake->network = stampingNetwork(fake);
    const std::vector<float> photo = randomPhoto(c.width, c.height, 3, 2);
    const Geometry g = geometryOf(c.width, c.height, c.tile, c.step, c.factor);
    // The reference geometry is checked against the hand-written counts before the loops below
    // rely on it.
    ASSERT_EQ(g.columns, c.columns);
    ASSERT_EQ(g.rows, c.rows);

    const float* result =
        runner->predictByTilesFloat(photo.data(), c.width, c.height, 3, c.tile, c.step, c.factor, nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    // One network run per tile, columns x rows in all.
    ASSERT_EQ(fake->runs, c.columns * c.rows);

    // Tiles run row by row, each on the photo around its origin.
    const int k = std::abs(c.factor);
    for (int n = 0; n < fake->runs; ++n) {
      // Tile n sits at column n % columns and row n / columns; its full tile starts margin pixels
      // before its kept block.
      const long x0 = static_cast<long>(n % c.columns) * g.fullStep - g.margin;
      const long y0 = static_cast<long>(n / c.columns) * g.fullStep - g.margin;
      const std::vector<float> full = referenceTile(photo, c.width, c.height, 3, x0, y0, g.fullTile);
      // Without reduction the network sees the clamped full tile; with a factor of 2 or more,
      // positive or negative, it sees the box mean of that tile, so both modes feed the network
      // the same values.
      const std::vector<float> expected = k < 2 ? full : referenceBoxReduce(full, g.fullTile, 3, k);
      ASSERT_EQ(fake->inputs[n].size(), expected.size());
      // A tolerance, because the runner's float averaging need not follow the reference's double
      // sums.
      for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(fake->inputs[n][i], expected[i], 1e-5) << n;
    }

    // The stamp of each output pixel names the tile whose kept block holds it.
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The kept block of a tile is the fullStep square at its column and row times fullStep, so
        // this is the tile whose stamp the pixel must carry.
        const int tileNumber = (y / g.fullStep) * c.columns + x / g.fullStep;
        const std::size_t at = (static_cast<std::size_t>(y) * c.width + x) * 3;
        const double stamp = 10.0 * tileNumber;
        // Photo values lie in [0, 1), so result minus stamp must fall in the accepted band [-0.5,
        // 1.5]; a pixel taken from the wrong tile would miss it by about 10.
        if (c.factor > 1) {
          // Plain reduction keeps the stamp, not the photo's detail: what is
          // left is a blurred photo value (stamps are 10 apart).
          ASSERT_NEAR(result[at] - stamp, 0.5, 1.0) << x << "," << y;
        } else {
          // Factor 1 or a negative factor: restored detail leaves exactly photo plus stamp.
          ASSERT_NEAR(result[at] - photo[at], stamp, 1e-4) << x << "," << y;
        }
      }
    }
  }
}

TEST(TileFillTest, FillMatchesReferenceForAnyOrigin) {
  // side 50 exceeds both photo sides, so some origins give tiles that cross two opposite edges.
  const int width = 37, height = 23, side = 50;
  for (int channels : {1, 3, 4}) {
    const std::vector<float> photo = randomPhoto(width, height, channels, 3);
    image_template<float> tile;
    ASSERT_TRUE(tile.allocate(side, side, channels));
    // Inside, across each edge and fully outside: (-100, 100) lies left of and below the photo, so
    // every tile pixel repeats column 0 of row 22, the bottom-left pixel.
    const long origins[][2] = {{-20, -20}, {0, 0}, {-60, 5}, {30, -70}, {40, 30}, {-5, 10}, {10, -3}, {-100, 100}};
    for (const auto& origin : origins) {
      // The same tile is reused for every origin, so each fill must write all its elements; its
      // channel count matches the photo's.
      fillTileFromPhoto(photo.data(), width, height, origin[0], origin[1], tile);
      EXPECT_EQ(std::vector<float>(tile.data, tile.data + tile.elementCount()),
                referenceTile(photo, width, height, channels, origin[0], origin[1], side))
          << channels << " channels at " << origin[0] << "," << origin[1];
    }
    tile.release();
  }
}

// ---------------------------------------------------------------------------
// Reduction and enlargement
// ---------------------------------------------------------------------------

TEST_F(TiledPredictionTest, IdentityNetworkGivesBackThePhotoWhenDetailIsRestored) {
  struct Case {
    int tile, step, factor, width, height, outChannels;
  };
  // {64, 40, -8} gives full tiles of 512 photo pixels stepping by 320, with a margin of 96.
  const Case cases[] = {
      {832, 512, -2, 1100, 700, 3},
      {64, 32, -4, 300, 200, 3},
      {64, 40, -8, 700, 500, 3},
      {64, 32, -4, 150, 90, 2},  // the network drops a channel: the residue's extra one is skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("d=" + std::to_string(c.factor) + " channels=" + std::to_string(c.outChannels));
    // The network passes the first outChannels channels through, so restoring the residue should
    // give back those photo channels.
    fake->network = firstChannels(c.outChannels);
    const std::vector<float> photo = randomPhoto(c.width, c.height, 3, 4);
    const float* result =
        runner->predictByTilesFloat(photo.data(), c.width, c.height, 3, c.tile, c.step, c.factor, nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    double worst = 0.0;
    // The result holds outChannels values per pixel and the photo 3, hence the two strides.
    for (std::size_t p = 0; p < static_cast<std::size_t>(c.width) * c.height; ++p)
      for (int ch = 0; ch < c.outChannels; ++ch)
        worst = std::max(worst, std::abs(static_cast<double>(result[p * c.outChannels + ch]) - photo[p * 3 + ch]));
    EXPECT_LE(worst, 1e-5);
  }
}

TEST_F(TiledPredictionTest, PlainReductionGivesBilinearEnlargementOfBoxReducedTiles) {
  // A positive factor reduces without keeping residue; here fullStep 64, fullTile 128, margin 32,
  // and the reduced tile is 64 on a side.
  const int width = 150, height = 100, tile = 64, step = 32, factor = 2;
  const std::vector<float> photo = randomPhoto(width, height, 3, 5);
  const float* result = runner->predictByTilesFloat(photo.data(), width, height, 3, tile, step, factor, nullptr, nullptr);
  ASSERT_NE(result, nullptr);

  const Geometry g = geometryOf(width, height, tile, step, factor);
  double worst = 0.0, detailLost = 0.0;
  for (int row = 0; row < g.rows; ++row) {
    for (int column = 0; column < g.columns; ++column) {
      // left and top are the kept block's corner; its full tile starts margin pixels earlier.
      const long left = static_cast<long>(column) * g.fullStep, top = static_cast<long>(row) * g.fullStep;
      const std::vector<float> low = referenceBoxReduce(
          referenceTile(photo, width, height, 3, left - g.margin, top - g.margin, g.fullTile), g.fullTile, 3, factor);
      // The kept block is cut short at the photo's right and bottom edges.
      for (long y = top; y < std::min<long>(top + g.fullStep, height); ++y)
        for (long x = left; x < std::min<long>(left + g.fullStep, width); ++x)
          for (int c = 0; c < 3; ++c) {
            const std::size_t at = (y * width + x) * 3 + c;
            // The pixel's place in the full tile, (x - left + margin, y - top + margin), is where
            // the enlargement of the reduced tile is sampled.
            const double expected = referenceBilinear(low, tile, 3, factor, static_cast<int>(x - left + g.margin),
                                                      static_cast<int>(y - top + g.margin), c);
            worst = std::max(worst, std::abs(result[at] - expected));
            detailLost = std::max(detailLost, std::abs(static_cast<double>(result[at]) - photo[at]));
          }
    }
  }
  EXPECT_LE(worst, 1e-5);
  // Shows plain reduction really drops detail, so the first check is not passing on an output
  // equal to the photo.
  EXPECT_GT(detailLost, 0.1);
}

// The whole-tile steps, one tile after the other: fill the full-resolution
// tile, reduce it (keeping the residue when restoring detail), run the
// network, enlarge the whole result and copy its kept block. The runner
// computes only the kept pixels, from a reduction shared by all tiles, on two
// threads; it must give these values bit for bit.
struct WholeTileRun {
  std::vector<std::vector<float>> inputs;  // what the network saw, tile by tile
  std::vector<float> output;
};

WholeTileRun wholeTileSteps(const std::vector<float>& photo, int width, int height, int channels, int tile, int step,
                            int factor, const FakeModelLogic::Network& network) {
  WholeTileRun run;
  TileGrid grid;
  // EXPECT rather than ASSERT because the function returns a value; a failure is recorded and the
  // run goes on.
  EXPECT_TRUE(makeTileGrid(width, height, tile, step, factor, grid));
  image_template<float> full, low, residue, output;
  // The full tile is allocated once and refilled for every tile; the reduced tile, residue and
  // enlargement are released at the end of each tile.
  EXPECT_TRUE(full.allocate(grid.fullTile, grid.fullTile, channels));
  for (int row = 0; row < grid.rows; ++row)
    for (int column = 0; column < grid.columns; ++column) {
      fillTileFromPhoto(photo.data(), width, height, grid.originX(column), grid.originY(row), full);
      // Only a negative factor fills residue; in plain mode residue is never written before it
      // reaches the upsample.
      if (factor < 0)
        imageNonDestructiveDownscale(full, grid.factor, low, residue);
      else
        imageDownscale(full, grid.factor, low);
      run.inputs.emplace_back(low.data, low.data + low.elementCount());
      std::vector<float> result;
      int32_t outChannels = 0;
      // The reduced tile is tile x tile for any factor, since fullTile is tile times the factor.
      network(low.data, tile, tile, channels, result, outChannels);
      // Views result's storage; the vector owns that memory, so this image is not released.
      const image_template<float> resultImage{tile, tile, outChannels, result.data()};
      image_template<float> enlarged = imageArrNonDestructiveUpsample(resultImage, residue, grid.factor);
      // The output channel count is known only once the network has run, so output is sized inside
      // the loop.
      EXPECT_TRUE(output.realloc(width, height, outChannels));
      // Only the kept block of the enlarged full tile reaches output, at this column and row.
      copyKeptBlock(enlarged.data, grid, row, column, output);
      enlarged.release();
      low.release();
      residue.release();
    }
  run.output.assign(output.data, output.data + output.elementCount());
  full.release();
  output.release();
  return run;
}

// Compares float arrays bit for bit, reporting the first few differences.
void expectSameBits(const float* actual, const std::vector<float>& expected, const std::string& what) {
  std::size_t mismatches = 0;
  // memcmp compares representations, so 0.0f and -0.0f differ; at most five differences are
  // reported, and actual must hold at least expected.size() elements.
  for (std::size_t i = 0; i < expected.size() && mismatches < 5; ++i)
    if (std::memcmp(&actual[i], &expected[i], sizeof(float)) != 0) {
      ADD_FAILURE() << what << " element " << i << ": " << actual[i] << ", expected " << expected[i];
      ++mismatches;
    }
}

// A network that changes values unevenly and may change the channel count.
FakeModelLogic::Network unevenNetwork(int32_t outChannels) {
  return [outChannels](const float* input, int32_t width, int32_t height, int32_t channels,
                       std::vector<float>& output, int32_t& count) {
    output.clear();
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p)
      for (int c = 0; c < outChannels; ++c) {
        // c % channels lets one input channel feed several outputs. Example: input 0.5 on output
        // channel 2 gives 0.25 x 0.75 + 0.25 - 0.0625 = 0.375; the square makes outputs nonlinear
        // in the input and the 0.125 x c term tells channels apart.
        const float v = input[p * channels + c % channels];
        output.push_back(v * v * 0.75f + 0.125f * static_cast<float>(c) - 0.0625f);
      }
    count = outChannels;
  };
}

TEST_F(TiledPredictionTest, ReducedTilesGiveTheValuesOfTheWholeTileSteps) {
  struct Case {
    const char* name;
    int width, height, channels, tile, step, factor, outChannels;
    bool slow = false;  // the network takes a while: residues are written ahead while it runs
  };
  // "photo smaller than one block" has fullStep 32 and fullTile 64, one tile made almost wholly of
  // repeated edges; "factor 3" has fullStep 60 and margin (147 - 60) / 2 = 43, not a multiple of
  // 3.
  const Case cases[] = {
      {"factor 2", 301, 203, 3, 64, 32, -2, 3},
      {"factor 2, slow network", 301, 203, 3, 64, 32, -2, 3, true},
      {"factor 3: margin off the block lattice of the photo", 250, 170, 3, 49, 20, -3, 3},
      {"factor 4, the network drops a channel", 330, 260, 3, 32, 16, -4, 2},
      {"factor 4, one channel in, four out", 200, 150, 1, 32, 20, -4, 4},
      {"factor 8: tiles mostly beyond the photo", 150, 90, 3, 32, 16, -8, 3},
      {"photo smaller than one block", 5, 3, 3, 8, 4, -8, 3},
      {"four channels", 120, 100, 4, 24, 12, -2, 4},
      {"five channels: no vector paths", 90, 70, 5, 16, 8, -2, 5},
      {"plain reduction", 301, 203, 3, 64, 32, 2, 3},
      {"plain reduction, factor 5", 173, 121, 2, 20, 8, 5, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->network = unevenNetwork(c.outChannels);
    if (c.slow) {
      // Captures the current network by value; capturing fake->network by reference would make the
      // wrapper call itself once assigned.
      fake->network = [uneven = fake->network](const float* in, int32_t w, int32_t h, int32_t ch,
                                               std::vector<float>& out, int32_t& n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uneven(in, w, h, ch, out, n);
      };
    }
    fake->recordInputs = true;
    fake->inputs.clear();
    const std::vector<float> photo = randomPhoto(c.width, c.height, c.channels, 17);
    const float* result = runner->predictByTilesFloat(photo.data(), c.width, c.height, c.channels, c.tile, c.step,
                                                      c.factor, nullptr, nullptr);
    ASSERT_NE(result, nullptr) << runner->getErrorText(2048);
    // Calls the network function directly rather than through the fake, so this adds nothing to
    // fake->inputs and the sizes compared below come from the runner alone.
    const WholeTileRun expected =
        wholeTileSteps(photo, c.width, c.height, c.channels, c.tile, c.step, c.factor, fake->network);
    // Same number of network calls in the same order, each input equal bit for bit.
    ASSERT_EQ(fake->inputs.size(), expected.inputs.size());
    for (std::size_t n = 0; n < expected.inputs.size(); ++n) {
      ASSERT_EQ(fake->inputs[n].size(), expected.inputs[n].size());
      expectSameBits(fake->inputs[n].data(), expected.inputs[n], "input of tile " + std::to_string(n));
    }
    // The runner reports the network's channel count, which may differ from the photo's.
    ASSERT_EQ(runner->floatOutputChannels(), c.outChannels);
    expectSameBits(result, expected.output, "output");
  }
}

TEST(KeptBlockRestoreTest, ResidueWrittenAheadForSomeRowsGivesTheSameValues) {
  // Tile (1, 2) of a 3-channel photo at a factor of 2: its kept block is
  // enlarged(result) - (enlarged(low) - photo), whether the residue of its
  // first rows was written ahead, by one restorer or shared by two.
  const int width = 150, height = 100, tile = 32, step = 16;
  TileGrid grid;
  ASSERT_TRUE(makeTileGrid(width, height, tile, step, -2, grid));
  // The kept block of tile (1, 2) covers rows fullStep..2 x fullStep - 1 and columns 2 x
  // fullStep..3 x fullStep - 1 of the photo.
  const int row = 1, column = 2;
  const std::vector<float> photo = randomPhoto(width, height, 3, 20);
  // low and result are random, so the restorer is checked on arbitrary values rather than on a
  // real reduction.
  const std::vector<float> low = randomPhoto(tile, tile, 3, 21), result = randomPhoto(tile, tile, 3, 22);

  std::vector<float> enlarged(static_cast<std::size_t>(grid.fullTile) * grid.fullTile * 3), enlargedLow(enlarged);
  imageUpscaleBilinear(result.data(), enlarged.data(), tile, tile, grid.fullTile, grid.fullTile, 3);
  imageUpscaleBilinear(low.data(), enlargedLow.data(), tile, tile, grid.fullTile, grid.fullTile, 3);
  const std::vector<float> full =
      referenceTile(photo, width, height, 3, grid.originX(column), grid.originY(row), grid.fullTile);
  std::vector<float> expected(full.size());
  // Computed in this order and in float, since the restorer must match these bits exactly.
  for (std::size_t i = 0; i < full.size(); ++i) expected[i] = enlarged[i] - (enlargedLow[i] - full[i]);

  // restorers[1] writes residue ahead, then rows 0..10 are restored by restorers[0] and the
  // remaining rows by restorers[1].
  KeptBlockRestorer restorers[2];
  ASSERT_TRUE(restorers[0].allocate(grid, 3));
  ASSERT_TRUE(restorers[1].allocate(grid, 3));
  // 0 writes nothing ahead, 5 stops within the rows restorers[0] handles, and 16 and fullStep
  // reach past row 11 into rows restorers[1] restores.
  for (int residueRows : {0, 5, 16, grid.fullStep}) {
    SCOPED_TRACE(std::to_string(residueRows) + " rows of residue ahead");
    // -7 marks pixels that must stay untouched: only the kept block may be written.
    std::vector<float> output(photo.size(), -7.0f);
    TileRestore restore{row, column, low.data(), result.data(), photo.data(), 3,
                        image_template<float>{width, height, 3, output.data()}, residueRows};
    restorers[1].writeResidue(restore, 0, residueRows);
    restorers[0].restore(restore, 0, 11);
    restorers[1].restore(restore, 11, grid.fullStep);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c) {
          const float value = output[(static_cast<std::size_t>(y) * width + x) * 3 + c];
          // Maps the photo pixel into the full tile, where the expected values are indexed.
          const long tileX = x - grid.originX(column), tileY = y - grid.originY(row);
          if (y / grid.fullStep != row || x / grid.fullStep != column) {
            ASSERT_EQ(value, -7.0f) << "outside the block: " << x << "," << y;
          } else {
            const float want = expected[(static_cast<std::size_t>(tileY) * grid.fullTile + tileX) * 3 + c];
            ASSERT_EQ(std::memcmp(&value, &want, sizeof value), 0) << x << "," << y << ": " << value << " vs " << want;
          }
        }
  }
}

// ---------------------------------------------------------------------------
// Progress, stopping and overlapping calls
// ---------------------------------------------------------------------------

TEST_F(TiledPredictionTest, CallbackStopsTheRunAfterThreeTiles) {
  // 5 x 4 tiles of 8 photo pixels, and of 16 reduced by 2 (where the tile
  // before is restored while the network runs the next one).
  struct Case {
    int factor, width, height;
  };
  for (const Case& c : {Case{1, 40, 30}, Case{-2, 80, 60}}) {
    SCOPED_TRACE("d=" + std::to_string(c.factor));
    // The kept block side in photo pixels, 8 or 16, giving 5 x 4 = 20 tiles either way, so each
    // tile moves progress by 100 / 20 = 5.
    const int block = 8 * std::abs(c.factor);
    const std::vector<float> photo = randomPhoto(c.width, c.height, 3, 6);
    fake->network = FakeModelLogic::identity;
    // A first full run gets the runner's output buffer; filling it with -1 shows which pixels the
    // stopped second run reached.
    float* output =
        runner->predictByTilesFloat(photo.data(), c.width, c.height, 3, 8, 8, c.factor, nullptr, nullptr);
    ASSERT_NE(output, nullptr);
    std::fill(output, output + photo.size(), -1.0f);  // the output buffer is kept for same-size runs

    fake->network = stampingNetwork(fake);
    fake->runs = 0;
    CallbackRecord progress;
    // Callbacks before tiles 0, 1 and 2 return false and the one before tile 3 returns true, so
    // three tiles run and four percents are recorded: 0, 5, 10 and 15.
    progress.stopAt = 3;
    EXPECT_EQ(runner->predictByTilesFloat(photo.data(), c.width, c.height, 3, 8, 8, c.factor, recordingCallback,
                                          &progress),
              nullptr);
    EXPECT_EQ(fake->runs, 3);
    ASSERT_EQ(progress.percents.size(), 4u);
    for (int n = 0; n < 4; ++n) EXPECT_NEAR(progress.percents[n], 5.0f * n, 1e-4) << n;
    EXPECT_EQ(AILayers::enterCount.load(), 0);

    // Tiles 0..2 (the first three blocks of the top row) were copied, nothing else.
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * c.width + x) * 3;
        const int tileNumber = (y / block) * 5 + x / block;
        if (tileNumber < 3)
          ASSERT_NEAR(output[at], photo[at] + 10.0f * tileNumber, 1e-4) << x << "," << y;
        else
          ASSERT_EQ(output[at], -1.0f) << x << "," << y;
      }
    // A stop asked by the callback is not an error: the text stays empty.
    EXPECT_EQ(runner->getErrorText(2048), "");
  }
}

struct NestedCall {
  AILayers* runner;
  const std::vector<float>* photo;
  bool catchInside;
  // Counts exceptions caught inside the callback; catchInside false lets them leave the callback
  // instead.
  int refusals = 0;
  std::string refusalText;
};

bool callbackStartingAnotherRun(void* context, float) {
  // Either way the callback returns false, so only an escaping exception can end the outer run.
  auto* nested = static_cast<NestedCall*>(context);
  if (!nested->catchInside) {
    nested->runner->predictByTilesFloat(nested->photo->data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr);
    return false;
  }
  try {
    nested->runner->predictByTilesFloat(nested->photo->data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr);
  } catch (const AILayersException& e) {
    ++nested->refusals;
    nested->refusalText = e.what();
  }
  return false;
}

TEST_F(TiledPredictionTest, OverlappingRunIsRefusedAndDoesNotLockTheRunner) {
  const std::vector<float> photo = randomPhoto(4, 4, 3, 7);
  AILayers otherRunner(0, "portrait", ModelSystemOpenCL);

  // Refused on the same runner and on another one; the outer run goes on.
  for (AILayers* nestedRunner : {runner.get(), &otherRunner}) {
    // The nested runner is the outer one or another; both are refused, and the outer run still
    // returns a result.
    NestedCall nested{nestedRunner, &photo, true, 0, ""};
    EXPECT_NE(runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, callbackStartingAnotherRun, &nested),
              nullptr);
    EXPECT_EQ(nested.refusals, 2);  // at tile 0 and at 100 %
    EXPECT_EQ(nested.refusalText, "AILayers exception: No multithreading allowed!!!");
    EXPECT_EQ(AILayers::enterCount.load(), 0);
  }

  // A refusal escaping the callback ends the outer run with a text.
  NestedCall escaping{runner.get(), &photo, false, 0, ""};
  // The refusal leaves the callback here, so the outer run returns nullptr and keeps the text
  // prefixed with its own name.
  EXPECT_EQ(runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, callbackStartingAnotherRun, &escaping),
            nullptr);
  EXPECT_EQ(runner->getErrorText(2048),
            "\nException in predictByTilesFloat: AILayers exception: No multithreading allowed!!!");
  EXPECT_EQ(AILayers::enterCount.load(), 0);

  // The runner still works.
  const float* result = runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr);
  ASSERT_NE(result, nullptr);
  // The guard was left at 0, so a later run proceeds and gives back the photo.
  EXPECT_EQ(std::vector<float>(result, result + photo.size()), photo);
}

TEST_F(TiledPredictionTest, RunStartedOnAnotherThreadDuringARunIsRefused) {
  struct Handshake {
    std::promise<void> running;
    std::promise<void> refused;
  } handshake;
  // Without captures the lambda converts to the plain callback pointer. At 0 % it signals that the
  // first run has reached its first callback, then blocks until the main thread has been refused;
  // later calls return at once.
  auto waitInFirstTile = [](void* context, float percent) {
    auto* h = static_cast<Handshake*>(context);
    if (percent == 0.0f) {
      h->running.set_value();
      h->refused.get_future().wait();
    }
    return false;
  };
  const std::vector<float> photo = randomPhoto(4, 4, 3, 16);
  // launch::async puts the first run on its own thread, so the main thread can try a run while the
  // first is still active.
  std::future<float*> first = std::async(std::launch::async, [&] {
    return runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, waitInFirstTile, &handshake);
  });

  handshake.running.get_future().wait();
  AILayers otherRunner(0, "portrait", ModelSystemOpenCL);
  // Even a different runner is refused while the first run is active.
  EXPECT_THROW(otherRunner.predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr), AILayersException);
  EXPECT_EQ(AILayers::enterCount.load(), 1);  // the refusal left the running call's count alone
  // Releases the first run; waiting on first before this would deadlock.
  handshake.refused.set_value();

  EXPECT_NE(first.get(), nullptr);
  // Once the first run has finished, the same other runner can run.
  EXPECT_NE(otherRunner.predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, nullptr, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Completed runs and failures
// ---------------------------------------------------------------------------

TEST_F(TiledPredictionTest, CompletedRunsAreCountedAndDeviceStored) {
  const std::vector<float> photo = randomPhoto(20, 10, 3, 8);
  // The text the runner is expected to store under "Device" after a completed run.
  fake->engineInformation = "Fake CPU\nMemory needed: 12 Mb";
  const float* first = runner->predictByTilesFloat(photo.data(), 20, 10, 3, 8, 4, -1, nullptr, nullptr);
  const float* second = runner->predictByTilesFloat(photo.data(), 20, 10, 3, 8, 4, -1, nullptr, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, first);  // same-size runs reuse the output
  // After two completed runs the stored count reads "2".
  EXPECT_EQ(getFromReg(kSettingsGroupRunner, "tilessplit", ""), "2");
  EXPECT_EQ(getFromReg(kSettingsGroupRunner, "Device", ""), "Fake CPU\nMemory needed: 12 Mb");

  runner->deallocateImage();
  // A run still succeeds after the output image has been deallocated.
  EXPECT_NE(runner->predictByTilesFloat(photo.data(), 20, 10, 3, 8, 4, -1, nullptr, nullptr), nullptr);
}

TEST_F(TiledPredictionTest, FailuresEndTheRunWithTheirText) {
  struct Case {
    const char* name;
    void (*setUp)(FakeModelLogic&);
    int tile, step;
    std::vector<int> factors;  // -2: reduced tiles, prepared on another thread while the network runs
    std::string text;
  };
  // Each text is expected after a leading newline; "no output" makes the fake return nothing and
  // is reported like 0 channels.
  const Case cases[] = {
      {"network throws",
       [](FakeModelLogic& f) {
         f.network = [](const float*, int32_t, int32_t, int32_t, std::vector<float>&, int32_t&) {
           throw std::runtime_error("boom");
         };
       },
       8, 4, {-1, -2}, "Exception in runModel boom"},
      {"network throws a non-standard exception",
       [](FakeModelLogic& f) {
         f.network = [](const float*, int32_t, int32_t, int32_t, std::vector<float>&, int32_t&) { throw 42; };
       },
       8, 4, {-1, -2}, "Exception in predictByTilesFloat: unknown exception"},
      {"no channels",
       [](FakeModelLogic& f) {
         f.network = [](const float* in, int32_t w, int32_t h, int32_t c, std::vector<float>& out, int32_t& n) {
           FakeModelLogic::identity(in, w, h, c, out, n);
           n = 0;
         };
       },
       8, 4, {-1, -2}, "\nModel returned 0 channels\n"},
      {"no output", [](FakeModelLogic& f) { f.returnNull = true; }, 8, 4, {-1, -2}, "\nModel returned 0 channels\n"},
      {"step larger than tile", [](FakeModelLogic&) {}, 4, 8, {-1}, "AILayers error: invalid tile size or step\n"},
      {"tile too large for memory", [](FakeModelLogic&) {}, 2147483647, 1, {-1},
       "Not enough RAM to process the image. Please try to downscale the image or add more RAM\n"},
      {"reduced tiles too large for memory", [](FakeModelLogic&) {}, (1 << 30) - 1, 1, {-2},
       "Not enough RAM to process the image. Please try to downscale the image or add more RAM\n"},
  };
  const std::vector<float> photo = randomPhoto(10, 10, 3, 9);
  for (const Case& c : cases) {
    for (int factor : c.factors) {
      SCOPED_TRACE(std::string(c.name) + ", d=" + std::to_string(factor));
      // A fresh runner per case and factor, so a failure leaves no state in the fixture's runner;
      // setUp changes this new runner's fake.
      auto failing = std::make_unique<AILayers>(0, "skin", ModelSystemOpenCL);
      c.setUp(*FakeModelLogicScope::last());
      EXPECT_EQ(failing->predictByTilesFloat(photo.data(), 10, 10, 3, c.tile, c.step, factor, nullptr, nullptr),
                nullptr);
      EXPECT_EQ(failing->getErrorText(2048), "\n" + c.text);
      EXPECT_EQ(AILayers::enterCount.load(), 0);
    }
  }
  // No run in this test completes, so the count never changes.
  EXPECT_EQ(getFromReg(kSettingsGroupRunner, "tilessplit", "none"), "0");  // as read at set-up
}

// ---------------------------------------------------------------------------
// Byte variant
// ---------------------------------------------------------------------------

// The byte the conversion should give for a network output value.
unsigned char referenceByte(float value, float scale) {
  // value * scale + 0.5f is computed in float before widening; trunc then rounds halves up for
  // non-negative values, and any negative sum ends at 0 after the clamp, e.g. -0.7 + 0.5 = -0.2
  // truncates to 0.
  const double rounded = std::trunc(static_cast<double>(value * scale + 0.5f));
  return static_cast<unsigned char>(std::clamp(rounded, 0.0, 255.0));
}

TEST_F(TiledPredictionTest, ByteVariantScalesRoundsAndClamps) {
  struct Case {
    float inputScale, outputScale;
    float sign;  // the network multiplies by it
    int factor;
  };
  const Case cases[] = {
      {1.0f, 0.5f, 1.0f, 1},           // halves round up: 3 -> 2.0, 2 -> 1.5 -> 1
      {1.0f / 255.0f, 255.0f, 1.0f, -1},
      {1.0f, 2.0f, 1.0f, 1},           // large values clamp at 255
      {1.0f, 1.0f, -1.0f, 1},          // negative values clamp at 0
      {1.0f / 255.0f, 255.0f, 1.0f, -2},  // detail restored: the photo comes back
  };
  const int width = 37, height = 21;
  const std::vector<unsigned char> photo = randomBytes(width, height, 255, 10);
  for (const Case& c : cases) {
    SCOPED_TRACE("scales " + std::to_string(c.inputScale) + " " + std::to_string(c.outputScale));
    const float sign = c.sign;
    // Multiplies the identity output by sign, so sign -1 makes every nonzero value negative.
    fake->network = [sign](const float* in, int32_t w, int32_t h, int32_t ch, std::vector<float>& out, int32_t& n) {
      FakeModelLogic::identity(in, w, h, ch, out, n);
      for (float& v : out) v *= sign;
    };
    const unsigned char* result = runner->predictByTiles(photo.data(), width, height, 3, 16, 8, false, c.inputScale,
                                                         c.outputScale, c.factor, nullptr, nullptr);
    ASSERT_NE(result, nullptr);
    for (std::size_t i = 0; i < photo.size(); ++i)
      ASSERT_EQ(result[i], referenceByte(static_cast<float>(photo[i]) * c.inputScale * sign, c.outputScale)) << i;
  }
}

TEST_F(TiledPredictionTest, ByteVariantArgmaxPicksLowestIndexOnTies) {
  // Channel 3 repeats the largest of the first three, so every pixel has a tie.
  fake->network = [](const float* in, int32_t w, int32_t h, int32_t, std::vector<float>& out, int32_t& n) {
    out.clear();
    for (std::size_t p = 0; p < static_cast<std::size_t>(w) * h; ++p) {
      const float* rgb = in + p * 3;
      // The fourth channel is the largest of the first three, so it always ties with one of them.
      out.insert(out.end(), {rgb[0], rgb[1], rgb[2], std::max({rgb[0], rgb[1], rgb[2]})});
    }
    n = 4;
  };
  const int width = 30, height = 20;
  const std::vector<unsigned char> photo = randomBytes(width, height, 2, 11);  // values 0..2: many ties
  const unsigned char* result =
      runner->predictByTiles(photo.data(), width, height, 3, 16, 8, true, 1.0f, 1.0f, 1, nullptr, nullptr);
  ASSERT_NE(result, nullptr);
  for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) {
    const unsigned char* rgb = &photo[p * 3];
    // max_element returns the first of equal maxima, so the expected index is 0..2, never 3: ties
    // go to the lower channel.
    const unsigned char expected = static_cast<unsigned char>(std::max_element(rgb, rgb + 3) - rgb);
    ASSERT_EQ(result[p], expected) << p;
  }
}

TEST_F(TiledPredictionTest, ByteVariantFillsExtraChannelsWithZero) {
  fake->recordInputs = true;
  fake->network = firstChannels(3);
  const int width = 5, height = 4;
  const std::vector<unsigned char> photo = randomBytes(width, height, 255, 12);
  // Tile 8, step 8: a single tile with no margin, with inputs scaled by 0.5.
  ASSERT_NE(runner->predictByTiles(photo.data(), width, height, 4, 8, 8, false, 0.5f, 2.0f, 1, nullptr, nullptr),
            nullptr);
  ASSERT_EQ(fake->runs, 1);
  std::vector<float> photoAsFloat(photo.begin(), photo.end());
  for (float& v : photoAsFloat) v *= 0.5f;
  // The network's first three channels must be the photo read with three values per pixel, scaled
  // by 0.5 and edge-repeated out to 8 x 8.
  const std::vector<float> rgb = referenceTile(photoAsFloat, width, height, 3, 0, 0, 8);
  for (std::size_t p = 0; p < 64; ++p) {
    for (int c = 0; c < 3; ++c) ASSERT_EQ(fake->inputs[0][p * 4 + c], rgb[p * 3 + c]) << p;
    // The network's fourth channel is 0 for every pixel.
    ASSERT_EQ(fake->inputs[0][p * 4 + 3], 0.0f) << p;
  }
}

TEST_F(TiledPredictionTest, ByteVariantFailuresStopTheRun) {
  const std::vector<unsigned char> photo = randomBytes(10, 10, 255, 13);
  // Takes the channel count; a stop context also turns on recordingCallback.
  auto run = [&](int channels, void* stopContext = nullptr) {
    return runner->predictByTiles(photo.data(), 10, 10, channels, 8, 4, false, 1.0f, 1.0f, 1,
                                  stopContext ? recordingCallback : nullptr, stopContext);
  };

  EXPECT_EQ(run(2), nullptr);
  EXPECT_EQ(runner->getErrorText(2048), "\nAILayers error: the network input needs at least 3 channels\n");

  // With the fake reporting no model loaded, the run fails with this text.
  fake->loaded = false;
  EXPECT_EQ(run(3), nullptr);
  EXPECT_EQ(runner->getErrorText(2048), "\nAILayers error: model not loaded, can't predict");
  fake->loaded = true;

  CallbackRecord stop;
  // 10 x 10 at step 4 gives more than one tile; the first callback returns false and the second
  // true, so one tile runs. runs was not reset, so a count of 1 also shows the two failed calls
  // above never reached the network.
  stop.stopAt = 1;
  EXPECT_EQ(run(3, &stop), nullptr);
  EXPECT_EQ(fake->runs, 1);

  fake->network = [](const float*, int32_t, int32_t, int32_t, std::vector<float>&, int32_t&) {
    throw std::runtime_error("boom");
  };
  EXPECT_EQ(run(3), nullptr);
  // The byte variant's exception text names modelLogic.runModel rather than the float variant's
  // runModel.
  EXPECT_EQ(runner->getErrorText(2048), "\nException in modelLogic.runModel: boom");
}

TEST_F(TiledPredictionTest, ByteVariantMayRunDuringAFloatRun) {
  struct Context {
    AILayers* runner;
    std::vector<unsigned char> photo;
    bool ran = false;
  } context{runner.get(), randomBytes(4, 4, 255, 14)};
  // Starts a byte run on the same runner from inside the float run's callback; unlike a nested
  // float run, it is not refused.
  auto callback = [](void* c, float) {
    auto* inner = static_cast<Context*>(c);
    inner->ran = inner->runner->predictByTiles(inner->photo.data(), 4, 4, 3, 8, 4, false, 1.0f, 1.0f, 1, nullptr,
                                               nullptr) != nullptr;
    return false;
  };
  const std::vector<float> photo = randomPhoto(4, 4, 3, 15);
  EXPECT_NE(runner->predictByTilesFloat(photo.data(), 4, 4, 3, 8, 4, -1, callback, &context), nullptr);
  EXPECT_TRUE(context.ran);
}

}  // namespace
