// PhotoEngine: the editor's engine.
//
// It owns the loaded photo, one model runner per network, the working images
// derived from the photo and the user's options, and it drives processing:
// the portrait-scale estimate when a photo arrives, the skin network over the
// photo on a background thread, the blend of the result with the photo by
// strength and mask, and the display copy the window shows.
//
// A family of products shares this class; each derives a class that names
// its networks and texts and overrides some steps (photo_creator.h). The
// virtual operations are declared in a fixed order that the products rely on.
//
// Threads: the user-interface thread calls everything; at most one
// processing thread runs UpdateImage (processingCount guards it); each blend
// runs ten short workers; the batch list has a thumbnail loader and the
// batch run a thread of its own (batch members below). The run state the
// threads share is atomic; the working images are handed over by the order
// of operations instead:
// the user interface calls UpdateImage without force only while
// processingCount is 0, and stops processing before it replaces the photo or
// the model.
//
// Source files: photo_engine.cpp (construction, options, notifications),
// photo_engine_models.cpp (runners and model resources),
// photo_engine_photo.cpp (adopting and clearing a photo, textures),
// processing_pipeline.cpp (estimate, network run, thread, progress),
// output_compositing.cpp (blends and the outputs handed to saving),
// photo_engine_loading.cpp (photos chosen in the open dialog),
// photo_engine_saving.cpp (the save state machine and the write),
// photo_engine_window.cpp (the editor's frame and screens),
// photo_engine_image_view.cpp (the image view: fit, zoom, pan, cursors),
// photo_engine_resources.cpp (theme, font and icons),
// select_image_file.cpp (the open dialog),
// panels_selector.cpp, panels_progress.cpp, panels_batch.cpp,
// panels_not_happy.cpp, panels_about.cpp (panels and dialogs),
// batch_list.cpp, batch_thumbnail.cpp, batch_run.cpp (the batch list, its
// thumbnails and the batch run).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "NNInference/ModelLogic.h"
#include "ailayers/AILayersClass.h"
#include "ailayers/utils_image.h"
#include "engine/area_reduction.h"
#include "engine/batch_image.h"
#include "engine/image_handler.h"
#include "engine/mask_brush.h"
#include "engine/pending_error.h"
#include "engine/progress_callback.h"
#include "engine/window_host.h"

class PhotoEngine {
 public:
  explicit PhotoEngine(bool standalone = false);
  PhotoEngine(const PhotoEngine&) = delete;
  PhotoEngine& operator=(const PhotoEngine&) = delete;

  //---------------------------------------------------------------------------
  // Virtual operations, in their fixed order
  //---------------------------------------------------------------------------

