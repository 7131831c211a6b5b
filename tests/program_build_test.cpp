// Kernel templates per layer type, specialisation with layer numbers, the
// program build and the compiled-program cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "NNInference/NNErrorLog.h"
#include "NNInference/NNInference.h"
#include "NNInference/NNKernelLibrary.h"
#include "NNInference/NNModel.h"
#include "NNInference/NNProgramCache.h"
#include "services/platform_paths.h"
#include "tests/support/opencl_device_test.h"
#include "tools/model_writer/ModelWriter.h"

namespace {

using namespace model_writer;
namespace fs = std::filesystem;

// Counts non-overlapping matches, because each search resumes after the whole previous match:
// "aaaa" holds "aa" twice, not three times.
size_t occurrences(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++count;
  return count;
}

// Reads the whole file in binary mode, so byte counts match what was written. A file that cannot
// be opened gives an empty string.
std::string fileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Each test gets an OpenCL device, a temporary folder of its own that TMPDIR points to while the
// test runs, and a fresh inference session created inside that folder's environment.
class ProgramBuildTest : public OpenCLDeviceTest {
 protected:
  void SetUp() override {
    OpenCLDeviceTest::SetUp();
    // A skipped test returns here with folder_ still empty, which TearDown uses to know that
    // TMPDIR was never changed.
    if (IsSkipped()) return;
    // A temporary folder of this test's own: cache files of other tests and
    // earlier runs must not answer for this one.
    const char* previous = std::getenv("TMPDIR");
    // Kept so TearDown can put TMPDIR back; an unset variable is remembered as an empty string.
    previousTmpDir_ = previous ? previous : "";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name comes from the test name, so two tests never share cache files.
    folder_ = tempFolderPath() / (std::string("program_build_") + test->name());
    // Clears what an earlier run of the same test left, so the counts from cacheFiles start at
    // zero.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    // The cache tests expect program cache files to appear in folder_, so this comes before the
    // session is created and before any build.
    setenv("TMPDIR", folder_.c_str(), 1);
    session_ = std::make_unique<NNInference>(device_->context, device_->device);
  }
  void TearDown() override {
    // The session is released while TMPDIR still points at the test folder.
    session_.reset();
    if (!folder_.empty()) setenv("TMPDIR", previousTmpDir_.c_str(), 1);
  }

  // Every call loads into the same session member, so a reference from an earlier load names the
  // newly loaded model. A failed load is reported but the model is still returned.
  NNModel& load(const ModelFile& file) {
    const std::vector<uint8_t> bytes = writeModel(file);
    EXPECT_TRUE(session_->loadModelFromMemory(bytes.data(), bytes.size())) << oclErrorLog;
    return session_->model;
  }

  // What planning would set before the build: every layer reads a
  // width x height map, and layers whose file gives no channel count take
  // `channels`.
  void setSizes(NNModel& model, int width, int height, int channels) {
    // Source and output sizes are set equal. Input channels are filled before output channels, so
    // an output count of zero copies the input count just set: with `channels` 3, a layer with
    // neither count gets 3 and 3.
    for (const std::unique_ptr<NNLayer>& layer : model.layers) {
      layer->sourceWidth = layer->outputWidth = width;
      layer->sourceHeight = layer->outputHeight = height;
      if (layer->inputChannels == 0) layer->inputChannels = channels;
      if (layer->outputChannels == 0) layer->outputChannels = layer->inputChannels;
    }
  }

  // Returns false on any failure, with the cause appended to oclErrorLog.
  bool compile(NNModel& model) { return model.compileKernels(device_->context, device_->device); }

  // The cache files in this test's temporary folder.
  std::vector<fs::path> cacheFiles() const {
    std::vector<fs::path> files;
    // Directory order is unspecified, so callers compare counts or single-entry lists only.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) files.push_back(entry.path());
    return files;
  }

  // Reads each kernel's function name into a zeroed 64-byte buffer. The names in these tests, such
  // as "kernel7_0", fit easily.
  static std::vector<std::string> kernelNames(const NNLayer& layer) {
    std::vector<std::string> names;
    for (cl_kernel kernel : layer.kernels) {
      char name[64] = {};
      clGetKernelInfo(kernel, CL_KERNEL_FUNCTION_NAME, sizeof(name), name, nullptr);
      names.emplace_back(name);
    }
    return names;
  }

