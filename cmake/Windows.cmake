# The Windows build, cross-compiled with cmake/mingw-w64.cmake. What the Linux build
# finds with pkg-config comes here from the prefix that scripts/windows/fetch-deps.sh
# fills (SQLite and Brotli built from Debian's sources, the WebView2 SDK from NuGet,
# the header-only libraries of the Debian packages). The embedding tool is a program
# of the Linux build: QUILLMARK_EMBED_FILES names it.
set(QUILLMARK_WINDOWS_DEPS "${CMAKE_SOURCE_DIR}/build-windows/deps/prefix" CACHE PATH "Windows dependencies")
set(QUILLMARK_EMBED_FILES "" CACHE FILEPATH "embed_files of the Linux build")
if(NOT EXISTS "${QUILLMARK_WINDOWS_DEPS}/webview2/include/WebView2.h")
  message(FATAL_ERROR "No Windows dependencies in ${QUILLMARK_WINDOWS_DEPS}: run scripts/windows/fetch-deps.sh")
endif()
if(NOT EXISTS "${QUILLMARK_EMBED_FILES}")
  message(FATAL_ERROR "QUILLMARK_EMBED_FILES must name embed_files of the Linux build")
endif()

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
find_package(Threads REQUIRED)

function(quillmark_windows_library name)
  cmake_parse_arguments(LIB "" "" "INCLUDE;LIBS;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${LIB_INCLUDE}"
                                           INTERFACE_LINK_LIBRARIES "${LIB_LIBS}"
                                           INTERFACE_COMPILE_DEFINITIONS "${LIB_DEFINES}")
endfunction()

set(deps "${QUILLMARK_WINDOWS_DEPS}")
quillmark_windows_library(PkgConfig::SQLITE INCLUDE "${deps}/include" LIBS "${deps}/lib/libsqlite3.a")
quillmark_windows_library(PkgConfig::BROTLI INCLUDE "${deps}/include"
  LIBS "${deps}/lib/libbrotlienc.a;${deps}/lib/libbrotlidec.a;${deps}/lib/libbrotlicommon.a")
quillmark_windows_library(nlohmann_json::nlohmann_json INCLUDE "${deps}/include")
quillmark_windows_library(fmt::fmt INCLUDE "${deps}/include" DEFINES FMT_HEADER_ONLY)
quillmark_windows_library(spdlog::spdlog INCLUDE "${deps}/include" LIBS fmt::fmt DEFINES SPDLOG_HEADER_ONLY)
# The WebView2 SDK's headers. Its static loader is built for the other toolchain's
# runtime (security cookies, guarded calls), which mingw-w64 lacks, so the loader DLL
# goes beside the executable and is loaded at run time.
quillmark_windows_library(WebView2::headers INCLUDE "${deps}/webview2/include")
set(QUILLMARK_WEBVIEW2_LOADER_DLL "${deps}/webview2/x64/WebView2Loader.dll")

add_executable(embed_files IMPORTED GLOBAL)
set_target_properties(embed_files PROPERTIES IMPORTED_LOCATION "${QUILLMARK_EMBED_FILES}")

include(cmake/Quillmark.cmake)
add_subdirectory(shell)
add_subdirectory(config)
if(EXISTS "${CMAKE_SOURCE_DIR}/tests/windows_window/CMakeLists.txt")
  add_subdirectory(tests/windows_window)
endif()