  // Waits for processing, then frees the photo, the runners and the models.
  virtual ~PhotoEngine();
  virtual void Show(bool, bool);
  // One runner per entry of modelNames, on the stored device index.
  virtual void InitAILayers(ModelSystem system);
  // Adopts a photo of width x height x channels floats as mainImage, sizes
  // the display copy, allocates the working arrays and estimates the
  // portrait scale. False when the arrays cannot be allocated.
  virtual bool LoadTexture(float* data, int32_t width, int32_t height, int32_t channels);
  virtual bool LoadBatchTextureFromFile(BatchImage* entry);
  // Reads a photo file into the engine (clearing any earlier photo first).
  virtual bool LoadMainTextureFromFile(const std::string& path);
  virtual void LoadMainImage(const std::vector<std::string>& paths);
  // Full-resolution output_image as RGBA (alpha 1), negative colours as 0;
  // `redAsOne` writes 1 for every red value. False without output_image.
  virtual bool GetOutputImageNonMasked(float* destination, bool redAsOne);
  // The products' layer variant of the output; here the plain output.
  virtual bool GetOutputImageMasked(float* destination, bool neutral);
  // Brings output_image up to date (running the network on this thread when
  // there is no result yet) and hands it out as a new[] array of W x H RGBA
  // floats in `destination` (replacing and freeing what it held). False when
  // there is no result or no memory. `flag` has no meaning here.
  virtual bool GetOutputImage(float*& destination, ProgressCallback callback, bool flag);
  // Loads every model except the skin model; false on any failure.
  virtual bool LoadModelSystem(ModelSystem system);
  // Loads the skin model into runner 0, once; later calls only refresh
  // modelRevision and answer false.
  virtual bool LoadModel(ModelSystem system, bool reload);
  virtual void ClearHandles();
  // Drops everything derived from the photo (waiting for processing first).
  virtual void ClearImageData();
  virtual void PostClearImage();
  // The setters bind the engine to a variable of the caller's, which must
  // outlive the engine; until then each points to one of the engine's own.
  virtual void SetAlpha(float& strength);
  virtual void SetSecondAlpha(float& strength);
  virtual void SetSkinType(int32_t& type);
  virtual void SetResolution(int32_t& choice);
  virtual void SetMask(bool& option);
  virtual void SetAutoMask(bool& option);
  // Posts a notification; without a window it also goes to standard error.
  virtual void SetToast(int32_t durationMs, const std::string& content, const std::string& title);
  virtual void SaveImage(const std::string& path, bool, bool, ProgressCallback callback, bool);
  // Runs the network when there is no result yet, blends the result with the
  // photo and refreshes the display and the result texture. Does nothing
  // while a processing thread runs, unless `force` (the thread itself).
  virtual void UpdateImage(bool display, ProgressCallback callback, bool force);
  // Relative face size from the estimator network, once per photo.
  virtual float FaceSizePredict();
  // Reduction factor K (1..25) for the current photo and scale choice.
  virtual int32_t CalcNetDownscaleK(int32_t base);
  // Digit keys 0..4 held while a scale button is clicked choose the model
  // revision (stored for the next load).
  virtual void SwitchModelRevision();
  virtual bool RadioFaceSize();
  virtual bool LiveIcons();
  virtual bool PutToProgress();
  virtual bool PutToHeader();
  virtual bool PutSecondSlider();
  virtual bool ShowResolutionSelector();
  virtual void ShowProgressWindow();
  virtual void WindowToImage(int32_t x, int32_t y, int32_t& imageX, int32_t& imageY);
  virtual float CalcScrollX(int32_t viewX, int32_t viewY, int32_t imageX, int32_t imageY, int32_t, int32_t);
  virtual float CalcScrollY(int32_t viewX, int32_t viewY, int32_t imageX, int32_t imageY, int32_t, int32_t);
  // output_image and displayImage for the photo; false when memory is short.
  virtual bool AllocateArrays();
  virtual void PostLoadTexture();
  // Shows the photo's display copy and starts processing it.
  virtual void PrepareImage();
  virtual void ShowBatchImages(int32_t width, int32_t height);
  // Waits for the processing thread (without asking it to stop: callers that
  // want an early stop set exitCode first).
  virtual void StopNetProcessing();
  // Starts a processing thread that runs the network on the photo, unless
  // one is running.
  virtual void StartNetProcessingInThread();
  virtual void LoadMainWindow(int32_t width, int32_t height);
  virtual void ShowImages(int32_t width, int32_t height);
  virtual std::string GetAboutMessage();
  virtual void ToolsButtons();
  virtual void RightButtons();
  virtual std::vector<std::string> SelectImageFile(const std::string& filterName, const std::string& filterSpec);
  virtual void UpdateSave(bool);
  virtual void UpdateBrush(int32_t x, int32_t y, bool continuing);
  virtual void LoadButtonIcon(const unsigned char* bytes, std::size_t size, TextureHandle& texture);
  virtual bool DisableTranslate();

  //---------------------------------------------------------------------------
  // Other operations
  //---------------------------------------------------------------------------

  // Model resource `name` with the system's extension ("cnn" for OpenCL).
  // Posts a notification when it holds 999 bytes or fewer, and returns it
  // all the same.
  std::vector<unsigned char> LoadResourceToVector(const std::string& name, ModelSystem system);
  // Device choices, stored for the next start.
  void switchGPU(int32_t index);
  void disableGPU(int32_t value);

  // Stops the run in progress at its next tile, reloads the skin model and
  // starts processing again (from scratch when `clear`).
  void ReUpdateImage(bool clear);
  // Tile progress of the tiled prediction: records progress, forwards it to
  // progressCallback and answers whether to stop (exitCode not 0 or 6, or
  // a batch run paused or cleared).
  static bool pluginProgressCallback(void* context, float percent);

  // A dropped file: the previous photo is cleared, the new one loaded and
  // processed.
  void LoadImageFromFile(const std::string& path);