  std::unique_ptr<NNInference> session_;
  fs::path folder_;
  std::string previousTmpDir_;
};

// Marks only the last layer as output: three layers give outputLayers {2}. Every call here passes
// at least one layer.
ModelFile modelOf(std::vector<LayerRecord> layers) {
  ModelFile file;
  file.layers = std::move(layers);
  file.outputLayers = {static_cast<int32_t>(file.layers.size()) - 1};
  return file;
}

// ---- Template assignment ------------------------------------------------------------

TEST_F(ProgramBuildTest, EveryTypeGetsItsTemplatesNamesAndLaunchShape) {
  // One template in a layer's expected source. A template used twice, as group norm does, differs
  // only by the word defined around it.
  struct Part {
    const char* text;
    const char* defined;  // word defined around the template, or null
  };
  // The expected build shape of one layer type: its templates in order, launch dimensions, local
  // work size in x, and whether it writes over its input.
  struct Case {
    LayerRecord record;
    std::vector<Part> parts;
    kernelDimensionsEnum dimensions;
    int localX;
    bool inPlace;
  };
  // Each case reads from layer 0. The conv cases show that a 1x1 filter selects the point-wise
  // template while 1x3 stays on the general one. Average pooling with strides 1 picks a 3x3 or a
  // generic strides-1 template by pool size.
  const std::vector<Case> cases = {
      {makeZero(3), {{kernel_zero, nullptr}}, kernelDimsPixels, 8, false},
      {makeGroupNorm(0, 4, 2),
       {{kernel_groupnorm, "SUM"}, {kernel_matrix_vector, "PLUS"}, {kernel_groupnorm, "SQUARE"},
        {kernel_matrix_vector, "MULTIPLY"}, {kernel_groupnorm_step2, "AVERAGE"},
        {kernel_groupnorm_step2, "DEVIATION"}},
       kernelDimsPixels, 8, true},
      {makeDense(0, 3, 2), {{kernel_dense, nullptr}}, kernelDimsOutputChannels, 16, false},
      {makeConv2D(0, 3, 2, 3, 3), {{kernel_conv2dt, nullptr}}, kernelDimsPixels, 32, false},
      {makeConv2D(0, 3, 2, 1, 1), {{kernel_point_wise_conv, nullptr}}, kernelDimsPixels, 32, false},
      {makeConv2D(0, 3, 2, 1, 3), {{kernel_conv2dt, nullptr}}, kernelDimsPixels, 32, false},
      {makeDepthwise(0, 3, 3, 3), {{kernel_depthwiseconv, nullptr}}, kernelDimsPixels, 16, false},
      {makeSeparable(0, 3, 2, 3, 3), {{kernel_separableconv, nullptr}}, kernelDimsPixels, 32, false},
      {makePooling("maxp", 0, 2, 2), {{kernel_max_pooling, nullptr}}, kernelDimsPixels, 16, false},
      {makePooling("avg2", 0, 2, 2), {{kernel_average_pooling, nullptr}}, kernelDimsPixels, 16, false},
      {makePooling("avg2", 0, 1, 3), {{kernel_average_pooling_3x3strides1, nullptr}}, kernelDimsPixels, 16, false},
      {makePooling("avg2", 0, 1, 2), {{kernel_average_pooling_strides1, nullptr}}, kernelDimsPixels, 16, false},
      {makeSimple("ups2", 0), {{kernel_upsampling2d, nullptr}}, kernelDimsPixels, 16, false},
      {makeSimple("upsb", 0), {{kernel_upsamplingbilinear2d, nullptr}}, kernelDimsPixels, 16, false},
      {makeSimple("gavg", 0), {{kernel_global_average_pooling2d, nullptr}}, kernelDimsOutputChannels, 32, false},
      {makeSimple("gmax", 0), {{kernel_global_max_pooling, nullptr}}, kernelDimsOutputChannels, 32, false},
      {makeSimple("conc", 0, 0), {{kernel_concatenate, nullptr}}, kernelDimsPixels, 8, false},
      {makeSimple("add ", 0, 0), {{kernel_add, nullptr}}, kernelDimsPixels, 8, true},
      {makeSimple("subt", 0, 0), {{kernel_subtract, nullptr}}, kernelDimsPixels, 8, true},
      {makeSimple("mult", 0, 0), {{kernel_mult, nullptr}}, kernelDimsPixels, 8, true},
      {makeSimple("inve", 0), {{kernel_invert, nullptr}}, kernelDimsPixels, 8, true},
      {makeSimple("elu ", 0), {{kernel_activation_elu, nullptr}}, kernelDimsPixels, 16, true},
      {makeSimple("relu", 0), {{kernel_activation_relu, nullptr}}, kernelDimsPixels, 16, true},
      {makeSimple("lre1", 0), {{kernel_activation_leakyrelu1, nullptr}}, kernelDimsPixels, 16, true},
      {makeSimple("lre3", 0), {{kernel_activation_leakyrelu3, nullptr}}, kernelDimsPixels, 16, true},
      {makeSimple("mre1", 0), {{kernel_activation_sigmoid, nullptr}}, kernelDimsPixels, 16, true},
      {makeWithParams("Mix2", 0, {1, 1, 0, 1, 0, 0}, 0), {{kernel_mix2, nullptr}}, kernelDimsPixels, 8, true},
      {makeWithParams("Satu", 0, {1}), {{kernel_saturation, nullptr}}, kernelDimsPixels, 32, true},
      {makeWithParams("Bila", 0, {2, 1}), {{kernel_bilateral_filter, nullptr}}, kernelDimsPixels, 16, false},
      {makeWithParams("IIRB", 0, {2, 1}),
       {{kernel_iir_blur_horizontal, nullptr}, {kernel_iir_blur_vertical, nullptr}},
       kernelDimsPixels, 32, true},
      {makeWithParams("IIRH", 0, {2, 1}), {{kernel_iir_blur_horizontal, nullptr}}, kernelDimsRows, 32, true},
      {makeWithParams("IIRV", 0, {2, 1}), {{kernel_iir_blur_vertical, nullptr}}, kernelDimsColumns, 32, true},
      {makeWithParams("SBlu", 0, {2, 1}),
       {{kernel_iir_blur_horizontal, nullptr}, {kernel_iir_blur_vertical, nullptr}, {kernel_bilateral_filter, nullptr},
        {kernel_median_filter, nullptr}, {kernel_rgb2yuv, nullptr}, {kernel_median_luma_filter, nullptr},
        {kernel_yuv2rgb, nullptr}},
       kernelDimsPixels, 32, false},
      {makeWithParams("ideM", 0, {2, 1}), {{kernel_median_filter, nullptr}}, kernelDimsPixels, 32, false},
      {makeSimple("AX+B", 0), {{kernel_linear_axplusb, nullptr}}, kernelDimsPixels, 32, true},
      {makeSplit(0, 0, 2), {{kernel_split, nullptr}}, kernelDimsPixels, 32, false},
  };
  // Case i becomes layer i + 1 behind the one input layer, so its kernels are named after i + 1.
  ModelFile file = modelOf({makeInput(3)});
  for (const Case& c : cases) file.layers.push_back(c.record);
  NNModel& model = load(file);
  ASSERT_EQ(model.layers.size(), cases.size() + 1);
  EXPECT_EQ(oclErrorLog, "");

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const NNLayer& layer = *model.layers[i + 1];
    SCOPED_TRACE(c.record.type + " at " + std::to_string(i + 1));
    std::string expected;
    // Rebuilds the source the loader should produce. Each template is followed by a newline, and a
    // defined word is wrapped in #define WORD 1 and #undef WORD. A single-template layer at index
    // 3 uses "kernel3". Group norm at index 2 uses "kernel2_0" to "kernel2_5".
    for (size_t p = 0; p < c.parts.size(); ++p) {
      std::string text = c.parts[p].text;
      if (c.parts[p].defined) {
        const std::string word = c.parts[p].defined;
        text = "#define " + word + " 1\n" + text + "\n#undef " + word + "\n";
      }
      std::string name = "kernel" + std::to_string(i + 1);
      if (c.parts.size() > 1) name += "_" + std::to_string(p);
      replaceAll(text, "KERNEL_NAME", name);
      expected += text + "\n";
    }
    EXPECT_EQ(layer.source, expected);
    EXPECT_EQ(layer.kernelDimensions, c.dimensions);
    EXPECT_EQ(layer.localWorkSize[0], c.localX);
    // Every type in this table launches with a local size of 1 in y.
    EXPECT_EQ(layer.localWorkSize[1], 1);
    EXPECT_EQ(layer.inPlace, c.inPlace);
    EXPECT_EQ(layer.kernelCount, static_cast<int32_t>(c.parts.size()));
  }
  // Layer 0 is the input.
  EXPECT_TRUE(model.layers[0]->source.empty());  // "inpu" has no kernel
}

