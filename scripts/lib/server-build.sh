# Sourced by scripts/run and .ci/run: the owners' build of the server and the account tool. CI
# builds it with these very options, so a change that breaks an owner's build (Debian's g++ warns
# where clang does not, and RelWithDebInfo defines NDEBUG) fails CI, not the owner's first start.
server_build=build/release

# A compiler warning fails the build, so that none creeps in unseen.
build_server() {
  cmake -S . -B "$server_build" -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEK_BUILD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$server_build" -j "$(nproc)" --target vek-server vek-accounts
}
