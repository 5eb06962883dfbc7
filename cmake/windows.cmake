# The Windows build: the builder's command line (tamarquill.exe), its libraries and their unit tests. The
# same sources as on Linux; where a piece needs the system, its NAME_win32.cpp stands in for NAME.cpp
# (cmake/platform_sources.cmake). Tests run under wine (the tool chain file's emulator).

# Windows 7's API is enough (ReadDirectoryChangesW, ReplaceFileW, WSAPoll); UNICODE makes every unnamed
# system call the wide one, so that no file name passes through a code page.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _POSIX_THREAD_SAFE_FUNCTIONS)

# Tests that fork, or test POSIX pieces whose Windows counterparts have tests of their own.
set(BRINDLECOR_POSIX_ONLY_SOURCES ${CMAKE_SOURCE_DIR}/common/settings/common_test.cpp)

brindlecor_library(brindlecor_common
  DIRS common/text common/system common/format common/settings common/session symbol_file)
find_path(ZOPFLI_INCLUDE_DIR zopfli/zopfli.h REQUIRED)
find_library(ZOPFLI_LIBRARY NAMES libzopfli.a zopfli REQUIRED)
# mingw-w64's zlib, linked in, so that tamarquill.exe needs no zlib1.dll beside it.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
brindlecor_library(tamarquill_core
  DIRS builder/log builder/files builder/definitions builder/http_files builder/site builder/image builder/download
  LINK brindlecor_common ${ZOPFLI_LIBRARY} ZLIB::ZLIB)
target_include_directories(tamarquill_core PRIVATE ${ZOPFLI_INCLUDE_DIR})
brindlecor_library(brindlecor_option_parser DIRS option_parser LINK CLI11::CLI11 brindlecor_common)
brindlecor_library(brindlecor_symbol_json DIRS symbol_file/json
  LINK brindlecor_common nlohmann_json::nlohmann_json)
brindlecor_library(tamarquill_shell DIRS builder/system builder/console builder/command_line builder/session
  LINK tamarquill_core brindlecor_option_parser brindlecor_symbol_json nlohmann_json::nlohmann_json ws2_32)
brindlecor_version_definitions(tamarquill_shell BRINDLECOR_BUILDER ${BRINDLECOR_BUILDER_VERSION})

add_executable(tamarquill ${CMAKE_SOURCE_DIR}/builder/command_line/tamarquill_main_win32.cpp)
target_link_libraries(tamarquill PRIVATE tamarquill_shell shell32)

# The fixtures' few POSIX calls (tests/support/posix_test_win32.h), in every unit test of the build.
foreach(library brindlecor_common tamarquill_core brindlecor_option_parser brindlecor_symbol_json tamarquill_shell)
  if(TARGET ${library}_tests)
    target_compile_options(${library}_tests PRIVATE -include ${CMAKE_SOURCE_DIR}/tests/support/posix_test_win32.h)
  endif()
endforeach()
