// YUV (U and V centred on 0.5) back to RGB on the first three channels;
// further channels are left as they are. Row length is the launch width.
__kernel void KERNEL_NAME(__global const float* sourceData, __global float* destination) {
  const int first = (get_global_id(0) + get_global_id(1) * get_global_size(0)) * INPUT_CHANNELS_1;
  const float y = sourceData[first];
  const float u = sourceData[first + 1] - 0.5f;
  const float v = sourceData[first + 2] - 0.5f;
  destination[first] = y + 1.13983f * v;
  destination[first + 1] = y - 0.39465f * u - 0.58060f * v;
  destination[first + 2] = y + 2.03211f * u;
}
