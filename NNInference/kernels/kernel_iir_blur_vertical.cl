// First-order recursive blur down a column: a forward pass, then a backward
// pass over the forward result (see the horizontal blur). One work item per
// column; the launch width is the row length. May run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global float* destination, int inputChannels,
                          int outputChannels, int imageHeight, float k, float threshold) {
  const int x = get_global_id(0);
  const int width = get_global_size(0);
  const float keep = 1.0f - k;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
    float s = data1[x * INPUT_CHANNELS_1 + c];
    for (int y = 0; y < imageHeight; ++y) {
      const float in = data1[(x + y * width) * INPUT_CHANNELS_1 + c];
      s = fmin(fmax(in * k + s * keep, in - threshold), in + threshold);
      destination[(x + y * width) * outputChannels + c] = s;
    }
    for (int y = imageHeight - 1; y >= 0; --y) {
      const int i = (x + y * width) * outputChannels + c;
      const float in = destination[i];
      s = fmin(fmax(in * k + s * keep, in - threshold), in + threshold);
      destination[i] = s;
    }
  }
}