  // Starts saving the retouched photo to `destination`, in the format its
  // extension names: UpdateSave then takes one step per call (the frame
  // loop's, or a loop of its own without a window) until savePending is
  // false. `callback` follows the full-resolution processing; null draws
  // ConsoleCallback's bar. saveWritten and saveMessage tell the outcome.
  // " Save " passes derivedOutputName(imagePath) (derived_output_name.h).
  void StartSave(const std::string& destination, ProgressCallback callback = nullptr);
  // " Save ": starts saving beside the photo under derivedOutputName, never
  // over the photo itself. False (with a notification when there is a
  // reason to give) when nothing was started: no photo, a save already
  // under way, or no free name.
  bool SaveBesidePhoto();
  // " Save As ": asks for a destination in the save dialog (starting in the
  // photo's folder with the derived name) and starts saving there, in the
  // format its extension names. False when nothing was started (cancelled,
  // no dialog, no photo, a save under way).
  bool SaveAs();

  // Makes a texture from RGBA floats into `slot` (when the window can make
  // one) and returns the handle the slot held before; releasing it is the
  // caller's business.
  TextureHandle LoadTextureFromBytes(const float* rgbaPixels, std::atomic<TextureHandle>& slot, int32_t width,
                                     int32_t height);
  // The same, releasing the previous texture after the current frame.
  void LoadTextureFromBytesLocal(const float* rgbaPixels, std::atomic<TextureHandle>& slot, int32_t width,
                                 int32_t height);

  // The window the engine shows in; the headless host until one is set. The
  // host must outlive the engine.
  void setWindowHost(WindowHost& host) { windowHost = &host; }

  bool hasPhoto() const { return !imageHandler.mainImage.empty(); }

  //---------------------------------------------------------------------------
  // The editor window (editor_shell.cpp; the drawing itself is the
  // user-interface code's)
  //---------------------------------------------------------------------------

  // Ends editing: clears the batch list, stops processing, stores the
  // portrait-scale choice ("resolution") and sets exitCode to 2 unless it
  // already holds another reason. Calling it again is harmless.
  void Close();
  // Whether the display must take the photo's profile again (never during a
  // batch run).
  bool IsICCChanged() const;
  // Whether files dropped on the window are taken: with no photo, or while a
  // batch list is ready (2) or paused (4).
  bool IsDragDropEnabled() const;
  // The version check of the menu; this product has none.
  void CheckVersion(bool);
  // Once when the window starts: resources, then the photo loaded at start-up.
  void Prepare();
  void PrepareResources();
  // One frame of the editor; false when the editor ends (exitCode not 0).
  bool LoadWindow(int32_t width, int32_t height);
  // The editor screen (a photo is loaded): header, tools, image view and
  // bottom row (photo_engine_window.cpp).
  void ShowMainImageEditor(int32_t width, int32_t height);
  // "  About  ": replaces every notification with the about message.
  void ShowAboutButton();
  std::string GetTitle();
  // Cursor over the window (kinds in window_host.h); `size` is the brush's
  // on-screen radius in points for the circle cursors.
  void SetCursorMac(int32_t kind, float size) { windowHost->setCursor(kind, size); }
  // Panels and dialogs placed on the editor's screens (panels_*.cpp).
  void ShowNotHappyWindow();
  void ShowResolutionWasChangedQuestion();
  // The bottom row's buttons: " Not happy? ", " Save ", " Save As " without
  // a batch; " Start Processing " or " Resume Batching " with one.
  void ShowBatchInterface();

  //---------------------------------------------------------------------------
  // Batch list and batch run (batch_list.cpp, batch_thumbnail.cpp,
  // batch_run.cpp)
  //---------------------------------------------------------------------------

  // Appends the photo unless the list holds that exact path. Main thread.
  void AddImageToListFiles(const std::string& path);
  // Starts the thumbnail loader, or has the running one take the new
  // entries. Main thread.
  void LoadBatching();
  // Waits for the loader, releases every thumbnail, empties the list, sets
  // batchState 0 and waits for the batch run (which stops at its next tile).
  void ClearBatching();
  // Removes the entry of `path`, releasing its thumbnail after this frame.
  void RemoveBatchEntry(const std::string& path);
  // A copy of the list, for drawing and for tests.
  std::vector<BatchImage> batchSnapshot() const;

