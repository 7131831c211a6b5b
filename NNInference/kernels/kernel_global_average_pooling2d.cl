// Mean of one channel over the whole map. One work item per channel. Rows are
// summed separately before they are added, which keeps the rounding error of
// large maps small.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, int imageHeight) {
  const int c = get_global_id(0);
  float total = 0.0f;
  for (int y = 0; y < SOURCE_IMAGE_HEIGHT; ++y) {
    const __global float* row = data + y * SOURCE_IMAGE_WIDTH * INPUT_CHANNELS_1 + c;
    float rowSum = 0.0f;
    for (int x = 0; x < SOURCE_IMAGE_WIDTH; ++x) rowSum += row[x * INPUT_CHANNELS_1];
    total += rowSum;
  }
  destination[c] = total / (float)(SOURCE_IMAGE_WIDTH * SOURCE_IMAGE_HEIGHT);
}
