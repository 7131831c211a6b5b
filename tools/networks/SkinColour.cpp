#include "tools/networks/SkinColour.h"

#include <cmath>

namespace networks {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Weights of R, G, B giving `scale` * (channel - Y).
Rgb differenceFromLuma(int channel, double scale) {
  Rgb row;
  for (int i = 0; i < 3; ++i) row[i] = scale * ((i == channel ? 1.0 : 0.0) - kLuma[i]);
  return row;
}

// One limit "a_Y Y + a_Cb Cb' + a_Cr Cr' <= bound" (0..255 units, chroma
// centred) as RGB weights and the bias of its outside distance.
struct Limit {
  double lumaWeight, blueWeight, redWeight, bound, weight;
};

}  // namespace

Rgb chromaBlueRow() { return differenceFromLuma(2, 0.564); }
Rgb chromaRedRow() { return differenceFromLuma(0, 0.713); }

Matrix chromaChangeToRgb() {
  // Y fixed: dR = dCr / 0.713, dB = dCb / 0.564, G takes up what R and B add to Y.
  const double red = 1.0 / 0.713, blue = 1.0 / 0.564;
  return {{0.0, red}, {-kLuma[2] * blue / kLuma[1], -kLuma[0] * red / kLuma[1]}, {blue, 0.0}};
}

int addSkinLikelihood(NetworkBuilder& net, int rgb, const SkinColourLimits& s) {
  const double tanHue = std::tan(s.hueMinDegrees * kPi / 180.0);
  const std::vector<Limit> limits = {
      {0, 0, -1, -(s.redMin - 128), 1},                   // Cr >= redMin
      {0, 0, 1, s.redMax - 128, 1},                       // Cr <= redMax
      {0, -1, 0, -(s.blueMin - 128), 1},                  // Cb >= blueMin
      {0, 1, 0, s.blueMax - 128, 1},                      // Cb <= blueMax
      {-1, 0, 0, -s.lumaMin, 1},                          // Y >= lumaMin
      {-s.redPerLuma, 0, 1, s.redOffset, 1},              // not a dark saturated red
      {-s.yellowPerLuma, -1, 0, s.yellowOffset, 1},       // not a saturated orange
      {0, -tanHue, -1, 0, s.hueWeight},                   // not yellower than skin
  };
  const Rgb blue = chromaBlueRow(), red = chromaRedRow();
  Matrix outsideWeights;
  std::vector<double> outsideBiases;
  std::vector<double> sumWeights;
  for (const Limit& limit : limits) {
    Rgb row;
    for (int i = 0; i < 3; ++i) {
      row[i] = 255.0 * (limit.lumaWeight * kLuma[i] + limit.blueWeight * blue[i] + limit.redWeight * red[i]);
    }
    outsideWeights.push_back({row.begin(), row.end()});
    outsideBiases.push_back(-limit.bound);
    sumWeights.push_back(-limit.weight / s.softness);
  }
  const int outside = net.pointwise(rgb, outsideWeights, outsideBiases, "relu");
  return net.pointwise(outside, {sumWeights}, {s.margin / s.softness}, "sigm");
}

}  // namespace networks
