// ModelLogicOpenCL: the OpenCL inference back-end of the model runner.
//
// It owns one inference session on one device of the rated list. A run that
// fails (plan, launch or read-back) tears the session down, opens the next
// device in rating order, reads the model again from the caller's bytes and
// retries, until a device succeeds or none is left. The session's messages
// (the error sink) and the engine's error log are handed to the runner as one
// text by getErrorText().
//
// Not thread-safe: one thread at a time, and two back-ends never run at once
// (the error texts and the log flag are process-wide).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "NNInference/ModelLogic.h"
#include "NNInference/NNInference.h"

class ModelLogicOpenCL : public ModelLogic {
 public:
  // Opens device `deviceIndex` of the rated list (device 0 when there is no
  // usable device at that index). `name` names the model in messages.
  ModelLogicOpenCL(int32_t deviceIndex, const std::string& name);
  ~ModelLogicOpenCL() override = default;
  ModelLogicOpenCL(const ModelLogicOpenCL&) = delete;
  ModelLogicOpenCL& operator=(const ModelLogicOpenCL&) = delete;

  // Keeps `bytes` (not a copy: the caller keeps them alive while the model
  // is loaded, so a device change can read them again) and loads the model.
  bool initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                 const std::string& text2) override;
  void deallocate() override;

  // Plans for the size when needed and runs, moving to the next device on
  // failure. The result is the session's host copy of the last map.
  float* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                  int32_t& outChannels) override;
  float* runModel2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                         int32_t channels, int32_t& outChannels) override;
  float* runModelAsync(const float* input, int32_t width, int32_t height, int32_t channels, int32_t& outChannels,
                       bool& done) override;
  // One run on the current device, no failover. The new array (caller's,
  // delete[]) holds the result as bytes: value x 255, rounded, clamped to
  // 0..255; all zero when the run failed (outChannels 0). `flag` and `value`
  // are not used.
  unsigned char* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                          int32_t& outChannels, bool flag, float value) override;

  std::string getNNEngineInformation(const std::string& productName, int32_t* deviceCount) override;
  std::string getErrorText() override;
  bool isLoaded() override { return loaded; }
  int32_t getModelTimestamp() override;
  int32_t getInputChannelCount() override;
  uint64_t getModelRAM() override;
  void invalidateCache() override;
  // Reads output map `index` back and points `image` at the session's host
  // copy: a VIEW into engine memory. Never release() it; it is overwritten by
  // the next run and freed by the next plan or unload.
  bool getModelOutput(image_template<float>& image, int32_t index) override;

  // Reads the kept model bytes into the session again (after a device change).
  virtual bool initModelNextDevice();

  const unsigned char* modelData = nullptr;  // the caller's model bytes, not owned
  uint32_t modelSize = 0;
  int32_t deviceIndex = 0;  // position in the rated list; -1 after every device failed
  std::string title;        // copied into the model's name at each load
  std::string name;         // the model's name, given at construction
  NNInference inference;
  bool loaded = false;      // a model was loaded once; deallocate() keeps it
  std::string modelText1;   // the two texts given to initModel, kept unused
  std::string modelText2;

 private:
  // The failover loop around one prediction of the session.
  float* runWithFailover(int32_t width, int32_t height, int32_t channels, int32_t& outChannels,
                         const std::function<float*()>& predict);
  // After a failed run: frees the session and opens the next device. False
  // when switching is off or no device is left.
  bool switchToNextDevice(const std::string& failedDescription);
  bool loadKeptModel();
  int32_t lastLayerChannels() const;
};

// Makes ModelLogicOpenCL the back-end of ModelSystemOpenCL runners, unless a
// maker is installed already (a test's fake keeps its place). The back-end
// sits in a static library, so a program that creates runners for real calls
// this once before it does; nothing registers itself.
void registerModelLogicOpenCL();
