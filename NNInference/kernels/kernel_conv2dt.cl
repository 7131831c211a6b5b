// Convolution with any filter size, stride and dilation. The filter is
// centred on source pixel (x, y) * stride + stride / 2; samples outside the
// source count as zero. Weights are [output][filter row][filter column][input].
//
// Speed: every output pixel is one work item computing all its output
// channels, a few at a time (CONV_BLOCK) so that each loaded input vector
// feeds several accumulators. Away from the borders (and without dilation) a
// filter row covers FILTER_WIDTH * channels consecutive floats both in the
// source and in the weights, so it is read as long vectors (CONV_V floats)
// whatever the channel count. Border pixels and dilated filters go tap by tap.
// Output channels are taken in chunks of about 32 KB of weights with a
// barrier after each, so the whole work group uses a chunk while it is in
// cache (CPU devices run a group's work items one after another between
// barriers).

// Contiguous floats of one filter row, and the vector length that reads it.
#define CONV_ROW (FILTER_WIDTH * INPUT_CHANNELS_1)
#if CONV_ROW % 16 == 0
#define CONV_V 16
#define CONV_VEC float16
#define CONV_LOAD vload16
#elif CONV_ROW % 8 == 0 || CONV_ROW > 8
#define CONV_V 8
#define CONV_VEC float8
#define CONV_LOAD vload8
#else
#define CONV_V 4
#define CONV_VEC float4
#define CONV_LOAD vload4
#endif
// Output channels computed together.
#if OUTPUT_CHANNELS % 4 == 0
#define CONV_BLOCK 4
#elif OUTPUT_CHANNELS % 3 == 0
#define CONV_BLOCK 3
#elif OUTPUT_CHANNELS % 2 == 0
#define CONV_BLOCK 2
#else
#define CONV_BLOCK 1
#endif

