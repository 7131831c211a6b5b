// Group normalisation, step 1: per column, the sum of every channel over all
// rows (or of its square when built with SQUARE). One work item per column;
// the launch width is the map width.
__kernel void KERNEL_NAME(__global const float* data, __global float* partialSums, int imageHeight) {
  const int x = get_global_id(0);
  const int width = get_global_size(0);
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
    float sum = 0.0f;
    for (int y = 0; y < imageHeight; ++y) {
      const float v = data[(x + y * width) * INPUT_CHANNELS_1 + c];
#ifdef SQUARE
      sum += v * v;
#else
      sum += v;
#endif
    }
    partialSums[x * INPUT_CHANNELS_1 + c] = sum;
  }
}
