// First-order recursive blur along a row: a forward pass, then a backward pass
// over the forward result, so the blur is symmetric. Each step may move at
// most `threshold` away from the pixel's own value, which keeps edges. One work
// item per row; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float k, float threshold) {
  const int rowStart = get_global_id(0) * imageWidth;
  const float keep = 1.0f - k;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
    float s = data1[rowStart * INPUT_CHANNELS_1 + c];
    for (int x = 0; x < imageWidth; ++x) {
      const float in = data1[(rowStart + x) * INPUT_CHANNELS_1 + c];
      s = fmin(fmax(in * k + s * keep, in - threshold), in + threshold);
      destination[(rowStart + x) * outputChannels + c] = s;
    }
    for (int x = imageWidth - 1; x >= 0; --x) {
      const int i = (rowStart + x) * outputChannels + c;
      const float in = destination[i];
      s = fmin(fmax(in * k + s * keep, in - threshold), in + threshold);
      destination[i] = s;
    }
  }
}
