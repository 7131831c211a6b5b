// Activation functions shared by every layer of a program; this text starts
// each program, so the layer templates may call them by name (ACTIVATION).
#define TRUE 1

float activationLinear(float x) { return x; }
float activationRelu(float x) { return x >= 0.0f ? x : 0.0f; }
float activationElu(float x) { return x >= 0.0f ? x : exp(x) - 1.0f; }
float activationLeakyRelu1(float x) { return x >= 0.0f ? x : x * 0.1f; }
float activationLeakyRelu3(float x) { return x >= 0.0f ? x : x * 0.3f; }
float activationSigmoid(float x) { return 1.0f / (1.0f + exp(-x)); }
