// Fully connected layer over the first pixel's channels of the input (a 1 x 1
// map in practice). One work item per output channel.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* weights,
                          __global const float* biases, int inputChannels, int outputChannels, int imageWidth) {
  const int o = get_global_id(0);
  float sum = 0.0f;
  for (int i = 0; i < INPUT_CHANNELS_1; ++i) sum += data[i] * weights[i * OUTPUT_CHANNELS + o];
  destination[o] = ACTIVATION(sum + biases[o]);
}
