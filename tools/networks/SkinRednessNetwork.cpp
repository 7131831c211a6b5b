#include "tools/networks/SkinRednessNetwork.h"

#include <algorithm>
#include <stdexcept>

namespace networks {

ReciprocalHinges reciprocalHinges(const std::vector<double>& knots) {
  if (knots.size() < 2 || !std::is_sorted(knots.begin(), knots.end()) || knots.front() <= 0) {
    throw std::logic_error("reciprocal knots must be positive and increasing");
  }
  // slopes[i]: slope of the segment ending at knot i (0 left of the first knot).
  std::vector<double> slopes = {0.0};
  for (size_t i = 0; i + 1 < knots.size(); ++i) {
    slopes.push_back((1.0 / knots[i + 1] - 1.0 / knots[i]) / (knots[i + 1] - knots[i]));
  }
  ReciprocalHinges hinges;
  hinges.slope = slopes.back();
  hinges.bias = 1.0 / knots.back() - hinges.slope * knots.back();
  // A hinge max(0, t - x) bends the line by its coefficient left of t.
  for (size_t i = 0; i + 1 < knots.size(); ++i) {
    hinges.knots.push_back(knots[i]);
    hinges.coefficients.push_back(slopes[i + 1] - slopes[i]);
  }
  return hinges;
}

double ReciprocalHinges::operator()(double x) const {
  double value = bias + slope * x;
  for (size_t i = 0; i < knots.size(); ++i) value += coefficients[i] * std::max(0.0, knots[i] - x);
  return value;
}

NetworkBuilder buildSkinRedness(const SkinRednessDesign& d) {
  NetworkBuilder net;
  const Rgb blueRow = chromaBlueRow(), redRow = chromaRedRow();

  // ---- Colour: chroma (Cb, Cr) and where the skin is.
  const int rgb = net.input(3);
  const int chroma = net.pointwise(rgb, {{blueRow.begin(), blueRow.end()}, {redRow.begin(), redRow.end()}}, {0, 0});
  const int skin = addSkinLikelihood(net, rgb, d.skin);

  // ---- Normalised blur: blur skin * chroma and skin alike; their ratio is
  // the average chroma of the skin around each pixel.
  const int skinChroma = net.multiply(chroma, skin);
  const int blurInput = net.concatenate(skinChroma, skin);  // skin*Cb, skin*Cr, skin
  // The threshold is far above any chroma step, so the blur stays linear and
  // the ratio exact.
  const int blurred = net.recursiveBlur(blurInput, d.blurRadius, 10.0);
  const int skinShare = net.split(blurred, 2, 3);            // B(skin)
  const int chromaTimesShare = net.multiply(chroma, skinShare);  // Cb B(skin), Cr B(skin)

  // 1 / B(skin) from hinges: the format has no division.
  const ReciprocalHinges hinges = reciprocalHinges(d.reciprocalKnots);
  Matrix hingeWeights = {{1.0}};  // the first channel passes B itself (relu(B) = B)
  std::vector<double> hingeBiases = {0.0};
  for (double knot : hinges.knots) {
    hingeWeights.push_back({-1.0});
    hingeBiases.push_back(knot);
  }
  const int hingeMap = net.pointwise(skinShare, hingeWeights, hingeBiases, "relu");
  std::vector<double> reciprocalRow = {hinges.slope};
  reciprocalRow.insert(reciprocalRow.end(), hinges.coefficients.begin(), hinges.coefficients.end());
  const int reciprocal = net.pointwise(hingeMap, {reciprocalRow}, {hinges.bias});

  // ---- Redness above the reference, measured on the skin average.
  const int average = net.multiply(blurred, reciprocal);  // avg Cb, avg Cr, (B / max(B, first knot))
  const double reference = (d.redReference - 128.0) / 255.0;
  const int excessRed = net.pointwise(average, {{0.0, 1.0, -reference}}, {0.0}, "relu");

  // ---- Pull toward the average: (B(skin c) - B(skin) c) / B(skin), which
  // fades out smoothly where little skin is around.
  const int sums = net.concatenate(blurred, chromaTimesShare);
  const int numerator = net.pointwise(sums, {{1, 0, 0, -1, 0}, {0, 1, 0, 0, -1}}, {0, 0});
  const int pull = net.multiply(numerator, reciprocal);
  const int pullAndRed = net.concatenate(pull, excessRed);
  const int change = net.pointwise(pullAndRed, {{1, 0, 0}, {0, 1, -d.redGain}}, {0, -d.redBase / 255.0});

  // ---- Only on skin; back to RGB with luma unchanged.
  const int skinChange = net.multiply(change, skin);
  Matrix toRgb = chromaChangeToRgb();
  for (auto& row : toRgb) {
    for (double& w : row) w *= d.strength;
  }
  const int rgbChange = net.pointwise(skinChange, toRgb, {0, 0, 0});
  net.add(rgb, rgbChange);
  return net;
}

}  // namespace networks
