// Maximum of one channel over the whole map. One work item per channel.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, int imageHeight) {
  const int c = get_global_id(0);
  float result = data[c];
  for (int i = 1; i < SOURCE_IMAGE_WIDTH * SOURCE_IMAGE_HEIGHT; ++i) {
    result = fmax(result, data[i * INPUT_CHANNELS_1 + c]);
  }
  destination[c] = result;
}
