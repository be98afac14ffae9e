# Shared helpers of the build.

# quillmark_embed(<target> <symbol> <output.cpp> COMPRESS|RAW DIR <folder> | FILES <f>...)
# Generates a source holding a table of shell::EmbeddedFile named <symbol>.
function(quillmark_embed target symbol output mode)
  cmake_parse_arguments(EMBED "" "DIR;STRIP" "FILES" ${ARGN})
  if(EMBED_DIR)
    file(GLOB_RECURSE embed_inputs CONFIGURE_DEPENDS "${EMBED_DIR}/*")
    set(source_args --dir "${EMBED_DIR}")
  else()
    set(embed_inputs ${EMBED_FILES})
    set(source_args --strip "${EMBED_STRIP}" --files ${EMBED_FILES})
  endif()
  add_custom_command(
    OUTPUT "${output}"
    COMMAND embed_files --mode ${mode} --symbol ${symbol} --out "${output}" ${source_args}
    DEPENDS embed_files ${embed_inputs}
    COMMENT "Embedding ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()

# quillmark_add_test(<name> SOURCES ... LIBS ...)
function(quillmark_add_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;LIBS" ${ARGN})
  # While several people work in one tree, a test whose sources are not written yet
  # can be left out with -DQUILLMARK_SKIP_INCOMPLETE_TESTS=ON.
  if(QUILLMARK_SKIP_INCOMPLETE_TESTS)
    foreach(source ${QT_SOURCES})
      if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
        message(STATUS "leaving out ${name}: ${source} is missing")
        return()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUILLMARK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLMARK_BINARY_DIR="${CMAKE_BINARY_DIR}"
    QUILLMARK_INTERFACE_DIR="${QUILLMARK_INTERFACE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
