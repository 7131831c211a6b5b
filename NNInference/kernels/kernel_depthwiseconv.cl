// Depthwise convolution: every channel is filtered with its own kernel
// (weights [filter row][filter column][channel]); zero outside the source.
// The window is centred on source pixel (x, y) * stride + stride / 2, as in
// the other convolutions, so a strided layer samples around the pixel its
// output stands for; with stride 1 that is pixel (x, y) itself.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* filter,
                          __global const float* biases, int inputChannelsNotUsed, int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int sx = x * STRIDES + STRIDES / 2;
  const int sy = y * STRIDES + STRIDES / 2;
  const int minX = max(-HALF_WIDTH, -sx);
  const int maxX = min(FILTER_WIDTH - 1 - HALF_WIDTH, SOURCE_IMAGE_WIDTH - 1 - sx);
  const int minY = max(-HALF_HEIGHT, -sy);
  const int maxY = min(FILTER_HEIGHT - 1 - HALF_HEIGHT, SOURCE_IMAGE_HEIGHT - 1 - sy);
#ifdef INPUTS_4
  typedef float4 channels_t;
  const int groups = OUTPUT_CHANNELS / 4;
#else
  typedef float channels_t;
  const int groups = OUTPUT_CHANNELS;
#endif
  const __global channels_t* in = (const __global channels_t*)data;
  const __global channels_t* f = (const __global channels_t*)filter;
  const __global channels_t* b = (const __global channels_t*)biases;
  __global channels_t* out = (__global channels_t*)destination + (x + y * imageWidth) * groups;
  for (int g = 0; g < groups; ++g) {
    channels_t sum = b[g];
    for (int dy = minY; dy <= maxY; ++dy) {
      for (int dx = minX; dx <= maxX; ++dx) {
        const int tap = (dy + HALF_HEIGHT) * FILTER_WIDTH + dx + HALF_WIDTH;
        sum += in[((sx + dx) + (sy + dy) * SOURCE_IMAGE_WIDTH) * groups + g] * f[tap * groups + g];
      }
    }
#ifdef INPUTS_4
    out[g] = (float4)(ACTIVATION(sum.x), ACTIVATION(sum.y), ACTIVATION(sum.z), ACTIVATION(sum.w));
#else
    out[g] = ACTIVATION(sum);
#endif
  }
}
