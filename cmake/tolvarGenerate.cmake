# tolvar_generate: a parser written by tolvar at build time, compiled into a
# target.
#
#   tolvar_generate(TARGET GRAMMAR START [OUTPUT file] [EXTRACT] [OPTIONS option...])
#
# At build time this runs
#
#   tolvar GRAMMAR -gen START -cpp -no-main OPTIONS...
#
# in the current source folder (so GRAMMAR and the file names in OPTIONS are
# taken from there) and writes the C++ parser it prints to OUTPUT, by default
# TARGET-STEM-START.cc in the current binary folder (STEM: the grammar's file
# name without its last extension; a relative OUTPUT is taken in the binary
# folder too). The file is added to TARGET's sources, and TARGET gets
# tolvar::runtime: the include folder of the buffer header and C++17.
#
# The parser is written again when the grammar changes, when a file named after
# -externals in OPTIONS changes, and when tolvar itself does. A failed run
# writes no parser, shows tolvar's messages and fails the build; a run that succeeds
# keeps them to itself (the conflict reports of a large grammar run to hundreds
# of lines; tolvar GRAMMAR -check-conflicts prints them).
#
# EXTRACT first takes the grammar out of an RFC text, or out of an ABNF file
# written without the period that ends each definition in tolvar's own
# notation: tolvar -extract GRAMMAR writes it beside OUTPUT, with the extension
# .abnf in place of OUTPUT's, and the parser is generated from that file.
#
# The parser's functions are internal to its file except the start symbol's,
# p_START, with each byte of START other than a letter, a digit or _ made _
# (URI-reference gives p_URI_reference). Declare it where it is called:
#
#   #include <tolvar/qxbuf.h>
#   void p_URI_reference(qxbuf_t *qxb);
#
# tolvar::runtime is added to TARGET's own link libraries directly, not through
# target_link_libraries, so the call fits a target whichever form of
# target_link_libraries its other calls use. When TOLVAR_GENERATE_ENVIRONMENT
# is set (a list of NAME=VALUE), tolvar runs with those environment variables.

function(tolvar_generate target grammar start)
  # The script that runs tolvar at build time sits beside this file.
  set(run ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/tolvarGenerateRun.cmake)
  cmake_parse_arguments(PARSE_ARGV 3 arg "EXTRACT" "OUTPUT" "OPTIONS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvar_generate: unexpected arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "tolvar_generate: ${target} is not a target")
  endif()
  if(NOT TARGET tolvar::tolvar OR NOT TARGET tolvar::runtime)
    message(FATAL_ERROR "tolvar_generate needs the targets of find_package(tolvar)")
  endif()

  get_filename_component(grammar ${grammar} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(arg_OUTPUT)
    get_filename_component(output ${arg_OUTPUT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  else()
    get_filename_component(stem ${grammar} NAME_WLE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}-${stem}-${start}.cc)
  endif()

  # The grammar files the parser depends on: the grammar and every plain
  # argument after -externals, up to the next option.
  set(depends ${grammar})
  set(in_externals OFF)
  foreach(option IN LISTS arg_OPTIONS)
    if(option STREQUAL "-externals")
      set(in_externals ON)
    elseif(option MATCHES "^-")
      set(in_externals OFF)
    elseif(in_externals)
      get_filename_component(file ${option} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND depends ${file})
    endif()
  endforeach()

  set(extracted "")
  if(arg_EXTRACT)
    get_filename_component(dir ${output} DIRECTORY)
    get_filename_component(name ${output} NAME_WLE)
    set(extracted ${dir}/${name}.abnf)
  endif()

  # The options reach the script as one list argument.
  list(JOIN arg_OPTIONS "$<SEMICOLON>" options)
  set(environment)
  if(TOLVAR_GENERATE_ENVIRONMENT)
    set(environment ${CMAKE_COMMAND} -E env ${TOLVAR_GENERATE_ENVIRONMENT})
  endif()
  get_filename_component(grammar_name ${grammar} NAME)
  add_custom_command(
      OUTPUT ${output} ${extracted}
      COMMAND ${environment} ${CMAKE_COMMAND}
              -DTOLVAR=$<TARGET_FILE:tolvar::tolvar> -DGRAMMAR=${grammar} -DSTART=${start}
              -DOUTPUT=${output} -DEXTRACTED=${extracted} -DOPTIONS=${options}
              -P ${run}
      DEPENDS tolvar::tolvar ${depends} ${run}
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      COMMENT "Generating the ${start} parser of ${grammar_name}"
      VERBATIM)
  target_sources(${target} PRIVATE ${output})
  set_property(TARGET ${target} APPEND PROPERTY LINK_LIBRARIES tolvar::runtime)
endfunction()
