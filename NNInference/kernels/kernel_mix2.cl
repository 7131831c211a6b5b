// Blends a base image (data1) with a correction layer (data2), three channels
// each. The correction is first limited in brightness (limit2), small
// corrections are softened below gate2, and near-black base pixels keep more of
// the original (blackMask). One work item per pixel; may run in place.
__kernel void KERNEL_NAME(__global const float* data1, __global const float* data2, __global float* destination,
                          int inputChannels, int outputChannels, int imageWidth, float mix1, float mix2, float bias,
                          float limit2, float gate2, float blackMask) {
  const int pixel = get_global_id(0) + get_global_id(1) * imageWidth;
  const float3 s = vload3(pixel, data1);
  float3 v = vload3(pixel, data2);

  float m = (v.x + 2.0f * v.y + v.z) * 0.25f;
  if (m > limit2 || m < -limit2) v *= limit2 / fabs(m);

  m = fabs(v.x + 2.0f * v.y + v.z) * 0.25f;
  if (m < gate2) {
    v *= 0.5f;
  } else if (m < 2.0f * gate2) {
    // Ramps the gain from 0.5 at gate2 up to 1 at twice gate2.
    const float n = (m - 2.0f * gate2) * 1.5f + 2.0f * gate2;
    v *= n / m;
  }

  v *= mix2;
  float3 a = s * mix1 + bias;
  if (blackMask > 0.000001f) {
    const float b = (s.x + 2.0f * s.y + s.z) * 0.25f;
    if (b < blackMask) {
      const float t = b / blackMask;
      const float mask = 1.0f - (1.0f - t) * (1.0f - t);
      a = s * (1.0f - mask) + a * mask;
    }
  }
  vstore3(a + v, pixel, destination);
}
