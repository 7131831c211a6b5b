// Separable convolution: a depthwise filter per input channel (zero outside
// the source, centred on the strided source pixel), then a pointwise mix of
// the filtered channels into every output channel.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* weightsDW,
                          __global const float* weightsPW, __global const float* biases, int inputChannels,
                          int outputChannels, int imageWidth) {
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
#else
  typedef float channels_t;
#endif
  const __global channels_t* in = (const __global channels_t*)data;
  const __global channels_t* dw = (const __global channels_t*)weightsDW;
  const __global channels_t* pw = (const __global channels_t*)weightsPW;

  channels_t filtered[INPUT_CHANNELS_T];
  for (int c = 0; c < INPUT_CHANNELS_T; ++c) filtered[c] = 0.0f;
  for (int dy = minY; dy <= maxY; ++dy) {
    for (int dx = minX; dx <= maxX; ++dx) {
      const int tap = (dy + HALF_HEIGHT) * FILTER_WIDTH + dx + HALF_WIDTH;
      const __global channels_t* pixel = in + ((sx + dx) + (sy + dy) * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_T;
      for (int c = 0; c < INPUT_CHANNELS_T; ++c) filtered[c] += pixel[c] * dw[tap * INPUT_CHANNELS_T + c];
    }
  }

  __global float* out = destination + (x + y * imageWidth) * OUTPUT_CHANNELS;
  for (int o = 0; o < OUTPUT_CHANNELS; ++o) {
    channels_t acc = 0.0f;
    for (int c = 0; c < INPUT_CHANNELS_T; ++c) acc += filtered[c] * pw[o * INPUT_CHANNELS_T + c];
#ifdef INPUTS_4
    out[o] = ACTIVATION(acc.x + acc.y + acc.z + acc.w + biases[o]);
#else
    out[o] = ACTIVATION(acc + biases[o]);
#endif
  }
}
