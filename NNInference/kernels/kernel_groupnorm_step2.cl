// Group normalisation, per-group statistics from the column sums of step 1.
// A single work item. Built with AVERAGE it writes minus the group mean to
// every channel of the group; built with DEVIATION (sums of squared
// deviations) it writes gamma / sqrt(group variance + 0.01).
__kernel void KERNEL_NAME(__global const float* tempBuffer, __global float* tempBuffer2, __global const float* weights,
                          int groupNum, int imageWidth, int imageHeight) {
  const float pixelCount = (float)imageWidth * (float)imageHeight;
  for (int c = 0; c < INPUT_CHANNELS_1; ++c) {
    float r = 0.0f;
    for (int j = 0; j < imageWidth; ++j) r += tempBuffer[j * INPUT_CHANNELS_1 + c];
#ifdef AVERAGE
    tempBuffer2[c] = -r / pixelCount;
#else
    tempBuffer2[c] = r / pixelCount;
#endif
  }
  // A missing or oversized group count would divide by zero; treat it as one
  // group or one group per channel.
  const int groups = clamp(groupNum, 1, INPUT_CHANNELS_1);
  const int groupSize = INPUT_CHANNELS_1 / groups;
  for (int g = 0; g < groups; ++g) {
    const int start = g * groupSize;
    float a = 0.0f;
    for (int c = start; c < start + groupSize; ++c) a += tempBuffer2[c];
    a /= (float)groupSize;
    for (int c = start; c < start + groupSize; ++c) {
#ifdef AVERAGE
      tempBuffer2[c] = a;
#else
      tempBuffer2[c] = weights[c] / sqrt(a + 0.01f);
#endif
    }
  }
}
