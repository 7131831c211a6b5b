// ModelLogic: the inference back-end as the model runner sees it.
//
// The runner (AILayers) never touches the engine directly: it hands model
// bytes to a ModelLogic, asks it to run, and fetches its error text. The one
// real implementation runs the network through OpenCL; tests plug in fakes.
//
// Results of the run operations are float arrays in the image_template layout
// (interleaved, row-major) owned by the back-end and valid until its next run,
// plan or unload. Null means failure; the reason is in getErrorText().
#pragma once

#include <cstdint>
#include <string>

#include "ailayers/utils_image.h"

// Back-end families. Only the OpenCL back-end exists; other values name no
// back-end and leave a runner without one.
enum ModelSystem : int32_t {
  ModelSystemOpenCL = 3,
};

class ModelLogic {
 public:
  virtual ~ModelLogic() = default;

  // Loads a model from `bytes`. The back-end keeps the pointer (to load the
  // model again on another device), so the caller keeps the bytes alive while
  // the model stays loaded. The two texts belong to the back-end.
  virtual bool initModel(const unsigned char* bytes, uint32_t length, const std::string& text1,
                         const std::string& text2) = 0;

  // Unloads the model; isLoaded() still reports that a model was loaded once.
  virtual void deallocate() = 0;

  // Runs the network on one width x height x channels image. `outChannels` is
  // the channel count of the result (0 on failure).
  virtual float* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                          int32_t& outChannels) = 0;

  virtual float* runModel2Inputs(const float* input1, const float* input2, int32_t width, int32_t height,
                                 int32_t channels, int32_t& outChannels) = 0;

  // As runModel; `done` is false at entry and true once a result is there.
  // The run completes within the call.
  virtual float* runModelAsync(const float* input, int32_t width, int32_t height, int32_t channels,
                               int32_t& outChannels, bool& done) = 0;

  // Byte-result form: returns a new width x height x outChannels array that the
  // CALLER owns and frees with delete[] (null when no model was ever loaded).
  // `flag` and `value` belong to the back-end.
  virtual unsigned char* runModel(const float* input, int32_t width, int32_t height, int32_t channels,
                                  int32_t& outChannels, bool flag, float value) = 0;

  // Device and memory description; stores the number of usable devices in
  // `deviceCount` when it is not null.
  virtual std::string getNNEngineInformation(const std::string& productName, int32_t* deviceCount) = 0;

  // Everything that went wrong since the last call; the text is emptied.
  virtual std::string getErrorText() = 0;

  // A model was loaded at least once.
  virtual bool isLoaded() = 0;

  virtual int32_t getModelTimestamp() { return 0; }
  virtual int32_t getInputChannelCount() { return 3; }
  // Device memory held by the model's feature maps, in bytes.
  virtual uint64_t getModelRAM() { return 0; }
  // Forgets what the last run computed, so the next run starts from its input.
  virtual void invalidateCache() {}

  // Points `image` at output map `index` of the last run: width, height,
  // channels and data are those of the back-end's own host array. The record
  // is a VIEW: the caller must never release() it (the array stays the
  // engine's and dies with the next run or unload), and should pass an empty
  // record, since a buffer it owned would be dropped without being freed.
  // Without such an output the record is emptied and false comes back.
  virtual bool getModelOutput(image_template<float>& image, int32_t index) {
    (void)index;
    image = image_template<float>{};
    return false;
  }

  // True: a failed run may move to the next device. Nothing turns it off.
  bool switchDevices = true;
  // Stored by the runner; the engine does not use it.
  std::string productName;
};