// No template exists for strides 3, yet loading still keeps both layers. The gap only stops the
// build.
TEST_F(ProgramBuildTest, AveragePoolingWithStrides3HasNoKernelAndFailsTheBuild) {
  NNModel& model = load(modelOf({makeInput(3), makePooling("avg2", 0, 3, 2)}));
  EXPECT_EQ(model.layers.size(), 2u);
  // The load-time message ends in two newlines; the build-time message below ends in one.
  EXPECT_EQ(oclErrorLog, "kernel not found avg2\n\n");
  // Cleared so only the build's own message is compared.
  oclErrorLog.clear();
  setSizes(model, 12, 12, 3);
  EXPECT_FALSE(compile(model));
  EXPECT_EQ(oclErrorLog, "No kernel source for layer avg2\n");
}

// ---- Specialisation ---------------------------------------------------------------------

TEST_F(ProgramBuildTest, SpecialisingReplacesEveryWordInAWorkingCopy) {
  // 6 input channels, 5 output channels, a 3x7 filter and the lre3 activation.
  NNModel& model = load(modelOf({makeInput(3), makeConv2D(0, 6, 5, 3, 7, "lre3")}));
  NNLayer& layer = *model.layers[1];
  const std::string words =
      "INPUT_CHANNELS_T INPUTS_4 INPUT_CHANNELS_1 INPUT_CHANNELS_2 OUTPUT_CHANNELS SOURCE_IMAGE_WIDTH "
      "SOURCE_IMAGE_HEIGHT STRIDES DILATION_RATE FILTER_WIDTH FILTER_HEIGHT HALF_WIDTH HALF_HEIGHT ACTIVATION "
      "MEDIANCOEF // ACTIVATION in a comment";
  // Replacing the template with the bare word list shows each substitution alone, including one
  // inside a comment, since replacement is plain text.
  layer.source = words;
  layer.inputChannels2 = 2;
  layer.sourceWidth = 640;
  layer.sourceHeight = 480;
  layer.strides = 2;
  layer.dilationRate = 3;
  // Traced: 6 is not a multiple of 4, so INPUTS_4 stays and INPUT_CHANNELS_T becomes 6. HALF_WIDTH
  // is 3/2 = 1 and HALF_HEIGHT is 7/2 = 3. MEDIANCOEF still holds 256.
  ASSERT_TRUE(layer.applyMacros());
  EXPECT_EQ(layer.specialisedSource,
            "6 INPUTS_4 6 2 5 640 480 2 3 3 7 1 3 activationLeakyRelu3 256 // activationLeakyRelu3 in a comment");
  // Specialising writes to specialisedSource only, so a later plan can start again from the
  // original words.
  EXPECT_EQ(layer.source, words);

  layer.inputChannels = 8;  // a later plan with other numbers
  layer.medianCoef = 64;
  // With 8 channels, a multiple of 4, INPUTS_4 becomes TRUE and INPUT_CHANNELS_T becomes 8/4 = 2.
  ASSERT_TRUE(layer.applyMacros());
  EXPECT_EQ(layer.specialisedSource.substr(0, 15), "2 TRUE 8 2 5 64");
  EXPECT_NE(layer.specialisedSource.find(" 64 //"), std::string::npos);
}

