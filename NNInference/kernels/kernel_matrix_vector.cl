// Group normalisation, steps 2 and 3: adds (PLUS), subtracts (MINUS) or
// multiplies by (MULTIPLY) one value per channel. One work item per pixel.
// The row length comes from the launch: the scalar slot carries the map height
// in the group-normalisation sequence.
__kernel void KERNEL_NAME(__global const float* data, __global float* destination, __global const float* biases,
                          int imageWidth) {
  const int first = (get_global_id(0) + get_global_id(1) * get_global_size(0)) * INPUT_CHANNELS_1;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
#if defined(MULTIPLY)
    destination[first + c] = data[first + c] * biases[c];
#elif defined(MINUS)
    destination[first + c] = data[first + c] - biases[c];
#else
    destination[first + c] = data[first + c] + biases[c];
#endif
  }
}
