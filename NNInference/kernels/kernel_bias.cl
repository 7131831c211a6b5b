// Adds one bias per channel. One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* biases,
                          int inputChannels, int outputChannels, int imageWidth) {
  const int first = (get_global_id(0) + get_global_id(1) * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    destination[first + c] = data[first + c] + biases[c];
  }
}
