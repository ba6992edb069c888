# Helpers that give every target of ours the same layout, warnings and test registration.

function(quorvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # Warnings are printed in every build and stop only the builds that ask for it (scripts/test, .ci/run):
  # a newer compiler's new warning never stops a user's or a packager's build.
  if(QUORVEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # GCC 12's optimiser reports false buffer-overlap, overflow and use-after-free warnings inside
    # libstdc++ (std::string, std::vector inserts, std::stop_token's reference count) at -O2/-O3: keep
    # them visible but not fatal in optimised builds.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE
        $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=array-bounds -Wno-error=maybe-uninitialized -Wno-error=use-after-free>)
    endif()
  endif()
endfunction()

# quorvex_unity(<target>): the target's sources compile in batches, each batch one translation unit,
# so the headers and the templates they instantiate are compiled once per batch instead of once per
# file: a clean build takes a third of the time. File-local names must therefore be unique within a
# target.
function(quorvex_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORVEX_UNITY_BATCH_SIZE})
  # GCC takes a class in an included file for one in a header, and warns of its file-local members.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# quorvex_test_code(<target>): code that tests or measures our modules, not code under test. In the
# sanitized build it goes without AddressSanitizer's instrumentation and without debug information: a
# third of its compile time. The modules it links keep both, and the whole binary keeps the runtime,
# so every heap block is still checked where our code touches it.
function(quorvex_test_code target)
  if(QUORVEX_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=address -g0)
    # The binary still runs on AddressSanitizer's allocator, which tests of the heap must know.
    target_compile_definitions(${target} PRIVATE QUORVEX_ADDRESS_SANITIZER_RUNTIME=1)
  endif()
endfunction()

# quorvex_layering(<Target> <module|test|benchmark|app> [LINK ...] [LINK_PRIVATE ...] [INTERNAL_HEADERS ...])
# Records a target for scripts/check-layering: its kind, its folder (the current source folder, whose
# own .h and .cpp files are scanned), its public and private links and, for a module, its private
# headers. quorvex_write_layering() writes every record to <build>/QuorvexLayering.txt, one a line:
#   kind|target|folder|public links|private links|private headers   (lists joined with ",")
function(quorvex_layering target kind)
  cmake_parse_arguments(ARG "" "" "LINK;LINK_PRIVATE;INTERNAL_HEADERS" ${ARGN})
  list(JOIN ARG_LINK "," _public)
  list(JOIN ARG_LINK_PRIVATE "," _private)
  list(JOIN ARG_INTERNAL_HEADERS "," _internal)
  set_property(GLOBAL APPEND PROPERTY QUORVEX_LAYERING
    "${kind}|${target}|${CMAKE_CURRENT_SOURCE_DIR}|${_public}|${_private}|${_internal}")
endfunction()

# Called once at the end of the top-level CMakeLists.txt.
function(quorvex_write_layering)
  get_property(_records GLOBAL PROPERTY QUORVEX_LAYERING)
  list(JOIN _records "\n" _text)
  file(WRITE "${PROJECT_BINARY_DIR}/QuorvexLayering.txt" "${_text}\n")
endfunction()

# quorvex_module(<Name> SOURCES ... [LINK <public deps>] [LINK_PRIVATE <private deps>]
#                [INTERNAL_HEADERS <headers>])
# One static library per module; headers sit beside sources and are included as "<Name>/<File>.h".
# A header named under INTERNAL_HEADERS is private to the module: only its own sources and its own
# test binary (<Name>Tests) may include it (scripts/check-layering enforces this).
function(quorvex_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;LINK_PRIVATE;INTERNAL_HEADERS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${QUORVEX_SOURCES_DIR}" "${QUORVEX_SOURCES_DIR}/Git")
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_LINK_PRIVATE})
  target_compile_options(${name} PRIVATE ${QUORVEX_UBSAN_OPTIONS})
  quorvex_warnings(${name})
  quorvex_unity(${name})
  quorvex_layering(${name} module LINK ${ARG_LINK} LINK_PRIVATE ${ARG_LINK_PRIVATE}
    INTERNAL_HEADERS ${ARG_INTERNAL_HEADERS})
endfunction()

# quorvex_test(<Name> SOURCES ... [LINK ...] [SECRET_SERVICE] [QT])
# One GoogleTest executable registered as one ctest test. SECRET_SERVICE runs it inside a private
# D-Bus session with an unlocked gnome-keyring; QT runs it with the offscreen platform.
function(quorvex_test name)
  cmake_parse_arguments(ARG "SECRET_SERVICE;QT" "TIMEOUT" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} TestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  quorvex_warnings(${name})
  quorvex_test_code(${name})
  quorvex_unity(${name})
  quorvex_layering(${name} test LINK_PRIVATE ${ARG_LINK} TestSupport)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  if(ARG_SECRET_SERVICE)
    add_test(NAME ${name} COMMAND "${PROJECT_SOURCE_DIR}/scripts/with-secret-service" $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  set(_env "QUORVEX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" "QUORVEX_BUILD_DIR=${PROJECT_BINARY_DIR}")
  if(ARG_QT)
    list(APPEND _env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "${_env}")
endfunction()

# quorvex_benchmark(<Name> SOURCES ... [LINK ...]): a Google Benchmark executable, not run by ctest.
function(quorvex_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/Benchmarks")
  quorvex_warnings(${name})
  quorvex_test_code(${name})
  quorvex_layering(${name} benchmark LINK_PRIVATE ${ARG_LINK})
endfunction()
