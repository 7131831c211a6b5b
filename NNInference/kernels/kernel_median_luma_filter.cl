// The median filter (see median_row.clh) on the luma channel only, for maps
// in YUV: channel 0 becomes the median, channels 1 and 2 are copied.
// One work item per row; the launch width is the image height.
#include "median_row.clh"

__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float radiusf, float threshold) {
  const int y = get_global_id(0);
  const int height = get_global_size(0);
  const int r = max((int)radiusf, 0);
  const float admitted = fmax(threshold, 0.0f);
  const int stride = INPUT_CHANNELS_1;  // full channel count, also on four-channel maps
  KERNEL_NAME_medianRow(sourceData, stride, destination, outputChannels, imageWidth, height, y, r, admitted);
  for (int x = 0; x < imageWidth; ++x) {
    const int inPixel = (x + y * imageWidth) * stride;
    const int outPixel = (x + y * imageWidth) * outputChannels;
    destination[outPixel + 1] = sourceData[inPixel + 1];
    destination[outPixel + 2] = sourceData[inPixel + 2];
  }
}
