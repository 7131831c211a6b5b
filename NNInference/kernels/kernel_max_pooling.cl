// 2 x 2 maximum with stride 2. Rows of the source are read with the source's
// own width, so an odd last column or row is simply dropped.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth) {
  const int x = get_global_id(0);
  const int y = get_global_id(1);
  const __global float* top = data + (2 * x + 2 * y * SOURCE_IMAGE_WIDTH) * INPUT_CHANNELS_1;
  const __global float* bottom = top + SOURCE_IMAGE_WIDTH * INPUT_CHANNELS_1;
  __global float* out = destination + (x + y * imageWidth) * outputChannels;
  for (int c = 0; c < outputChannels; ++c) {
    out[c] = fmax(fmax(top[c], top[INPUT_CHANNELS_1 + c]), fmax(bottom[c], bottom[INPUT_CHANNELS_1 + c]));
  }
}