TEST_F(ProgramBuildTest, ActivationTagsNameTheirFunctions) {
  // The last tag has no activation function. The test expects both the "tanh" name and the error
  // text for it.
  const std::pair<const char*, const char*> cases[] = {
      {"line", "activationLinear"},        {"relu", "activationRelu"},         {"elu ", "activationElu"},
      {"lre1", "activationLeakyRelu1"},    {"lre3", "activationLeakyRelu3"},   {"sigm", "activationSigmoid"},
      {"tanh", "tanh"},
  };
  ModelFile file = modelOf({makeInput(3)});
  // Each tag sits on a 1x1 convolution.
  for (const auto& [tag, name] : cases) file.layers.push_back(makeConv2D(0, 3, 2, 1, 1, tag));
  NNModel& model = load(file);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Cleared per layer so only that layer's lookup is judged.
    oclErrorLog.clear();
    EXPECT_EQ(model.layers[i + 1]->getActivationFunctionName(), cases[i].second);
    EXPECT_EQ(oclErrorLog, i + 1 < std::size(cases) ? "" : "No activation functions found!\n\n");
  }
}

// 32 input channels take the four-wide path, and 3 channels take the scalar one.
TEST_F(ProgramBuildTest, ConvolutionInputChannelsSelectTheVectorPath) {
  NNModel& model = load(modelOf({makeInput(3), makeConv2D(0, 32, 4, 3, 3), makeConv2D(0, 3, 4, 3, 3)}));
  NNLayer& wide = *model.layers[1];
  NNLayer& narrow = *model.layers[2];
  // Guards against the template losing these words, which would let the checks below pass without
  // testing anything.
  ASSERT_NE(occurrences(kernel_conv2dt, "INPUTS_4"), 0u);
  ASSERT_NE(occurrences(kernel_conv2dt, "INPUT_CHANNELS_T"), 0u);
  setSizes(model, 16, 16, 3);
  ASSERT_TRUE(wide.applyMacros());
  ASSERT_TRUE(narrow.applyMacros());

  EXPECT_EQ(occurrences(wide.specialisedSource, "INPUTS_4"), 0u);
  EXPECT_EQ(occurrences(wide.specialisedSource, "INPUT_CHANNELS_T"), 0u);
  // Every INPUTS_4 became TRUE, added to the TRUEs the template already had.
  EXPECT_EQ(occurrences(wide.specialisedSource, "TRUE"),
            occurrences(kernel_conv2dt, "INPUTS_4") + occurrences(kernel_conv2dt, "TRUE"));
  // 32 channels read four at a time give 32/4 = 8 steps.
  EXPECT_NE(wide.specialisedSource.find("c < 8;"), std::string::npos);

  EXPECT_EQ(occurrences(narrow.specialisedSource, "INPUTS_4"), occurrences(kernel_conv2dt, "INPUTS_4"));
  EXPECT_EQ(occurrences(narrow.specialisedSource, "INPUT_CHANNELS_T"), 0u);
  EXPECT_NE(narrow.specialisedSource.find("c < 3;"), std::string::npos);

  EXPECT_TRUE(compile(model)) << oclErrorLog;  // both paths compile
}

