# Helpers that give every target of ours the same layout, warnings and test registration.

function(quorvex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # GCC 12's optimiser reports false buffer-overlap and overflow warnings inside libstdc++ (std::string,
  # std::vector inserts) at -O2/-O3: keep them visible but not fatal in optimised builds.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE
      $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=stringop-overflow -Wno-error=stringop-overread -Wno-error=array-bounds -Wno-error=maybe-uninitialized>)
  endif()
endfunction()

# quorvex_module(<Name> SOURCES ... [LINK <public deps>] [LINK_PRIVATE <private deps>])
# One static library per module; headers sit beside sources and are included as "<Name>/<File>.h".
function(quorvex_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;LINK_PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${QUORVEX_SOURCES_DIR}" "${QUORVEX_SOURCES_DIR}/Git")
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_LINK_PRIVATE})
  quorvex_warnings(${name})
endfunction()

# quorvex_test(<Name> SOURCES ... [LINK ...] [SECRET_SERVICE] [QT])
# One GoogleTest executable registered as one ctest test. SECRET_SERVICE runs it inside a private
# D-Bus session with an unlocked gnome-keyring; QT runs it with the offscreen platform.
function(quorvex_test name)
  cmake_parse_arguments(ARG "SECRET_SERVICE;QT" "TIMEOUT" "SOURCES;LINK" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} TestSupport GTest::gtest GTest::gmock GTest::gtest_main)
  quorvex_warnings(${name})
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
endfunction()