__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* weights,
                          __global const float* biases, int inputChannels, int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const int sx = x * STRIDES + STRIDES / 2;
  const int sy = y * STRIDES + STRIDES / 2;
  // Filter offsets, narrowed so that every sample lies inside the source.
  // Even filter sizes have one offset fewer after the centre than before it.
  int minX = -HALF_WIDTH, maxX = FILTER_WIDTH - 1 - HALF_WIDTH;
  int minY = -HALF_HEIGHT, maxY = FILTER_HEIGHT - 1 - HALF_HEIGHT;
  if (sx + minX * DILATION_RATE < 0) minX = -sx / DILATION_RATE;
  if (sx + maxX * DILATION_RATE >= SOURCE_IMAGE_WIDTH) maxX = (SOURCE_IMAGE_WIDTH - sx - 1) / DILATION_RATE;
  if (sy + minY * DILATION_RATE < 0) minY = -sy / DILATION_RATE;
  if (sy + maxY * DILATION_RATE >= SOURCE_IMAGE_HEIGHT) maxY = (SOURCE_IMAGE_HEIGHT - sy - 1) / DILATION_RATE;
  const bool wholeWindow = DILATION_RATE == 1 && minX == -HALF_WIDTH && maxX == FILTER_WIDTH - 1 - HALF_WIDTH &&
                           minY == -HALF_HEIGHT && maxY == FILTER_HEIGHT - 1 - HALF_HEIGHT;
  const int filterSize = FILTER_HEIGHT * CONV_ROW;
  __global float* out = destination + (x + y * imageWidth) * OUTPUT_CHANNELS;

  const int chunks = (OUTPUT_CHANNELS * filterSize + 8191) / 8192;
  const int chunk = (OUTPUT_CHANNELS / CONV_BLOCK + chunks - 1) / chunks * CONV_BLOCK;
  for (int first = 0; first < OUTPUT_CHANNELS; first += chunk) {
    const int last = min(first + chunk, OUTPUT_CHANNELS);
    if (wholeWindow) {
      const __global float* corner =
          data + ((sx - HALF_WIDTH) + (sy - HALF_HEIGHT) * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
      for (int o = first; o < last; o += CONV_BLOCK) {
        const __global float* w = weights + o * filterSize;
        float sums[CONV_BLOCK];
#if CONV_ROW >= CONV_V
        CONV_VEC vectorSums[CONV_BLOCK];
#endif
#pragma unroll
        for (int i = 0; i < CONV_BLOCK; ++i) {
          sums[i] = 0.0f;
#if CONV_ROW >= CONV_V
          vectorSums[i] = 0.0f;
#endif
        }
        for (int row = 0; row < FILTER_HEIGHT; ++row) {
          const __global float* in = corner + row * SOURCE_IMAGE_WIDTH * INPUT_CHANNELS_1;
          const __global float* wRow = w + row * CONV_ROW;
#if CONV_ROW >= CONV_V
#pragma unroll 4
          for (int v = 0; v < CONV_ROW / CONV_V; ++v) {
            const CONV_VEC d = CONV_LOAD(v, in);
#pragma unroll
            for (int i = 0; i < CONV_BLOCK; ++i) vectorSums[i] += d * CONV_LOAD(v, wRow + i * filterSize);
          }
#endif
#pragma unroll
          for (int t = CONV_ROW / CONV_V * CONV_V; t < CONV_ROW; ++t) {
            const float d = in[t];
#pragma unroll
            for (int i = 0; i < CONV_BLOCK; ++i) sums[i] += d * wRow[i * filterSize + t];
          }
        }
#pragma unroll
        for (int i = 0; i < CONV_BLOCK; ++i) {
#if CONV_ROW >= CONV_V
#if CONV_V == 16
          const float8 s8 = vectorSums[i].lo + vectorSums[i].hi;
          const float4 s4 = s8.lo + s8.hi;
#elif CONV_V == 8
          const float4 s4 = vectorSums[i].lo + vectorSums[i].hi;
#else
          const float4 s4 = vectorSums[i];
#endif
          sums[i] += (s4.x + s4.y) + (s4.z + s4.w);
#endif
          out[o + i] = ACTIVATION(sums[i] + biases[o + i]);
        }
      }
    } else {
      // Tap by tap over the narrowed window, four channels at a time when
      // the channel count allows it.
#ifdef INPUTS_4
      typedef float4 channels_t;
#else
      typedef float channels_t;
#endif
      const __global channels_t* source = (const __global channels_t*)data;
      const __global channels_t* filter = (const __global channels_t*)weights;
      for (int o = first; o < last; o += CONV_BLOCK) {
        channels_t sums[CONV_BLOCK];
#pragma unroll
        for (int i = 0; i < CONV_BLOCK; ++i) sums[i] = 0.0f;
        for (int dy = minY; dy <= maxY; ++dy) {
          for (int dx = minX; dx <= maxX; ++dx) {
            const int pixel = (sx + dx * DILATION_RATE) + (sy + dy * DILATION_RATE) * SOURCE_IMAGE_WIDTH;
            const int tap = (dy + HALF_HEIGHT) * FILTER_WIDTH + dx + HALF_WIDTH;
            for (int c = 0; c < INPUT_CHANNELS_T; ++c) {
              const channels_t d = source[pixel * INPUT_CHANNELS_T + c];
#pragma unroll
              for (int i = 0; i < CONV_BLOCK; ++i) {
                sums[i] += d * filter[((o + i) * FILTER_HEIGHT * FILTER_WIDTH + tap) * INPUT_CHANNELS_T + c];
              }
            }
          }
        }
#pragma unroll
        for (int i = 0; i < CONV_BLOCK; ++i) {
#ifdef INPUTS_4
          out[o + i] = ACTIVATION((sums[i].x + sums[i].y) + (sums[i].z + sums[i].w) + biases[o + i]);
#else
          out[o + i] = ACTIVATION(sums[i] + biases[o + i]);
#endif
        }
      }
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
}

#undef CONV_ROW
#undef CONV_V
#undef CONV_VEC
#undef CONV_LOAD
#undef CONV_BLOCK
