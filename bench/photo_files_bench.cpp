// Loading and saving a 24-megapixel JPEG (6000 x 4000, with an EXIF block
// and an ICC profile) through the program's own path, and in the same run
// ImageMagick's `convert` doing the same decode and encode (highest quality,
// 4:2:0 chroma as FreeImage writes it). Both write into the same folder and
// keep the metadata. The second benchmark reports the ratios project /
// convert of the wall-clock time ("project_vs") and of the processor time,
// user and system, ("project_vs_cpu"; each run's "cpu_s" is per photo);
// below 1 the project is faster. The project's write also waits for the disk
// (fsync before the rename); convert's does not.
//
// The program's path: ImageHandler::loadMainImage (accurate decode, float
// RGB, profile and EXIF), the RGBA result a save starts from, then
// PrepareDataForSaving, SaveImageICC and writeOutputBitmap (temporary file,
// flushed to disk, renamed).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/image_handler.h"
#include "engine/output_bitmap.h"
#include "services/platform_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";  // colord-data

fs::path benchFolder() {
  static const fs::path folder = [] {
    fs::path made = tempFolderPath() / "pelarin_photo_files_bench";
    fs::create_directories(made);
    return made;
  }();
  return folder;
}

// A photo-like source made once: a plasma fractal with fine noise (real
// photos carry sensor noise, which decides how much entropy decoding has to
// undo), at quality 92 with camera-style EXIF and a profile.
std::string sourcePhoto() {
  static const std::string path = [] {
    const std::string made = (benchFolder() / "source24mp.jpg").string();
    if (!fs::exists(made)) {
      const std::string tmp = made + ".tmp.jpg";
      const std::string make = "convert -size 6000x4000 -seed 7 plasma:fractal -attenuate 0.4 +noise Gaussian "
                               "-quality 92 '" + tmp + "' && exiftool -q -overwrite_original -Make=Bench "
                               "-Model=Camera -ExposureTime=0.008 -FNumber=2.8 -ISO=200 '-ICC_Profile<=" +
                               kProfile + "' '" + tmp + "' && mv '" + tmp + "' '" + made + "'";
      if (std::system(make.c_str()) != 0) return std::string();
    }
    return made;
  }();
  return path;
}

using Clock = std::chrono::steady_clock;

// Processor seconds (user and system) used so far by this process or by
// its finished children: on a busy machine they compare fairer than the
// wall clock.
double processorSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Per photo, of the first benchmark, for the ratios in the second.
double projectSecondsPerPhoto = 0.0;
double projectProcessorSecondsPerPhoto = 0.0;

void BM_ProjectLoadAndSaveJpeg(benchmark::State& state) {
  const std::string source = sourcePhoto();
  if (source.empty()) {
    state.SkipWithError("ImageMagick and exiftool are needed to make the 24-megapixel source");
    return;
  }
  const std::string destination = (benchFolder() / "project.jpg").string();
  ImageHandler handler;
  double seconds = 0.0;
  const double processorBefore = processorSeconds(RUSAGE_SELF);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    bool errorFlag = false;
    std::string errorText, message;
    if (!handler.loadMainImage(source, errorFlag, errorText)) {
      state.SkipWithError("loading failed");
      return;
    }
    // The result a save starts from, as the engine hands it over
    // (GetOutputImageNonMasked): the photo as RGBA floats, negatives as 0.
    const image_template<float>& photo = handler.mainImage;
    handler.outputPixels = new float[std::size_t(photo.width) * photo.height * 4];
    rgbaForSaving(photo, handler.outputPixels, false);
    if (!handler.PrepareDataForSaving(destination, false)) {
      state.SkipWithError("preparing failed");
      return;
    }
    handler.SaveImageICC();
    if (!handler.writeOutputBitmap(destination, message)) {
      state.SkipWithError(message.c_str());
      return;
    }
    handler.ClearImageData();
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  projectSecondsPerPhoto = seconds / double(state.iterations());
  projectProcessorSecondsPerPhoto = (processorSeconds(RUSAGE_SELF) - processorBefore) / double(state.iterations());
  state.counters["cpu_s"] = projectProcessorSecondsPerPhoto;
  state.SetLabel("6000x4000");
}

void BM_ConvertLoadAndSaveJpeg(benchmark::State& state) {
  const std::string source = sourcePhoto();
  if (source.empty()) {
    state.SkipWithError("ImageMagick and exiftool are needed to make the 24-megapixel source");
    return;
  }
  const std::string destination = (benchFolder() / "convert.jpg").string();
  const std::string command =
      "convert '" + source + "' -quality 100 -sampling-factor 2x2,1x1,1x1 '" + destination + "'";
  double seconds = 0.0;
  const double processorBefore = processorSeconds(RUSAGE_CHILDREN);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("convert failed");
      return;
    }
    seconds += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double processor = (processorSeconds(RUSAGE_CHILDREN) - processorBefore) / double(state.iterations());
  state.counters["cpu_s"] = processor;
  if (projectSecondsPerPhoto > 0.0) {
    state.counters["project_vs"] = projectSecondsPerPhoto / (seconds / double(state.iterations()));
    state.counters["project_vs_cpu"] = projectProcessorSecondsPerPhoto / processor;
  }
  state.SetLabel("6000x4000");
}

}  // namespace

BENCHMARK(BM_ProjectLoadAndSaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ConvertLoadAndSaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