// ---- Kernels ------------------------------------------------------------------------------

TEST_F(ProgramBuildTest, KernelsAreNamedAfterTheLayerIndex) {
  // Six relu layers push the case to index 7. The names must follow the layer index, not the
  // position among multi-kernel layers.
  struct Case {
    LayerRecord record;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {makeGroupNorm(6, 8, 2), {"kernel7_0", "kernel7_1", "kernel7_2", "kernel7_3", "kernel7_4", "kernel7_5"}},
      {makeWithParams("IIRH", 6, {2, 1}), {"kernel7"}},
      {makeWithParams("IIRB", 6, {2, 1}), {"kernel7_0", "kernel7_1"}},
  };
  // Width enters the program text, so each case builds a different program rather than reusing the
  // previous case's cache file.
  int width = 24;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.type);
    ModelFile file = modelOf({makeInput(8)});
    for (int i = 1; i < 7; ++i) file.layers.push_back(makeSimple("relu", i - 1));
    file.layers.push_back(c.record);
    NNModel& model = load(file);
    setSizes(model, width++, 16, 8);
    ASSERT_TRUE(compile(model)) << oclErrorLog;
    EXPECT_EQ(kernelNames(*model.layers[7]), c.names);
    // A single-kernel layer has no "_n" suffix.
    EXPECT_EQ(kernelNames(*model.layers[6]), std::vector<std::string>{"kernel6"});
    EXPECT_TRUE(model.layers[0]->kernels.empty());
  }
}

