#include "tools/networks/FaceSizeNetwork.h"

#include <cmath>

namespace networks {

SkinColourLimits FaceSizeDesign::strictSkin() {
  SkinColourLimits skin;
  skin.redMin = 138;
  skin.blueMax = 121;
  skin.lumaMin = 45;
  skin.hueMinDegrees = 36;
  return skin;
}

NetworkBuilder buildFaceSize(const FaceSizeDesign& d) {
  constexpr int kInputSize = 256, kGrid = 8;
  NetworkBuilder net;
  const int rgb = net.input(3);
  int density = addSkinLikelihood(net, rgb, d.skin);
  // 256 -> 8: each grid cell is the skin share of a 32 x 32 block.
  for (int size = kInputSize; size > kGrid; size /= 2) density = net.averagePool2(density);

  // Weighted share: one 9 x 9 filter with stride 8 covers the whole grid
  // (taps -4 .. +3 around the centre cell (4, 4) land on it; the ninth row
  // and column fall outside and stay 0).
  constexpr int kFilter = 9;
  std::vector<double> weights(kFilter * kFilter, 0.0);
  double total = 0;
  for (int row = 0; row < kGrid; ++row) {
    for (int column = 0; column < kGrid; ++column) {
      const double dx = (column + 0.5 - d.priorCentreX) / d.priorWidth;
      const double dy = (row + 0.5 - d.priorCentreY) / d.priorHeight;
      const double w = std::exp(-dx * dx - dy * dy);
      weights[row * kFilter + column] = w;
      total += w;
    }
  }
  for (double& w : weights) w /= total;
  const int share = net.convolution(density, 1, kFilter, kGrid, weights, {0.0});

  net.dense(share, {{d.gain}}, {-d.gain * d.floor}, "relu");
  return net;
}

}  // namespace networks
