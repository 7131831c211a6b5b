#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# The model loader and program build again under AddressSanitizer and
# UndefinedBehaviorSanitizer (only the programs that test them are built).
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELARIN_SANITIZE=address,undefined \
  -DPELARIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs" --target model_loader_test program_build_test
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan_suppressions.txt"
ctest --test-dir build-asan -R '^(ModelLoader|ProgramBuild)' --output-on-failure -j"$jobs" --timeout 600

# One minute of fuzzing the model loader, starting from seed models that the
# model writer makes now (no binary files are kept in the repository).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELARIN_BUILD_FUZZERS=ON \
  -DPELARIN_SANITIZE=address,undefined -DPELARIN_BUILD_TESTS=OFF -DPELARIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target model_loader_fuzzer
rm -rf build-fuzz/seeds build-fuzz/corpus
mkdir -p build-fuzz/corpus
build/tools/pelarin-make-seed-models build-fuzz/seeds
if ! build-fuzz/fuzz/model_loader_fuzzer -max_total_time=60 -timeout=10 -dict=fuzz/model_loader.dict \
  -artifact_prefix=build-fuzz/ \
  build-fuzz/corpus build-fuzz/seeds >build-fuzz/fuzz.log 2>&1; then
  cat build-fuzz/fuzz.log
  echo "model_loader_fuzzer found a failing input: build-fuzz/crash-* (replay: build-fuzz/fuzz/model_loader_fuzzer FILE)"
  exit 1
fi
grep -E '^Done [0-9]+ runs' build-fuzz/fuzz.log || true  # how much fuzzing happened

# The processing pipeline, the blends, the window's texture list, the tiled
# prediction, the batch list, the panels and the mask brush again under
# ThreadSanitizer: the processing thread, the ten blend workers, the user
# interface, the tile pipeline's second thread, the thumbnail loader and the
# batch run meet there (only the programs that test them are built).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELARIN_SANITIZE=thread \
  -DPELARIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target processing_pipeline_test output_compositing_test app_textures_test \
  tiled_prediction_test batch_processing_test panels_test mask_tools_test
ctest --test-dir build-tsan -R '^(ProcessingPipeline|LinearBlend|BlendWorkers|DifferenceView|DisplayReduction|SavedOutput|TextureList|TiledPrediction|BatchTest|PanelsTest|SelectorTest|MaskTools)' \
  --output-on-failure -j"$jobs" --timeout 600
