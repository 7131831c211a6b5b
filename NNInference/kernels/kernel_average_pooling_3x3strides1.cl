// 3 x 3 mean with stride 1, repeating the edge pixels beyond the borders.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  int rows[3];
  int columns[3];
  for (int i = 0; i < 3; ++i) {
    rows[i] = clamp(y + i - 1, 0, SOURCE_IMAGE_HEIGHT - 1) * SOURCE_IMAGE_WIDTH;
    columns[i] = clamp(x + i - 1, 0, SOURCE_IMAGE_WIDTH - 1);
  }
  __global float* out = destination + (x + y * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) sum += data[(rows[i] + columns[j]) * INPUT_CHANNELS_1 + c];
    }
    out[c] = sum * 0.11111111f;
  }
}
