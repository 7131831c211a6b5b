#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite;
# then the unit and pipeline tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, and a minute of
# fuzzing for each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 600

# Sanitizer builds: -O1 with line tables only, which builds and runs quickly
# and still names files and lines in the reports; no benchmarks. The tests of
# programs a build did not make are listed as *_NOT_BUILT and left out, and
# so are the window tests (Xvfb), the install test and the networks' Python
# checks: main build only.
sanitized=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1"
           "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1" -DPELARIN_BUILD_BENCHMARKS=OFF)
unsanitized='_NOT_BUILT$|^EditorWindowTest\.|^BatchWindowTest\.|_gui$|^InstallTest\.|^networks_(emulator|quality)'
# use_tls=0: see tests/lsan_suppressions.txt. Programs the tests run keep
# their standard error free of the suppression report.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan_suppressions.txt:use_tls=0:print_suppressions=0"
# The tests' allocations that cannot be met must fail as they do in the plain
# build (null from new(std::nothrow)), not end the program.
tolerant=allocator_may_return_null=1

# Every unit and pipeline test under AddressSanitizer and UndefinedBehaviorSanitizer.
cmake -S . -B build-asan "${sanitized[@]}" -DPELARIN_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=$tolerant ctest --test-dir build-asan -E "$unsanitized" --output-on-failure -j"$jobs" --timeout 900

# The same under ThreadSanitizer: the processing thread, the ten blend
# workers, the window's texture list, the tile pipeline's second thread, the
# thumbnail loader, the batch run, the web requests and OpenCL's own threads
# meet there.
cmake -S . -B build-tsan "${sanitized[@]}" -DPELARIN_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs"
TSAN_OPTIONS=$tolerant ctest --test-dir build-tsan -E "$unsanitized|^networks_" --output-on-failure -j"$jobs" \
  --timeout 900

# A minute of fuzzing each: the model loader from seed models the model
# writer makes now, the photo loader from the hostile photo files made from
# Debian packages' test data (no binary files are kept in the repository).
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELARIN_BUILD_FUZZERS=ON \
  -DPELARIN_SANITIZE=address,undefined -DPELARIN_BUILD_TESTS=OFF -DPELARIN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target model_loader_fuzzer photo_loader_fuzzer
rm -rf build-fuzz/seeds build-fuzz/corpus build-fuzz/photo-seeds build-fuzz/photo-corpus
mkdir -p build-fuzz/corpus build-fuzz/photo-corpus
build/tools/pelarin-make-seed-models build-fuzz/seeds
python3 tests/support/make_hostile_photos.py build-fuzz/photo-seeds >/dev/null
rm build-fuzz/photo-seeds/manifest.tsv
export PELARIN_SETTINGS_FILE=$PWD/build-fuzz/Pelarin.plist  # not the user's settings

# fuzz NAME OPTIONS...: a minute of build-fuzz/fuzz/NAME; an input that fails
# is kept as build-fuzz/NAME-crash-* and ends the run.
fuzz() {
  local name=$1
  shift
  if ! build-fuzz/fuzz/"$name" -max_total_time=60 -artifact_prefix=build-fuzz/"$name"- "$@" \
    >build-fuzz/"$name".log 2>&1; then
    cat build-fuzz/"$name".log
    echo "$name found a failing input: build-fuzz/$name-* (replay: build-fuzz/fuzz/$name FILE)"
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' build-fuzz/"$name".log || true  # how much fuzzing happened
}
fuzz model_loader_fuzzer -timeout=10 -dict=fuzz/model_loader.dict build-fuzz/corpus build-fuzz/seeds
fuzz photo_loader_fuzzer -timeout=20 -rss_limit_mb=4096 build-fuzz/photo-corpus build-fuzz/photo-seeds
