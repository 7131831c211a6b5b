// 1 x 1 convolution: per pixel, every output channel is a weighted sum of the
// input channels of source pixel (x, y) * stride. Weights are [output][input].
//
// Speed: as in kernel_conv2dt, a work item computes its pixel's output
// channels a few at a time (POINTWISE_BLOCK) from long vector loads of the
// pixel and the weight rows, in chunks whose weights stay in cache while the
// whole work group uses them.

#if INPUT_CHANNELS_1 % 16 == 0
#define POINTWISE_V 16
#define POINTWISE_VEC float16
#define POINTWISE_LOAD vload16
#elif INPUT_CHANNELS_1 % 8 == 0 || INPUT_CHANNELS_1 > 8
#define POINTWISE_V 8
#define POINTWISE_VEC float8
#define POINTWISE_LOAD vload8
#else
#define POINTWISE_V 4
#define POINTWISE_VEC float4
#define POINTWISE_LOAD vload4
#endif
#if OUTPUT_CHANNELS % 4 == 0
#define POINTWISE_BLOCK 4
#elif OUTPUT_CHANNELS % 3 == 0
#define POINTWISE_BLOCK 3
#elif OUTPUT_CHANNELS % 2 == 0
#define POINTWISE_BLOCK 2
#else
#define POINTWISE_BLOCK 1
#endif

__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* weights,
                          __global const float* biases, int inputChannels, int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const __global float* in = data + (x * STRIDES + y * STRIDES * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  __global float* out = destination + (x + y * imageWidth) * OUTPUT_CHANNELS;

  // About 32 KB of weights per chunk, in whole blocks.
  const int chunks = (OUTPUT_CHANNELS * INPUT_CHANNELS_1 + 8191) / 8192;
  const int chunk = (OUTPUT_CHANNELS / POINTWISE_BLOCK + chunks - 1) / chunks * POINTWISE_BLOCK;
  for (int first = 0; first < OUTPUT_CHANNELS; first += chunk) {
    const int last = min(first + chunk, OUTPUT_CHANNELS);
    for (int o = first; o < last; o += POINTWISE_BLOCK) {
      const __global float* w = weights + o * INPUT_CHANNELS_1;
      float sums[POINTWISE_BLOCK];
#if INPUT_CHANNELS_1 >= POINTWISE_V
      POINTWISE_VEC vectorSums[POINTWISE_BLOCK];
#endif
#pragma unroll
      for (int i = 0; i < POINTWISE_BLOCK; ++i) {
        sums[i] = 0.0f;
#if INPUT_CHANNELS_1 >= POINTWISE_V
        vectorSums[i] = 0.0f;
#endif
      }
#if INPUT_CHANNELS_1 >= POINTWISE_V
#pragma unroll 4
      for (int v = 0; v < INPUT_CHANNELS_1 / POINTWISE_V; ++v) {
        const POINTWISE_VEC d = POINTWISE_LOAD(v, in);
#pragma unroll
        for (int i = 0; i < POINTWISE_BLOCK; ++i) vectorSums[i] += d * POINTWISE_LOAD(v, w + i * INPUT_CHANNELS_1);
      }
#endif
#pragma unroll
      for (int c = INPUT_CHANNELS_1 / POINTWISE_V * POINTWISE_V; c < INPUT_CHANNELS_1; ++c) {
        const float d = in[c];
#pragma unroll
        for (int i = 0; i < POINTWISE_BLOCK; ++i) sums[i] += d * w[i * INPUT_CHANNELS_1 + c];
      }
#pragma unroll
      for (int i = 0; i < POINTWISE_BLOCK; ++i) {
#if INPUT_CHANNELS_1 >= POINTWISE_V
#if POINTWISE_V == 16
        const float8 s8 = vectorSums[i].lo + vectorSums[i].hi;
        const float4 s4 = s8.lo + s8.hi;
#elif POINTWISE_V == 8
        const float4 s4 = vectorSums[i].lo + vectorSums[i].hi;
#else
        const float4 s4 = vectorSums[i];
#endif
        sums[i] += (s4.x + s4.y) + (s4.z + s4.w);
#endif
        out[o + i] = ACTIVATION(sums[i] + biases[o + i]);
      }
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
}

#undef POINTWISE_V
#undef POINTWISE_VEC
#undef POINTWISE_LOAD
#undef POINTWISE_BLOCK
