// Copies outputChannels consecutive channels, from startChannel on, out of a
// wider map. One work item per pixel.
__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, int startChannel) {
  const int pixel = get_global_id(0) + get_global_id(1) * imageWidth;
  const __global float* in = sourceData + pixel * inputChannels + startChannel;
  __global float* out = destination + pixel * outputChannels;
  for (int c = 0; c < outputChannels; ++c) out[c] = in[c];
}
