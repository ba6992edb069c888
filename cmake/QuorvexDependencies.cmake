# System libraries, found once for every module. C libraries without CMake packages come from pkg-config.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

pkg_check_modules(LIBGIT2 REQUIRED IMPORTED_TARGET libgit2>=1.5)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
# Debian's cmark-gfm extensions package ships no pkg-config file.
find_library(CMARK_GFM_EXTENSIONS_LIBRARY NAMES cmark-gfm-extensions REQUIRED)
find_path(CMARK_GFM_EXTENSIONS_INCLUDE_DIR NAMES cmark-gfm-core-extensions.h REQUIRED)
add_library(cmark-gfm-extensions UNKNOWN IMPORTED)
set_target_properties(cmark-gfm-extensions PROPERTIES
  IMPORTED_LOCATION "${CMARK_GFM_EXTENSIONS_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${CMARK_GFM_EXTENSIONS_INCLUDE_DIR}"
  INTERFACE_LINK_LIBRARIES PkgConfig::CMARK_GFM)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)

# Qt is needed beyond the application: the widget layers of the UI modules are built (and tested and
# benchmarked) with every configuration.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Svg DBus Network Test)

if(QUORVEX_BUILD_TESTS OR QUORVEX_BUILD_BENCHMARKS)
  # TestSupport (fixtures shared by tests and benchmarks) links GoogleTest.
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

if(QUORVEX_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
