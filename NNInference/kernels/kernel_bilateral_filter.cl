// Edge-preserving (bilateral) smoothing of the first three channels: each
// neighbour's weight falls with its distance (sigma) and with its colour
// difference from the centre (invEdgeThreshold). Further channels are not
// written. One work item per pixel.
__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, int imageHeight, float sigma, float invEdgeThreshold) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  // A zero or negative sigma leaves a one-pixel window (the pixel itself).
  const int halo = clamp((int)fmin(50.0f, 2.0f * sigma), 0, 50);
  const float spatial = halo > 0 ? 0.5f / (sigma * sigma) : 0.0f;
  const float3 centre = vload3(0, sourceData + (x + y * imageWidth) * INPUT_CHANNELS_1);
  float3 sum = (float3)(0.0f);
  float weightSum = 0.0f;
  for (int dy = -halo; dy <= halo; ++dy) {
    const int row = clamp(y + dy, 0, imageHeight - 1) * imageWidth;
    for (int dx = -halo; dx <= halo; ++dx) {
      const int column = clamp(x + dx, 0, imageWidth - 1);
      const float3 sample = vload3(0, sourceData + (row + column) * INPUT_CHANNELS_1);
      const float3 delta = fabs(sample - centre);
      const float d = delta.x + delta.y + delta.z;
      // One exp of the summed exponents: the product of the two weights.
      const float weight = exp(-(float)(dx * dx + dy * dy) * spatial - 0.5f * d * d * invEdgeThreshold);
      sum += weight * sample;
      weightSum += weight;
    }
  }
  vstore3(sum / weightSum, 0, destination + (x + y * imageWidth) * outputChannels);
}
