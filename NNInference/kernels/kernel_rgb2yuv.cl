// RGB to YUV (U and V centred on 0.5) on the first three channels; further
// channels are left as they are. Row length is the launch width; the pixel
// stride is the full channel count of the map, also on four-channel maps.
__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination) {
  const int first = (get_global_id(0) + get_global_id(1) * get_global_size(0)) * INPUT_CHANNELS_1;
  const float r = sourceData[first];
  const float g = sourceData[first + 1];
  const float b = sourceData[first + 2];
  destination[first] = 0.299f * r + 0.587f * g + 0.114f * b;
  destination[first + 1] = -0.147108f * r - 0.28886f * g + 0.435912f * b + 0.5f;
  destination[first + 2] = 0.614777f * r - 0.51499f * g - 0.099978f * b + 0.5f;
}
