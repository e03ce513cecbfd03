# Build configurations shared by the scripts (sourced, not run).

# The station as it ships: scripts/run.sh builds it, and scripts/test.sh
# builds and tests this same configuration (same compiler, flags and build
# type) with its tests.
TAVO_RELEASE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

# ASan+UBSan under clang, so that the fuzz targets are real libFuzzer
# binaries.
TAVO_SANITIZE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang
  -DCMAKE_CXX_COMPILER=clang++ -DTAVO_SANITIZE=ON)
