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
quillmark_windows_library(nlohmann_json::nlohmann_json INCLUDE "${deps}/include")
quillmark_windows_library(fmt::fmt INCLUDE "${deps}/include" DEFINES FMT_HEADER_ONLY)
quillmark_windows_library(spdlog::spdlog INCLUDE "${deps}/include" LIBS fmt::fmt DEFINES SPDLOG_HEADER_ONLY)
# The WebView2 SDK's headers. Its static loader is built for the other toolchain's
# runtime (security cookies, guarded calls), which mingw-w64 lacks, so the loader DLL
# goes beside the executable and is loaded at run time.
quillmark_windows_library(WebView2::headers INCLUDE "${deps}/webview2/include")
set(QUILLMARK_WEBVIEW2_LOADER_DLL "${deps}/webview2/x64/WebView2Loader.dll")
# The loader beside the executable, where the transport looks for it.
function(quillmark_beside_loader target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${QUILLMARK_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:${target}>"
    VERBATIM)
endfunction()

add_executable(embed_files IMPORTED GLOBAL)
set_target_properties(embed_files PROPERTIES IMPORTED_LOCATION "${QUILLMARK_EMBED_FILES}")

include(cmake/Quillmark.cmake)
add_subdirectory(shell)
add_subdirectory(config)

# The application itself needs every platform adapter and the features' libraries for
# mingw-w64; until then the Windows build stops at the host libraries and the window
# transport, and says what it lacks.
get_property(missing_platform GLOBAL PROPERTY QUILLMARK_MISSING_PLATFORM)
set(QUILLMARK_WINDOWS_APP OFF CACHE BOOL "build quillmark.exe and quillmark-devhost.exe")
if(missing_platform)
  message(STATUS "Windows: no executables yet; platform adapters not written: ${missing_platform}")
elseif(NOT QUILLMARK_WINDOWS_APP)
  message(STATUS "Windows: executables off (QUILLMARK_WINDOWS_APP)")
else()
  add_subdirectory(src)
endif()

# The zip for pharmacies: the executable, the loader beside it and how to install the
# WebView2 runtime.
if(TARGET quillmark)
  quillmark_beside_loader(quillmark)
  set(package_dir "${CMAKE_BINARY_DIR}/package/quillmark")
  set(package_zip "${CMAKE_BINARY_DIR}/quillmark-${PROJECT_VERSION}-windows-x64.zip")
  add_custom_command(OUTPUT "${package_zip}"
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${package_dir}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${package_dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:quillmark>" "${QUILLMARK_WEBVIEW2_LOADER_DLL}"
            "${CMAKE_SOURCE_DIR}/packaging/windows/README.txt" "${package_dir}"
    COMMAND "${CMAKE_COMMAND}" -E tar cf "${package_zip}" --format=zip quillmark
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/package"
    DEPENDS quillmark "${CMAKE_SOURCE_DIR}/packaging/windows/README.txt"
    VERBATIM)
  add_custom_target(windows_zip ALL DEPENDS "${package_zip}")
endif()
if(EXISTS "${CMAKE_SOURCE_DIR}/tests/windows_window/CMakeLists.txt")
  add_subdirectory(tests/windows_window)
endif()