TEST_F(ProgramBuildTest, BuildFailuresReportTheirCause) {
  struct Case {
    const char* name;
    std::function<void(NNModel&)> spoil;
    std::string report;  // start of the error text
  };
  // The last two cases fail inside OpenCL itself. Renaming "kernel2" leaves text that compiles,
  // but kernel creation asks for the original name.
  const Case cases[] = {
      {"fewer layers than counted", [](NNModel& m) { m.layerCount = 4; },
       "CompileKernels Error: Not all layers loaded: 3 of 4\n"},
      {"no layers", [](NNModel& m) {
         m.layers.clear();
         m.layerCount = -1;
       }, "NNInference: No layers found!\n"},
      {"layer without kernel text", [](NNModel& m) { m.layers[2]->source.clear(); },
       "No kernel source for layer relu\n"},
      {"unknown activation", [](NNModel& m) { m.layers[1]->activation = nnTag("zzzz"); },
       "No activation functions found!\n"},
      {"text that does not compile", [](NNModel& m) { m.layers[2]->source += "this is not OpenCL C"; },
       "!!! Error # -11 (CL_BUILD_PROGRAM_FAILURE)"},
      {"kernel named otherwise", [](NNModel& m) { replaceAll(m.layers[2]->source, "kernel2", "other2"); },
       "!!! Error # -46 (CL_INVALID_KERNEL_NAME)"},
  };
  // Each case gets its own width, so no two cases share a program text.
  int width = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model per case, since every spoil changes the loaded one.
    NNModel& model = load(modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3), makeSimple("relu", 1)}));
    setSizes(model, width++, 8, 3);
    c.spoil(model);
    // Cleared after spoiling, so only the build's messages are compared.
    oclErrorLog.clear();
    EXPECT_FALSE(compile(model));
    // Only the start is compared, because later lines follow the cause.
    EXPECT_EQ(oclErrorLog.substr(0, c.report.size()), c.report) << oclErrorLog;
  }
  // Which step gave up is the last line.
  EXPECT_NE(oclErrorLog.find("Error creating kernel\n"), std::string::npos);
}

TEST_F(ProgramBuildTest, FailedCompilationEndsWithTheBuildLogAndCreatingProgram) {
  NNModel& model = load(modelOf({makeInput(3), makeSimple("relu", 0)}));
  setSizes(model, 9, 9, 3);
  model.layers[1]->source += "\nthis is not OpenCL C\n";
  // Only the header of the build log reaches stdout; the compiler's text lands in oclErrorLog.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(compile(model));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "--- Build log ---\n ");
  const std::string ending = "Error creating program\n\n";
  ASSERT_GE(oclErrorLog.size(), ending.size());
  EXPECT_EQ(oclErrorLog.substr(oclErrorLog.size() - ending.size()), ending);
  EXPECT_NE(oclErrorLog.find("error"), std::string::npos);  // the compiler's own words
  // A failed build leaves no cache file behind.
  EXPECT_TRUE(cacheFiles().empty());
}

// ---- Program cache ----------------------------------------------------------------------------

TEST_F(ProgramBuildTest, CacheFileIsNamedAfterTheDeviceAndTheProgramHash) {
  // Cleaning works on bytes, so each character other than an ASCII letter or digit becomes an
  // underscore. The accented letters in the last case are two UTF-8 bytes each, so each becomes
  // two underscores.
  const std::pair<const char*, const char*> names[] = {
      {"Radeon Pro 560X", "Radeon_Pro_560X"},
      {"pthread-skylake-avx512-Intel(R) Xeon(R)", "pthread_skylake_avx512_Intel_R__Xeon_R_"},
      {"", ""},
      {"Ünïcode GPU", "__n__code_GPU"},
  };
  for (const auto& [device, cleaned] : names) EXPECT_EQ(cleanDeviceName(device), cleaned);

  // The name is "ailayers_", then the cleaned device name, "_", the std::hash of the program text
  // and ".tmp". std::hash values vary between standard libraries, so names do too.
  const std::string name = programCacheFileName("Radeon Pro 560X", "__kernel void k() {}");
  const std::string start = "ailayers_Radeon_Pro_560X_";
  ASSERT_EQ(name.substr(0, start.size()), start);
  ASSERT_EQ(name.substr(name.size() - 4), ".tmp");
  const std::string hash = name.substr(start.size(), name.size() - start.size() - 4);
  EXPECT_EQ(hash, std::to_string(std::hash<std::string>{}("__kernel void k() {}")));
  EXPECT_NE(programCacheFileName("Radeon Pro 560X", "__kernel void k2() {}"), name);
}

