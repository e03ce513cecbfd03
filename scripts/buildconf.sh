# Build configurations shared by the scripts (sourced, not run).

# The station as it ships: scripts/run.sh builds it, and scripts/test.sh
# builds and tests this same configuration (same compiler, flags and build
# type) with its tests.
# Each library is compiled in batches of files (unity build): GCC then loads
# the precompiled Qt headers and parses the shared headers once per batch
# instead of once per file, which halves the time of the libraries. The
# sanitizer build below compiles file by file, so a file that compiles only
# thanks to what a batch neighbour included still fails there.
# No precompiled headers here: GCC's are 120-250 MB each, and with one per
# library and test folder they took some 6 GB, which filled a CI disk; the
# batches already parse Qt's headers once per batch. The debug information is
# kept, compressed (-gz): every test program carries its libraries' copy, and
# uncompressed they took another 4 GB.
TAVO_RELEASE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVO_UNITY=ON -DTAVO_PCH=OFF
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g -gz -DNDEBUG"
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g -gz -DNDEBUG"
  -DCMAKE_EXE_LINKER_FLAGS_RELWITHDEBINFO=-gz)

# ASan+UBSan under clang, so that the fuzz targets are real libFuzzer
# binaries. Line tables are all the sanitizers' reports need: without the
# rest of the debug information, compiles and links are quicker and the
# test programs a fraction of the size.
TAVO_SANITIZE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang
  -DCMAKE_CXX_COMPILER=clang++ -DTAVO_SANITIZE=ON
  -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only
  -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only)

# tavo_configure <build folder> <cmake arguments>...
# Configures a build folder for Ninja, which starts each step as soon as its
# inputs are there (Make goes through a recursive run and a dependency scan
# per target, for some hundred test programs). A folder that another
# generator made is configured afresh: CMake cannot switch it.
tavo_configure() {
  local dir=$1
  shift
  if [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$dir/CMakeCache.txt"; then
    rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  cmake -G Ninja -S . -B "$dir" "$@" >/dev/null
}

# tavo_build <build folder> <cmake --build arguments>...
# Builds twice: the second pass is a no-op unless a form changed. uic writes
# a form's header while Ninja runs, and Ninja, which never learns that the
# header is an output of that step, has already judged the files that
# include it by the header's earlier time: they are compiled again only by
# the next build.
tavo_build() {
  local dir=$1
  shift
  cmake --build "$dir" "$@"
  cmake --build "$dir" "$@"
}
