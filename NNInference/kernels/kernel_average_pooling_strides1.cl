// 2 x 2 mean with stride 1: the pixel, its right, lower and lower-right
// neighbours, repeating the last column and row at the far edges.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int x1 = min(x + 1, SOURCE_IMAGE_WIDTH - 1);
  const int y1 = min(y + 1, SOURCE_IMAGE_HEIGHT - 1);
  const __global float* p00 = data + (x + y * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  const __global float* p10 = data + (x1 + y * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  const __global float* p01 = data + (x + y1 * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  const __global float* p11 = data + (x1 + y1 * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  __global float* out = destination + (x + y * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    out[c] = (p00[c] + p10[c] + p01[c] + p11[c]) * 0.25f;
  }
}
