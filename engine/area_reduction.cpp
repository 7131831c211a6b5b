/*
 * Averages a three-channel float image down onto a smaller grid, each destination pixel taking the
 * plain mean of the rectangle of source pixels its box covers. areaSpan gives each destination
 * index its half-open source range. areaReduceRGBRegion applies it to both axes and can fill just
 * a sub-rectangle of the destination. destinationsCovering runs the mapping backwards, from a
 * source range to the destination indices it touches.
 */
#include "engine/area_reduction.h"

#include <algorithm>
#include <vector>

namespace {

// Box ends are (sourceSize - 1) * (index + 1) / (destinationSize - 1), clamped to [1, sourceSize].
// With 10 source pixels and 4 destination pixels the ends are 3, 6, 9 and 12, and the last is
// clamped to 10, giving boxes [0,3), [3,6), [6,9) and [9,10).
int64_t boxEnd(int64_t index, int64_t sourceSize, int64_t destinationSize) {
  return std::clamp<int64_t>((sourceSize - 1) * (index + 1) / (destinationSize - 1), 1, sourceSize);
}

}  // namespace

AreaSpan areaSpan(int32_t index, int32_t sourceSize, int32_t destinationSize) {
  if (sourceSize <= 0) return {};
  // One destination pixel covers everything (the formula would divide by 0).
  if (destinationSize <= 1) return {0, sourceSize};
  const int64_t first = index == 0 ? 0 : boxEnd(index - 1, sourceSize, destinationSize);
  const int64_t end = boxEnd(index, sourceSize, destinationSize);
  if (first < end) return {static_cast<int32_t>(first), static_cast<int32_t>(end)};
  // When enlarging, a box can come out empty, so it takes the one source pixel nearest its centre.
  // For example, 2 source pixels onto 5, index 4: first = end = 1 and the centre is 9/8 = 1, so
  // the span is [1,2).
  const int64_t centre = (int64_t(sourceSize) - 1) * (2 * int64_t(index) + 1) / (2 * (int64_t(destinationSize) - 1));
  const int32_t nearest = static_cast<int32_t>(std::clamp<int64_t>(centre, 0, sourceSize - 1));
  return {nearest, nearest + 1};
}

bool areaReduceRGB(const image_template<float>& source, image_template<float>& destination) {
  return areaReduceRGBRegion(source, destination, {0, destination.width}, {0, destination.height});
}

bool areaReduceRGBRegion(const image_template<float>& source, image_template<float>& destination, AreaSpan columnRange,
                         AreaSpan rowRange) {
  // Both images need at least three channels, and only the first three are averaged.
  if (source.empty() || destination.empty() || source.numChannels < 3 || destination.numChannels < 3) return false;
  if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) return false;
  if (columnRange.first < 0 || columnRange.end > destination.width || columnRange.first >= columnRange.end) return false;
  if (rowRange.first < 0 || rowRange.end > destination.height || rowRange.first >= rowRange.end) return false;

  const int32_t sourceChannels = source.numChannels;
  const int32_t destinationChannels = destination.numChannels;
  const std::size_t sourceRowLength = std::size_t(source.width) * sourceChannels;

  // The vector spans the full width so x indexes it directly, but only entries inside columnRange
  // are filled.
  std::vector<AreaSpan> columns(destination.width);
  for (int32_t x = columnRange.first; x < columnRange.end; ++x) columns[x] = areaSpan(x, source.width, destination.width);

  // Rows are summed into per-column accumulators so the source is read
  // once, row after row.
  std::vector<double> sums(std::size_t(destination.width) * 3);
  for (int32_t y = rowRange.first; y < rowRange.end; ++y) {
    const AreaSpan rows = areaSpan(y, source.height, destination.height);
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int32_t r = rows.first; r < rows.end; ++r) {
      const float* row = source.data + std::size_t(r) * sourceRowLength;
      for (int32_t x = columnRange.first; x < columnRange.end; ++x) {
        double red = 0.0, green = 0.0, blue = 0.0;
        for (int32_t column = columns[x].first; column < columns[x].end; ++column) {
          const float* pixel = row + std::size_t(column) * sourceChannels;
          red += pixel[0];
          green += pixel[1];
          blue += pixel[2];
        }
        sums[std::size_t(x) * 3 + 0] += red;
        sums[std::size_t(x) * 3 + 1] += green;
        sums[std::size_t(x) * 3 + 2] += blue;
      }
    }
    float* out = destination.data + (std::size_t(y) * destination.width + columnRange.first) * destinationChannels;
    const double rowCount = rows.end - rows.first;
    for (int32_t x = columnRange.first; x < columnRange.end; ++x, out += destinationChannels) {
      // Spans are never empty once both sizes are positive, so count is at least 1.
      const double count = rowCount * (columns[x].end - columns[x].first);
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(sums[std::size_t(x) * 3 + c] / count);
      // A fourth channel is set opaque; channels after it are not written.
      if (destinationChannels >= 4) out[3] = 1.0f;
    }
  }
  return true;
}

// Returns the half-open range of destination indices whose spans overlap the inclusive source
// range [first, last], or the default span if none do. With 10 source pixels onto 4, first 4 and
// last 6 give {1,3}.
AreaSpan destinationsCovering(int32_t first, int32_t last, int32_t sourceSize, int32_t destinationSize) {
  // A plain walk: at most a few thousand spans, each a division.
  AreaSpan covering{destinationSize, 0};
  for (int32_t index = 0; index < destinationSize; ++index) {
    const AreaSpan span = areaSpan(index, sourceSize, destinationSize);
    if (span.end <= first || span.first > last) continue;
    covering.first = std::min(covering.first, index);
    // The loop runs in index order, so the last overlapping index sets the end.
    covering.end = index + 1;
  }
  if (covering.first >= covering.end) return {};
  return covering;
}
