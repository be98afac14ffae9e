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

# The executables' icon and manifest (src/windows/) go through windres.
enable_language(RC)

# UNICODE and _WIN32_WINNT come from the toolchain file.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX)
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
# The zlib of Debian's mingw-w64 package, on the toolchain's own paths.
quillmark_windows_library(PkgConfig::AUDIT_ZLIB LIBS "z")
# The full single-file httplib.h of Debian's cpp-httplib source package.
quillmark_windows_library(PkgConfig::HTTPLIB INCLUDE "${deps}/include/httplib" LIBS "ws2_32")
quillmark_windows_library(nlohmann_json::nlohmann_json INCLUDE "${deps}/include")
quillmark_windows_library(fmt::fmt INCLUDE "${deps}/include" DEFINES FMT_HEADER_ONLY)
quillmark_windows_library(spdlog::spdlog INCLUDE "${deps}/include" LIBS fmt::fmt DEFINES SPDLOG_HEADER_ONLY)
# The WebView2 SDK's headers. Its static loader is built for the other toolchain's
# runtime (security cookies, guarded calls), which mingw-w64 lacks, so the loader DLL
# goes beside the executable and is loaded at run time.
quillmark_windows_library(WebView2::headers INCLUDE "${deps}/webview2/include")
set(QUILLMARK_WEBVIEW2_LOADER_DLL "${deps}/webview2/x64/WebView2Loader.dll")
# The loader beside the executables (all in the build's top folder), where the transport
# looks for it.
set(QUILLMARK_BESIDE_LOADER "${CMAKE_BINARY_DIR}/WebView2Loader.dll")
add_custom_command(OUTPUT "${QUILLMARK_BESIDE_LOADER}"
  COMMAND "${CMAKE_COMMAND}" -E copy "${QUILLMARK_WEBVIEW2_LOADER_DLL}" "${QUILLMARK_BESIDE_LOADER}"
  DEPENDS "${QUILLMARK_WEBVIEW2_LOADER_DLL}" VERBATIM)
add_custom_target(webview2_loader_beside DEPENDS "${QUILLMARK_BESIDE_LOADER}")
function(quillmark_beside_loader target)
  add_dependencies(${target} webview2_loader_beside)
endfunction()

add_executable(embed_files IMPORTED GLOBAL)
set_target_properties(embed_files PROPERTIES IMPORTED_LOCATION "${QUILLMARK_EMBED_FILES}")

include(cmake/Quillmark.cmake)
add_subdirectory(shell)
add_subdirectory(config)

# The application itself needs every platform adapter; the build says which are missing.
get_property(missing_platform GLOBAL PROPERTY QUILLMARK_MISSING_PLATFORM)
if(missing_platform)
  message(FATAL_ERROR "Windows: platform adapters not written: ${missing_platform}")
endif()
add_subdirectory(src)

# The zip for pharmacies: one folder holding the executable, the loader beside it and
# how to install the WebView2 runtime.
set(QUILLMARK_WINDOWS_ZIP "${CMAKE_BINARY_DIR}/quillmark-windows-x64.zip" CACHE FILEPATH "the Windows zip")
quillmark_beside_loader(quillmark)
set(package_root "${CMAKE_BINARY_DIR}/package")
set(package_readme "${CMAKE_SOURCE_DIR}/packaging/windows/README.txt")
add_custom_command(OUTPUT "${QUILLMARK_WINDOWS_ZIP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${package_root}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${package_root}/quillmark"
  COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:quillmark>" "${QUILLMARK_BESIDE_LOADER}" "${package_readme}"
          "${package_root}/quillmark"
  COMMAND "${CMAKE_COMMAND}" -E chdir "${package_root}" "${CMAKE_COMMAND}" -E tar cf "${QUILLMARK_WINDOWS_ZIP}"
          --format=zip quillmark
  DEPENDS quillmark webview2_loader_beside "${QUILLMARK_BESIDE_LOADER}" "${package_readme}"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS "${QUILLMARK_WINDOWS_ZIP}")
add_subdirectory(tests/webview2_standin)
if(EXISTS "${CMAKE_SOURCE_DIR}/tests/windows_window/CMakeLists.txt")
  add_subdirectory(tests/windows_window)
endif()
