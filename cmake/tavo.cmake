# Build helpers: one static library per subsystem folder, one Qt Test
# executable per tst_*.cpp file, fuzz targets and benchmarks.

# Qt's headers are most of the work of every compile (seconds per file, more
# in the sanitizer build): each library precompiles the ones nearly every
# file includes, and the tests of one folder, which share their flags, share
# one precompiled <QtTest>.
set(TAVO_PCH_QT <QByteArray> <QHash> <QList> <QObject> <QString> <QStringList> <QVariant>)

# tavo_qt_pch(<target> [<more headers>...]): the target's files start from
# the precompiled Qt headers and the headers named, which a folder gives when
# nearly all its files include a large one (nothing without TAVO_PCH).
function(tavo_qt_pch target)
  if(TAVO_PCH)
    target_precompile_headers(${target} PRIVATE ${TAVO_PCH_QT} ${ARGN})
  endif()
endfunction()

# tavo_library(<name> [DIR <subdir>] [LINK <libs>...] [PRIVATE <libs>...]
#              [PCH <headers>...])
# Builds the static library tavo_<name> from every .cpp/.h/.qrc in the
# current folder (or DIR below it). Headers are included as "<folder>/<file>.h"
# relative to src/. LINK names what the library's headers expose to its users,
# PRIVATE what only its sources use, so that users do not see it. PCH adds
# headers to the precompiled ones.
function(tavo_library name)
  cmake_parse_arguments(ARG "" "DIR" "LINK;PRIVATE;PCH" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIR)
    set(dir ${dir}/${ARG_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  add_library(tavo_${name} STATIC ${srcs})
  target_include_directories(tavo_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tavo_${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE})
  tavo_qt_pch(tavo_${name} ${ARG_PCH})
  set_target_properties(tavo_${name} PROPERTIES UNITY_BUILD ${TAVO_UNITY})
  if(NOT name IN_LIST TAVO_UNFUZZED_LIBS)
    if(TAVO_FUZZ_COVERAGE)
      target_compile_options(tavo_${name} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
    target_compile_options(tavo_${name} PRIVATE ${TAVO_SANITIZE_LIB_OPT})
  endif()
endfunction()

# tavo_tests(LINK <libs>... [PCH <headers>...])
# One test executable and CTest test per tst_*.cpp in the current folder.
# Tests find their data under TAVO_TEST_DATA (the folder's data/ subfolder).
# PCH adds headers to the folder's precompiled ones.
function(tavo_tests)
  cmake_parse_arguments(ARG "" "" "LINK;PCH" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(pch_from "")
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LINK} Qt6::Test)
    # A test's moc output is included by its own file, which leaves the
    # generated mocs_compilation.cpp empty: loading the precompiled <QtTest>
    # into it would cost seconds (GCC's is some 300 MB) for nothing.
    set_source_files_properties(
      ${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    if(TAVO_PCH AND pch_from)
      target_precompile_headers(${target} REUSE_FROM ${pch_from})
    elseif(TAVO_PCH)
      target_precompile_headers(${target} PRIVATE <QtTest> ${TAVO_PCH_QT} ${ARG_PCH})
      set(pch_from ${target})
    endif()
    target_compile_definitions(${target} PRIVATE
      TAVO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
    add_test(NAME ${folder}.${base} COMMAND ${target})
    set_tests_properties(${folder}.${base} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1")
  endforeach()
endfunction()

# tavo_fuzzer(<name> SOURCE <file> CORPUS <dir> [SECONDS n] [LINK <libs>...])
# The source defines LLVMFuzzerTestOneInput. With clang it is a libFuzzer
# binary and CTest runs it for a few seconds over the seed corpus; otherwise a
# small driver replays every corpus file once. Nothing without TAVO_BUILD_FUZZ.
function(tavo_fuzzer name)
  if(NOT TAVO_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;SECONDS" "LINK" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 3)
  endif()
  set(target fuzz_${name})
  foreach(lib ${ARG_LINK})
    string(REGEX REPLACE "^tavo_" "" lib_name "${lib}")
    if(lib_name IN_LIST TAVO_UNFUZZED_LIBS)
      message(FATAL_ERROR "${target} calls ${lib}, which carries no coverage instrumentation: "
                          "take it out of TAVO_UNFUZZED_LIBS")
    endif()
  endforeach()
  if(TAVO_LIBFUZZER)
    add_executable(${target} ${ARG_SOURCE})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${TAVO_SANITIZE_LIB_OPT})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
    set(workdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_corpus)
    # Leaks count as findings; the suppressions are those of the tests.
    add_test(NAME fuzz.${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
              LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0
              $<TARGET_FILE:${target}> -max_total_time=${ARG_SECONDS}
              -rss_limit_mb=2048 -timeout=10 ${workdir} ${ARG_CORPUS})
    add_test(NAME fuzz.${name}.setup COMMAND ${CMAKE_COMMAND} -E make_directory ${workdir})
    set_tests_properties(fuzz.${name}.setup PROPERTIES FIXTURES_SETUP fuzz_${name}_dir)
    set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED fuzz_${name}_dir TIMEOUT 120)
  else()
    add_executable(${target} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/fuzz_replay.cpp)
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
    add_test(NAME fuzz.${name} COMMAND ${target} ${ARG_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()

# tavo_benchmark(<name> SOURCES <files>... [LINK <libs>...])
function(tavo_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/bench/buildnote.cpp)
  target_link_libraries(bench_${name} PRIVATE ${ARG_LINK} benchmark::benchmark)
  if(TAVO_SANITIZE)
    target_compile_definitions(bench_${name} PRIVATE TAVO_BENCH_SANITIZED)
  endif()
endfunction()
