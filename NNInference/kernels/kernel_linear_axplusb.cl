// a * x + b per channel. One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float a, float b) {
  const int first = (get_global_id(0) + get_global_id(1) * imageWidth) * inputChannels;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
    destination[first + c] = a * data1[first + c] + b;
  }
}
