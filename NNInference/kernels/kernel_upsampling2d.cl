// Nearest-neighbour doubling: each source pixel becomes a 2 x 2 block.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const __global float* in = data + (x / 2 + (y / 2) * (imageWidth / 2)) * INPUT_CHANNELS_1;
  __global float* out = destination + (x + y * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) out[c] = in[c];
}