  // " Start Processing ": asks once for the folder of the results
  // (BrowseFolder; cancelled: beside each photo) and starts the run.
  void StartBatchProcessing();
  // " Resume Batching ": the paused run goes on, into the same folder.
  void ResumeBatchProcessing();
  // Starts the run on batchRunner from batchState 2 or 4, writing into
  // `outputFolder` (empty: beside each photo). Every pending entry in list
  // order is loaded into the editor, processed with the current settings
  // and saved under derivedOutputName; it then counts as completed. The run
  // pauses (batchState 4, set by the progress window) at the next tile and
  // ends in batchState 6. False when no run was started.
  bool StartBatchRun(const std::string& outputFolder);
  // Waits until the run's thread has ended (it must have been asked to
  // stop, or be about to finish).
  void waitForBatchRun();
  // "Batch: photo 3 of 10" while a run goes on: the progress window's caption.
  std::string batchProgressCaption() const;
  // A click on a thumbnail: the photo opens in the editor, the list stays.
  void openBatchPhoto(const std::string& path);
  // The run was paused or cleared while its thread goes on: its processing
  // stops at the next tile, and that stop is no failure.
  bool batchStopRequested() const { return batchRunning && batchState != 3; }

  //---------------------------------------------------------------------------
  // Photo and working images
  //---------------------------------------------------------------------------

  ImageHandler imageHandler;           // holds mainImage, the photo: W x H x 3
  image_template<float> output_image;  // W x H x 3 blend of photo and result
  image_template<float> displayImage;  // displayWidth x displayHeight x 4
  std::unique_ptr<unsigned char[]> mask;  // W x H: 255 full effect, 0 none
  // Clamped network result, W x H x netOutputChannels (3, or 4 with
  // alpha), inside runner 0's output buffer.
  float* netOutput = nullptr;
  int32_t netOutputChannels = 3;
  std::string imagePath;               // UTF-8; empty when no photo
  float displayScale = 1.0f;           // display pixels per photo pixel
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  std::atomic<TextureHandle> resultTexture{nullptr};
  std::atomic<TextureHandle> originalTexture{nullptr};

  //---------------------------------------------------------------------------
  // Models
  //---------------------------------------------------------------------------

  // Index 0 the skin model, index 1 the portrait-scale estimator.
  std::vector<std::string> modelNames;
  // Model bytes, one buffer per name; the back-ends refer to them while the
  // models are loaded.
  std::vector<std::vector<unsigned char>> modelResources;
  std::vector<std::unique_ptr<AILayers>> runners;  // one per name, same order
  int32_t modelRevision = -1;   // the "modelrevision" setting
  int32_t modelPending = -1;    // non-zero until the skin model is loaded
  char buildText[1000] = {};    // the runners' build identifier

  //---------------------------------------------------------------------------
  // Portrait scale
  //---------------------------------------------------------------------------

  bool scaleFeature = false;        // the estimate and the scale choice are used
  float faceSizeEstimate = -1.0f;   // last FaceSizePredict
  bool faceSizeDone = false;        // FaceSizePredict ran for this photo
  int32_t netScaleBase = 80;        // base of the reduction factor
  int32_t netDownscaleK = -1;       // factor computed when the photo arrived
  // The "scaleFactor" setting: read by the selector every frame, used by
  // the processing thread.
  std::atomic<float> scaleFactorPercent{100.0f};

  //---------------------------------------------------------------------------
  // Run state, shared with the processing thread
  //---------------------------------------------------------------------------

  // 0 running; 1 processing failed with an exception; 2 closed; 3 cancelled;
  // 5 model reload. Anything but 0 and 6 stops a running tiled prediction.
  std::atomic<int32_t> exitCode{0};
  std::atomic<float> progress{0.0f};          // 0..1 for the progress bar
  std::atomic<bool> progressShown{false};     // work under way
  std::atomic<int32_t> processingCount{0};    // processing threads not finished
  std::atomic<bool> netOutputValid{false};    // netOutput is this photo's result
  std::atomic<bool> previewActive{false};     // Preview held
  std::atomic<int32_t> brushMode{0};          // 0 pan and zoom, 1 brush, 2 eraser
  ProgressCallback progressCallback = nullptr;  // of the UpdateImage under way
  std::thread processingThread;
  // Failures for the user interface (errorPending, errorMessage and
  // errorCaption in one guarded place).
  PendingError pendingError;

  //---------------------------------------------------------------------------
  // Options (bound to the caller's variables by the setters)
  //---------------------------------------------------------------------------

