// Leaky rectifier, slope 0.1 below zero. One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int first = (get_global_id(0) + get_global_id(1) * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    const float v = data1[first + c];
    destination[first + c] = v >= 0.0f ? v : v * 0.1f;
  }
}
