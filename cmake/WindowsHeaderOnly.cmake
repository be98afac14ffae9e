# The header-only libraries of a Windows build, taken from the Debian packages of the
# build machine: nlohmann-json, fmt and spdlog (both header-only here) as installed, and
# cpp-httplib's single header from its Debian source package (the installed header is the
# declarations of the Linux shared library). /usr/include itself cannot be on a Windows
# include path, so each library comes in through a link of its own.
#   QUILLMARK_HTTPLIB_DIR: the folder that holds the full httplib.h
#                          (scripts/debian-source.sh cpp-httplib fetches it)
set(QUILLMARK_HTTPLIB_DIR "" CACHE PATH "folder of the header-only httplib.h")

set(header_only_dir "${CMAKE_BINARY_DIR}/header-only")
file(MAKE_DIRECTORY "${header_only_dir}")
foreach(library nlohmann fmt spdlog)
  if(NOT EXISTS "/usr/include/${library}")
    message(FATAL_ERROR "/usr/include/${library} is missing (see scripts/packages.txt)")
  endif()
  file(CREATE_LINK "/usr/include/${library}" "${header_only_dir}/${library}" SYMBOLIC)
endforeach()

add_library(windows_header_only INTERFACE)
target_include_directories(windows_header_only SYSTEM INTERFACE "${header_only_dir}")
target_compile_definitions(windows_header_only INTERFACE FMT_HEADER_ONLY)

if(QUILLMARK_HTTPLIB_DIR)
  if(NOT EXISTS "${QUILLMARK_HTTPLIB_DIR}/httplib.h")
    message(FATAL_ERROR "no httplib.h in ${QUILLMARK_HTTPLIB_DIR}")
  endif()
  add_library(windows_httplib INTERFACE)
  target_include_directories(windows_httplib SYSTEM INTERFACE "${QUILLMARK_HTTPLIB_DIR}")
  target_link_libraries(windows_httplib INTERFACE ws2_32 crypt32)
endif()