TEST_F(ProgramBuildTest, SecondBuildOfTheSameTextLoadsTheBinary) {
  const ModelFile file = modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3), makeSimple("relu", 1)});
  // The counters are process-wide, so the test compares against their values on entry.
  const int compiled = programBuildCounters.compiledFromSource;
  const int loaded = programBuildCounters.loadedFromCache;

  NNModel& model = load(file);
  setSizes(model, 20, 10, 3);
  ASSERT_TRUE(compile(model)) << oclErrorLog;
  EXPECT_EQ(programBuildCounters.compiledFromSource, compiled + 1);
  ASSERT_EQ(cacheFiles().size(), 1u);
  const fs::path cache = cacheFiles()[0];
  // rfind with position 0 checks only for a match at the start, which makes it a starts-with test.
  EXPECT_EQ(cache.filename().string().rfind("ailayers_", 0), 0u);

  // The same plan again, and a fresh model read from the same file.
  ASSERT_TRUE(compile(model)) << oclErrorLog;
  // This reloads into the same session member, so `model` and `again` name one object.
  NNModel& again = load(file);
  setSizes(again, 20, 10, 3);
  ASSERT_TRUE(compile(again)) << oclErrorLog;
  EXPECT_EQ(programBuildCounters.compiledFromSource, compiled + 1);
  // Two builds were answered from the file: the repeat of the first model and the reloaded model.
  EXPECT_EQ(programBuildCounters.loadedFromCache, loaded + 2);
  // A kernel loaded from a binary keeps the name it was built with.
  EXPECT_EQ(kernelNames(*again.layers[1]), std::vector<std::string>{"kernel1"});

  // Another size is another program text.
  setSizes(again, 22, 10, 3);
  ASSERT_TRUE(compile(again)) << oclErrorLog;
  // Width 22 changes the program text and so its hash, which gives a second cache file.
  EXPECT_EQ(programBuildCounters.compiledFromSource, compiled + 2);
  EXPECT_EQ(cacheFiles().size(), 2u);
  EXPECT_EQ(oclErrorLog, "");
}

