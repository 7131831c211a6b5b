// Product of two maps. The second map may have fewer channels;
// they repeat across the first map's channels, so a one-channel mask scales
// every channel. One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global const float* data2, __global float* destination,
                          int inputChannels, int outputChannels, int imageWidth) {
  const int pixel = get_global_id(0) + get_global_id(1) * imageWidth;
  const int first = pixel * outputChannels;
  const int first2 = pixel * INPUT_CHANNELS_2;
  for (int c = 0; c < outputChannels; ++c) {
    destination[first + c] = data1[first + c] * data2[first2 + c % INPUT_CHANNELS_2];
  }
}
