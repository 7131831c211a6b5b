// Channels of the first map followed by the channels of the second.
// One work item per pixel.
__kernel void KERNEL_NAME(__global const float* data1, __global const float* data2, __global float* destination,
                          int inputChannels, int outputChannels, int imageWidth) {
  const int pixel = get_global_id(0) + get_global_id(1) * imageWidth;
  __global float* out = destination + pixel * outputChannels;
  const __global float* in1 = data1 + pixel * INPUT_CHANNELS_1;
  const __global float* in2 = data2 + pixel * INPUT_CHANNELS_2;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) out[c] = in1[c];
  for (int c = 0; c < INPUT_CHANNELS_2; ++c) out[INPUT_CHANNELS_1 + c] = in2[c];
}
