// Bilinear doubling with pixel centres aligned: every output pixel takes 9/16
// of its source pixel, 3/16 of each of the two nearest neighbours (left or
// right, above or below) and 1/16 of the diagonal one; edges repeat.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int sourceWidth = imageWidth / 2;
  const int sourceHeight = get_global_size(1) / 2;
  // Odd outputs lean to the next source pixel, even ones to the previous.
  const int x1 = clamp(x / 2, 0, sourceWidth - 1);
  const int x2 = clamp((x - 1) / 2 + x % 2, 0, sourceWidth - 1);
  const int y1 = clamp(y / 2, 0, sourceHeight - 1);
  const int y2 = clamp((y - 1) / 2 + y % 2, 0, sourceHeight - 1);
  const __global float* p11 = data + (x1 + y1 * sourceWidth) * INPUT_CHANNELS_1;
  const __global float* p12 = data + (x1 + y2 * sourceWidth) * INPUT_CHANNELS_1;
  const __global float* p21 = data + (x2 + y1 * sourceWidth) * INPUT_CHANNELS_1;
  const __global float* p22 = data + (x2 + y2 * sourceWidth) * INPUT_CHANNELS_1;
  __global float* out = destination + (x + y * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    out[c] = (9.0f * p11[c] + 3.0f * p12[c] + 3.0f * p21[c] + p22[c]) * 0.0625f;
  }
}