  float* blendStrength = &ownBlendStrength;
  float* secondStrength = &ownSecondStrength;
  int32_t* skinTypeOption = &ownSkinType;
  int32_t* scaleChoice = &ownScaleChoice;     // 0 automatic, 1..3 portrait class
  bool* useMask = &ownUseMask;
  bool* autoMaskOption = &ownAutoMask;

  //---------------------------------------------------------------------------
  // Editor window (main thread only)
  //---------------------------------------------------------------------------

  bool showOriginal = false;        // the view shows the photo, not the result
  float blendPercent = 100.0f;      // the blend slider: *blendStrength x 100
  bool recomposeRequested = false;  // the slider changed in this frame
  bool blendDragging = false;       // the slider was dragged in the last frame
  float fitScale = 1.0f;            // fits the display image into the view
  float zoom = 1.0f;                // animated toward zoomTarget
  float zoomTarget = 1.0f;          // kept in [1, 3] by the view
  float viewOriginX = 0.0f;         // screen position of the view's corner
  float viewOriginY = 0.0f;
  int32_t viewWidth = 0;            // drawn image size in points
  int32_t viewHeight = 0;
  int32_t brushSize = 10;           // brush radius in photo pixels
  bool savePending = false;         // a save is under way; LoadWindow drives it
  std::string progressCaption;      // text above the progress bar
  bool resolutionQuestionPending = false;  // ask "Resolution Was Changed"
  // Portrait-scale selector: the choice as the selector found it this
  // frame, the "scaleFactor" it saw last, and the choice to go back to when
  // the question after a change during a batch run is answered " Cancel the
  // change " (taken when the question is raised: the selector redraws, and
  // resets scaleChoiceBefore, every frame until the answer).
  int32_t scaleChoiceBefore = -1;
  float lastScaleFactorPercent = 100.0f;
  int32_t choiceBeforeQuestion = -1;
  // Icons (PrepareResources); null when the file is missing.
  TextureHandle headerTexture = nullptr;
  TextureHandle zoomIcon = nullptr;
  TextureHandle brushIcon = nullptr;
  TextureHandle eraserIcon = nullptr;
  TextureHandle swapIcon = nullptr;
  TextureHandle deleteIcon = nullptr;
  TextureHandle face1Icon = nullptr;
  TextureHandle face2Icon = nullptr;
  TextureHandle face3Icon = nullptr;
  TextureHandle nofaceIcon = nullptr;

  //---------------------------------------------------------------------------
  // Saving (savePending and progressCaption above)
  //---------------------------------------------------------------------------

  int32_t saveStep = -1;                  // -1 idle; 0..4 the step UpdateSave takes next
  std::string savePath;                   // destination of the save under way (UTF-8)
  ProgressCallback outputCallback = nullptr;  // progress of the full-resolution output
  bool saveWritten = false;               // the last finished save wrote its file
  std::string saveMessage;                // what the last finished save told the user

  //---------------------------------------------------------------------------
  // Mask (mask itself above; painted by UpdateBrush and the tool column)
  //---------------------------------------------------------------------------

  // Held while the main thread writes the mask and while any blend reads it,
  // so a blend on the processing thread never sees half a stroke.
  std::mutex maskMutex;

  //---------------------------------------------------------------------------
  // Product
  //---------------------------------------------------------------------------

  std::string productName;
  std::string settingsGroup;
  bool standalone = false;          // the editor owns its window and files
  // Batch mode: 0 none, 2 list ready, 3 run under way, 4 run paused, 6 run
  // finished. Written by the user interface, the loader and the run.
  std::atomic<int32_t> batchState{0};
  std::string sliderLabel;          // label of the strength slider
  float sliderMaximum = 100.0f;     // its maximum, in percent
  std::string layerLabel;           // label of the mask option

  //---------------------------------------------------------------------------
  // Batch list (batchMutex guards the list and the loader's hand-over)
  //---------------------------------------------------------------------------

  mutable std::mutex batchMutex;
  std::vector<BatchImage> batchImages;  // in the order the photos were added
  std::thread batchLoader;              // thumbnail loader; joinable once started
  std::thread batchRunner;              // the batch run; joinable once started
  // Entries were added since the loader last looked / the loader has
  // ended. The loader looks at `more` and sets `endThread` under batchMutex,
  // so an addition can never slip between its last look and its end.
  bool more = false;
  bool endThread = false;
  std::atomic<bool> stopLoader{false};   // ClearBatching: end the pass now
  std::atomic<bool> batchRunning{false};  // the run's thread has not ended
  std::string batchOutputFolder;          // of the run; empty: beside each photo
  // Held while a frame is built (LoadWindow) and while the batch run swaps
  // or saves the photo, so the frame never sees a photo half replaced.
  std::mutex editorMutex;

