# The libraries of the Windows build: those of mingw-w64's own packages, and the others built for the target
# by scripts/windows-libs into the build folder, where they stay for the next configure.
set(BRINDLECOR_THIRD_PARTY ${CMAKE_BINARY_DIR}/third-party)
execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-libs ${BRINDLECOR_THIRD_PARTY}
  RESULT_VARIABLE windows_libs_status)
if(NOT windows_libs_status EQUAL 0)
  message(FATAL_ERROR "scripts/windows-libs failed (scripts/install-deps --windows installs what it needs)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${BRINDLECOR_THIRD_PARTY})
list(APPEND CMAKE_PREFIX_PATH ${BRINDLECOR_THIRD_PARTY})
# The Qt windows and the emulator are Linux-only for now.
set(BRINDLECOR_BUILD_WINDOWS OFF CACHE BOOL "Build the Qt Widgets windows" FORCE)
