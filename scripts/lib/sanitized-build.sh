# Sourced by scripts/test and scripts/fuzz: the one clang build, under AddressSanitizer and UBSan
# with libFuzzer's coverage feedback, that holds both the test programs and the fuzz targets, so
# CI compiles the tree once. Both scripts must configure it with exactly these options, or each
# run would reconfigure and rebuild what the other built.
sanitized_build=build/test

# Line tables are all a sanitizer's stack trace needs; full debug information would add a tenth
# to the compile time of every CI run.
configure_sanitized_build() {
  cmake -S . -B "$sanitized_build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only \
    -DVEK_SANITIZE=address,undefined -DVEK_BUILD_FUZZ=ON \
    -DVEK_BUILD_TESTS=ON -DVEK_BUILD_BENCH=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
}