 protected:
  // Pieces of UpdateImage, shared by the products' versions.
  bool readyToUpdate(bool force) const;
  // Runs the skin network when netOutputValid is false; false when there is
  // no result (the reason is in pendingError, or exitCode is 1).
  bool ensureNetworkOutput(ProgressCallback callback);
  void composeLinearBlend(bool display);
  void composeDifferenceView();
  void publishResult();
  // netOutput as an image record (a view: never released).
  image_template<float> networkResult() const;

  WindowHost* windowHost = &HeadlessWindowHost::instance();

  // The image view between frames: scroll read at the start of the frame
  // (WindowToImage works in it), the pointer of the last frame, and whether
  // the last frame painted.
  float viewScrollX = 0.0f;
  float viewScrollY = 0.0f;
  float lastX = 0.0f;
  float lastY = 0.0f;
  bool isDown = false;
  // Photo pixel the running zoom animation keeps under the pointer, chosen
  // where the pointer stood when the animation (or the pointer) last moved.
  bool zoomAnchored = false;
  float zoomAnchorPointerX = 0.0f;
  float zoomAnchorPointerY = 0.0f;
  int32_t zoomAnchorImageX = 0;
  int32_t zoomAnchorImageY = 0;
  // Frames counted for the deferred save (wraps at 256).
  uint8_t frameCounter = 0;

  // The brush between calls (photo_engine_brush.cpp): the last point of
  // each mode (0 adding, 1 removing) and the mode of the last call (-1
  // none); PostLoadTexture clears them for a new photo.
  BrushPoint brushLastPoints[2];
  int32_t brushLastMode = -1;
  // While set, compositing redraws only the display pixels this box of
  // photo pixels reaches: set by the brush around its recomposite, on the
  // main thread while no processing thread runs.
  const PixelBox* composeOnly = nullptr;
  // A mask or tool change came while a processing thread ran (which owns
  // the working images): the display is recomposited once it has ended.
  bool recompositePending = false;

 private:
  void releaseWorkingImages();
  void runProcessingThread();
  // The thumbnail loader's thread and one pass of it over the list.
  void runBatchLoader();
  void loadMissingThumbnails();
  // The batch run's thread, its steps for one photo, and its end.
  void runBatch();
  bool processBatchPhoto(const std::string& path, std::string& failure);
  bool saveBatchResult(const std::string& path, std::string& failure);
  void finishBatchRun(int32_t saved, const std::vector<std::string>& failures);
  // editorMutex for the run, given up when the run is asked to stop.
  bool lockEditorForBatch();
  // Steps of UpdateSave that do more than move on.
  void computeSaveOutput();
  void writeSavedFile();
  // Ends the save (written or failed): idle again, the user told.
  void endSave(bool written, const std::string& message, int32_t durationMs, const std::string& title);
  // Mask edits of the tool column; true when a byte changed. The caller
  // recomposites.
  bool setWholeMask(unsigned char value);
  void invertWholeMask();
  // Recomposites the display after a mask or tool change, only the pixels
  // `changed` reaches when it is given and small, or later when a
  // processing thread runs now.
  void recomposite(const PixelBox* changed);
  // The two compositing paths for the pixels a changed box reaches.
  void composeLinearBlendRegion(const PixelBox& changed);
  void composeDifferenceViewRegion(const PixelBox& changed);
  // The display columns and rows whose boxes a changed box of photo pixels
  // reaches; false when it reaches none.
  bool displayRegionOf(const PixelBox& changed, AreaSpan& columns, AreaSpan& rows) const;
  // Copies the display pixels a changed box reaches into the result
  // texture; false when a new texture must be made instead.
  bool updateResultTextureRegion(const PixelBox& changed);

  float ownBlendStrength = 1.0f;
  float ownSecondStrength = 0.0f;
  int32_t ownSkinType = 2;
  int32_t ownScaleChoice = -1;
  bool ownUseMask = false;
  bool ownAutoMask = false;
};
