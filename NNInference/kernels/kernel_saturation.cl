// Scales the colour of the first three channels away from (or towards) their
// grey value; further channels are left as they are. One work item per pixel;
// may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global float* destination, int inputChannels,
                          int outputChannels, int imageWidth, float saturation) {
  const int first = (get_global_id(0) + get_global_id(1) * imageWidth) * outputChannels;
  const float3 rgb = (float3)(data1[first], data1[first + 1], data1[first + 2]);
  const float grey = (rgb.x + rgb.y + rgb.z) * 0.3333333333333333333f;
  const float3 result = (rgb - grey) * saturation + grey;
  destination[first] = result.x;
  destination[first + 1] = result.y;
  destination[first + 2] = result.z;
}
