// The median filter (see kernel_median_filter) on the luma channel only, for
// maps in YUV: channel 0 becomes the median, channels 1 and 2 are copied.
// One work item per row; the launch width is the image height.
__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float radiusf, float threshold) {
  const int binCount = MEDIANCOEF;
  const float top = (float)(binCount - 1);
  const int y = get_global_id(0);
  const int height = get_global_size(0);
  const int r = max((int)radiusf, 0);
  const float admitted = fmax(threshold, 0.0f);
  const int stride = INPUT_CHANNELS_1;  // full channel count, also on four-channel maps
  int bins[MEDIANCOEF];
  int blocks[(MEDIANCOEF + 15) / 16];

  const __global float* channel = sourceData;  // luma
  for (int b = 0; b < binCount; ++b) bins[b] = 0;
  for (int b = 0; b < (binCount + 15) / 16; ++b) blocks[b] = 0;

  // The window around column 0; columns left of the image repeat column 0.
  for (int dy = -r; dy <= r; ++dy) {
    const int row = clamp(y + dy, 0, height - 1) * imageWidth;
    for (int dx = -r; dx <= r; ++dx) {
      const int column = clamp(dx, 0, imageWidth - 1);
      const int q = (int)clamp(channel[(row + column) * stride] * top, 0.0f, top);
      bins[q]++;
      blocks[q >> 4]++;
    }
  }

  for (int x = 0; x < imageWidth; ++x) {
    const int q0 = (int)clamp(channel[(x + y * imageWidth) * stride] * top, 0.0f, top);
    const int low = clamp((int)((float)q0 - admitted), 0, binCount - 1);
    const int high = clamp((int)((float)q0 + admitted), 0, binCount - 1);
    const int lowBlock = low >> 4;
    const int highBlock = high >> 4;

    // Values inside the admitted range.
    int size = 0;
    if (lowBlock == highBlock) {
      for (int b = low; b <= high; ++b) size += bins[b];
    } else {
      for (int b = low; b < (lowBlock + 1) * 16; ++b) size += bins[b];
      for (int k = lowBlock + 1; k < highBlock; ++k) size += blocks[k];
      for (int b = highBlock * 16; b <= high; ++b) size += bins[b];
    }

    // First bin of the range where the running count reaches half of it.
    const int target = size / 2;
    int running = 0;
    int median = high;
    int b = low;
    const int firstEnd = lowBlock == highBlock ? high : (lowBlock + 1) * 16 - 1;
    for (; b <= firstEnd; ++b) {
      running += bins[b];
      if (running >= target) break;
    }
    if (b <= firstEnd) {
      median = b;
    } else {
      int k = lowBlock + 1;
      while (k < highBlock && running + blocks[k] < target) running += blocks[k++];
      // Inside block k (a whole one, or the last partial block).
      for (b = k * 16; b <= high; ++b) {
        running += bins[b];
        if (running >= target) break;
      }
      median = min(b, high);
    }
    const int inPixel = (x + y * imageWidth) * stride;
    const int outPixel = (x + y * imageWidth) * outputChannels;
    destination[outPixel] = (float)median / top;
    destination[outPixel + 1] = sourceData[inPixel + 1];
    destination[outPixel + 2] = sourceData[inPixel + 2];

    // Slide the window one column to the right.
    const int added = min(x + r + 1, imageWidth - 1);
    const int removed = max(x - r, 0);
    for (int dy = -r; dy <= r; ++dy) {
      const int row = clamp(y + dy, 0, height - 1) * imageWidth;
      const int qa = (int)clamp(channel[(row + added) * stride] * top, 0.0f, top);
      const int qr = (int)clamp(channel[(row + removed) * stride] * top, 0.0f, top);
      bins[qa]++;
      blocks[qa >> 4]++;
      bins[qr]--;
      blocks[qr >> 4]--;
    }
  }
}
