// Sum of two maps of the same shape. One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global const float* data2, __global float* destination,
                          int inputChannels, int outputChannels, int imageWidth) {
  const int first = (get_global_id(0) + get_global_id(1) * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    destination[first + c] = data1[first + c] + data2[first + c];
  }
}
