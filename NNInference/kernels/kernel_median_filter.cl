// Median of a square window, restricted to values near the centre's value,
// on every channel (see median_row.clh).
// One work item per row; the launch width is the image height.
#include "median_row.clh"

__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float radiusf, float threshold) {
  const int y = get_global_id(0);
  const int height = get_global_size(0);
  const int r = max((int)radiusf, 0);
  const float admitted = fmax(threshold, 0.0f);
  const int stride = INPUT_CHANNELS_1;  // full channel count, also on four-channel maps
  for (int c = 0; c < INPUT_CHANNELS_1; ++c)
    KERNEL_NAME_medianRow(sourceData + c, stride, destination + c, outputChannels, imageWidth, height, y, r,
                          admitted);
}