TEST_F(ProgramBuildTest, MissingOrCorruptCacheFileIsCompiledAndRewritten) {
  NNModel& model = load(modelOf({makeInput(3), makeConv2D(0, 3, 4, 3, 3), makeSimple("relu", 1)}));
  setSizes(model, 30, 10, 3);
  ASSERT_TRUE(compile(model)) << oclErrorLog;
  // at(0) throws if the first build wrote no file.
  const fs::path cache = cacheFiles().at(0);
  // The first binary is kept to compare the length of each rewrite.
  const std::string binary = fileText(cache);

  struct Case {
    const char* name;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"deleted", [&] { fs::remove(cache); }},
      {"garbage", [&] { std::ofstream(cache, std::ios::binary) << "not a program binary"; }},
      {"empty", [&] { std::ofstream(cache, std::ios::binary | std::ios::trunc); }},
      {"cut in half", [&] { std::ofstream(cache, std::ios::binary) << binary.substr(0, binary.size() / 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    const int compiled = programBuildCounters.compiledFromSource;
    ASSERT_TRUE(compile(model)) << oclErrorLog;
    EXPECT_EQ(programBuildCounters.compiledFromSource, compiled + 1);
    // The rewrite must be whole: same length as the first binary.
    EXPECT_EQ(fileText(cache).size(), binary.size());
    EXPECT_EQ(cacheFiles().size(), 1u);  // no partial files left beside it

    const int loaded = programBuildCounters.loadedFromCache;
    ASSERT_TRUE(compile(model)) << oclErrorLog;
    EXPECT_EQ(programBuildCounters.loadedFromCache, loaded + 1);
    // Cleared so the next case's failure output shows only its own text.
    oclErrorLog.clear();
  }
}

TEST_F(ProgramBuildTest, CacheCanBeBypassed) {
  NNModel& model = load(modelOf({makeInput(3), makeSimple("relu", 0)}));
  setSizes(model, 11, 11, 3);
  ASSERT_TRUE(compile(model));
  // A cache file from the first build exists, yet the build below must still compile.
  model.useProgramCache = false;
  const int compiled = programBuildCounters.compiledFromSource;
  ASSERT_TRUE(compile(model));
  EXPECT_EQ(programBuildCounters.compiledFromSource, compiled + 1);
}

TEST_F(ProgramBuildTest, BuildStepsAreLoggedWhenLoggingIsOn) {
  NNModel& model = load(modelOf({makeInput(3), makeSimple("relu", 0)}));
  setSizes(model, 13, 13, 3);
  // With a log file name set, the first build logs the source path and the second logs the binary
  // path, each with status 0.
  model.logFileName = "ailayers.log";
  ASSERT_TRUE(compile(model));
  ASSERT_TRUE(compile(model));
  const std::string log = fileText(tempFolderPath() / "ailayers.log");
  EXPECT_NE(log.find(" createProgramWithSource: 0\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" clBuildProgram: 0\n\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" createProgramWithBinary: 0\n\n"), std::string::npos) << log;
}

TEST_F(ProgramBuildTest, CacheFileIsReplacedWhole) {
  const fs::path path = folder_ / "ailayers_test_1.tmp";
  // The second write is shorter, so any tail of the first would show in the text read back.
  writeCacheFile(path, "first version, rather long");
  writeCacheFile(path, "second");
  EXPECT_EQ(fileText(path), "second");
  EXPECT_EQ(cacheFiles(), std::vector<fs::path>{path});
  // A folder that cannot be written leaves no cache and raises nothing.
  EXPECT_NO_THROW(writeCacheFile(folder_ / "missing" / "ailayers_x.tmp", "data"));
  // The missing parent folder is not created.
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

TEST(ProgramBuildCacheFile, DamagedOrForeignFilesAreRecognised) {
  // Some drivers crash on a cut binary instead of rejecting it, so every
  // damage must be caught before the driver sees the file.
  const std::string binary = "\x7f" "ELF binary of some device \x00\x01\x02 with zero bytes";
  // The identity text is stored with the binary, and unpacking must match it exactly.
  const std::string file = packProgramBinary(binary, "Device A\n1.0\nOpenCL 1.2");
  std::string unpacked;
  ASSERT_TRUE(unpackProgramBinary(file, "Device A\n1.0\nOpenCL 1.2", unpacked));
  EXPECT_EQ(unpacked, binary);

  EXPECT_FALSE(unpackProgramBinary(file, "Device A\n1.1\nOpenCL 1.2", unpacked)) << "another driver";
  // Every proper prefix, the empty one included, must be rejected.
  for (size_t length = 0; length < file.size(); ++length) {
    EXPECT_FALSE(unpackProgramBinary(file.substr(0, length), "Device A\n1.0\nOpenCL 1.2", unpacked)) << length;
  }
  // Flipping bit 4 of each byte in turn shows that damage anywhere, header included, is refused.
  for (size_t at = 0; at < file.size(); ++at) {
    std::string damaged = file;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
    EXPECT_FALSE(unpackProgramBinary(damaged, "Device A\n1.0\nOpenCL 1.2", unpacked)) << at;
  }
  EXPECT_FALSE(unpackProgramBinary(file + "x", "Device A\n1.0\nOpenCL 1.2", unpacked)) << "longer";
}

// ---- Text replacement -------------------------------------------------------------------------

TEST(ProgramBuildReplaceAll, ReplacesLeftToRightAndNeverReplacesItsOwnInsertions) {
  // Matches are found left to right without overlap, and inserted text is never searched again.
  // "aaa" with "a" to "aa" gives six a's, not endless growth. Matching is plain substring, so
  // STRIDES inside STRIDES_X is replaced too.
  struct Case {
    std::string text, word, replacement, expected;
  };
  const Case cases[] = {
      {"KERNEL_NAME(a) KERNEL_NAME(b)", "KERNEL_NAME", "kernel3", "kernel3(a) kernel3(b)"},
      {"aaa", "a", "aa", "aaaaaa"},
      {"aaaa", "aa", "b", "bb"},
      {"abc", "", "x", "abc"},
      {"STRIDES STRIDES_X", "STRIDES", "2", "2 2_X"},
      {"none here", "WORD", "x", "none here"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    replaceAll(text, c.word, c.replacement);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

}  // namespace
