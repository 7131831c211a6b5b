// The engine's OpenCL kernel templates.
//
// One OpenCL C text per operation. Capitalised words (KERNEL_NAME,
// INPUT_CHANNELS_1, SOURCE_IMAGE_WIDTH, ACTIVATION, ...) are replaced with a
// layer's numbers before the program is built, so sizes are compile-time
// constants on the device. kernel_activations holds the activation functions
// and "#define TRUE 1"; it starts every program.
#pragma once

extern const char* const kernel_activations;

// Element-wise
extern const char* const kernel_zero;
extern const char* const kernel_invert;
extern const char* const kernel_activation_elu;
extern const char* const kernel_activation_relu;
extern const char* const kernel_activation_leakyrelu1;
extern const char* const kernel_activation_leakyrelu3;
extern const char* const kernel_activation_sigmoid;
extern const char* const kernel_add;
extern const char* const kernel_subtract;
extern const char* const kernel_mult;
extern const char* const kernel_concatenate;
extern const char* const kernel_split;
extern const char* const kernel_linear_axplusb;
extern const char* const kernel_saturation;
extern const char* const kernel_rgb2yuv;
extern const char* const kernel_yuv2rgb;
extern const char* const kernel_mix2;
extern const char* const kernel_bias;

// Convolutions and dense
extern const char* const kernel_conv2dt;
extern const char* const kernel_point_wise_conv;
extern const char* const kernel_depthwiseconv;
extern const char* const kernel_separableconv;
extern const char* const kernel_dense;

// Pooling and resizing
extern const char* const kernel_max_pooling;
extern const char* const kernel_average_pooling;
extern const char* const kernel_average_pooling_strides1;
extern const char* const kernel_average_pooling_3x3strides1;
extern const char* const kernel_upsampling2d;
extern const char* const kernel_upsamplingbilinear2d;
extern const char* const kernel_global_max_pooling;
extern const char* const kernel_global_average_pooling2d;

// Group normalisation steps
extern const char* const kernel_groupnorm;
extern const char* const kernel_matrix_vector;
extern const char* const kernel_groupnorm_step2;

// Blur and filters
extern const char* const kernel_iir_blur_horizontal;
extern const char* const kernel_iir_blur_vertical;
extern const char* const kernel_bilateral_filter;
extern const char* const kernel_median_filter;
extern const char* const kernel_median_luma_filter;
