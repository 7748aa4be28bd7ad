# Sourced by scripts/test and scripts/fuzz: the one clang build, under AddressSanitizer and UBSan
# (with libFuzzer's coverage feedback in the code the fuzz targets reach), that holds both the test
# programs and the fuzz targets, so CI compiles the tree once. Both scripts must configure it with exactly these options, or each
# run would reconfigure and rebuild what the other built.
sanitized_build=build/test
# The ThreadSanitizer build of `scripts/test --tsan`, a second build of the whole tree.
thread_sanitized_build=build/tsan

# Line tables are all a sanitizer's stack trace needs; full debug information would add a tenth
# to the compile time of every CI run.
configure_sanitized_build() {
  cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DVEK_SANITIZE=address,undefined -DVEK_BUILD_FUZZ=ON \
    -DVEK_BUILD_TESTS=ON -DVEK_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
}

# Clang as well: g++ refuses Boost.Asio's atomic fences under ThreadSanitizer (-Wtsan), and the
# build treats every warning as an error.
configure_thread_sanitized_build() {
  cmake -S . -B "$thread_sanitized_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DVEK_SANITIZE=thread \
    -DVEK_BUILD_TESTS=ON -DVEK_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
}

# The whole thread build is a second compile of the tree, too long for every CI run. One file whose
# socket reads and writes complete through Boost.Asio's fences (g++ refuses it there), compiled as
# the thread run compiles every file, shows within a minute whether that build still compiles.
# Under clang the file compiles within its folder's batch, so the probe is the batch that holds it.
thread_sanitized_probe_file=rivo/StreamClient.cpp
thread_sanitized_probe_dir=src/wire/CMakeFiles/vek_wire.dir
check_thread_sanitized_build() {
  configure_thread_sanitized_build
  local batch
  batch=$(grep -l -F "/src/wire/$thread_sanitized_probe_file\"" \
    "$thread_sanitized_build/$thread_sanitized_probe_dir"/Unity/unity_*_cxx.cxx | head -n 1 || true)
  local target="$thread_sanitized_probe_dir/$thread_sanitized_probe_file.o"
  [ -n "$batch" ] && target="$thread_sanitized_probe_dir/Unity/$(basename "$batch").o"
  cmake --build "$thread_sanitized_build" --target "$target"
}
