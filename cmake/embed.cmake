# Turns files into C++ byte arrays at build time, so the program reads no file at run time.
#
# quorvane_embed(<target> NAMESPACE <ns> FILES <symbol>=<path> ...)
# adds a generated source to <target> that defines, for each pair,
#   extern const std::span<const std::uint8_t> <ns>::<symbol>;
# and a matching header <target>_embedded.h on the target's include path.

set(QUORVANE_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(quorvane_embed target)
  cmake_parse_arguments(ARG "" "NAMESPACE" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/embedded/${target})
  set(header ${out_dir}/${target}_embedded.h)
  set(header_text "#pragma once\n#include <cstdint>\n#include <span>\n#include <string_view>\nnamespace ${ARG_NAMESPACE} {\n")
  set(sources)
  foreach(pair IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 symbol)
    list(GET parts 1 path)
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(cpp ${out_dir}/${symbol}.cpp)
    add_custom_command(
      OUTPUT ${cpp}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${path} -DOUTPUT=${cpp} -DSYMBOL=${symbol}
              -DNAMESPACE=${ARG_NAMESPACE} -P ${QUORVANE_EMBED_SCRIPT}
      DEPENDS ${path} ${QUORVANE_EMBED_SCRIPT}
      COMMENT "Embedding ${path}"
      VERBATIM)
    list(APPEND sources ${cpp})
    string(APPEND header_text "extern const std::span<const std::uint8_t> ${symbol};\n")
    string(APPEND header_text "inline std::string_view ${symbol}_text() { return {reinterpret_cast<const char*>(${symbol}.data()), ${symbol}.size()}; }\n")
  endforeach()
  string(APPEND header_text "}  // namespace ${ARG_NAMESPACE}\n")
  file(GENERATE OUTPUT ${header} CONTENT "${header_text}")
  target_sources(${target} PRIVATE ${sources})
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
