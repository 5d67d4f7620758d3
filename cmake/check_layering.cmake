# Build-time check of the source layering. RULES is a list of entries
# "folder=allowed,allowed,..." (paths relative to SOURCE_DIR, each folder
# allowed itself); every non-test .h and .cc file of a folder may include
# project headers only from its allowed folders. Headers directly in
# src/platform belong to that folder, those in its subfolders to them.
#
# Every preprocessor include is read, however it is spaced ("  #include",
# "#  include") and in either form: a quoted name is always a project header
# (a path below src/), a name in angle brackets is one when that file exists
# below src/ (otherwise it is a system header such as <vector>).
cmake_minimum_required(VERSION 3.20)

set(include_pattern "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")

set(failures "")
foreach(rule ${RULES})
  string(REPLACE "=" ";" parts "${rule}")
  list(GET parts 0 folder)
  list(GET parts 1 allowed_text)
  string(REPLACE "," ";" allowed "${allowed_text}")
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cc")
  list(FILTER files EXCLUDE REGEX "_test\\.cc$")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "${include_pattern}")
    foreach(line ${includes})
      string(REGEX MATCH "${include_pattern}" matched "${line}")
      set(opening "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      if(opening STREQUAL "<" AND NOT EXISTS "${SOURCE_DIR}/src/${header}")
        continue()
      endif()
      get_filename_component(header_dir "src/${header}" DIRECTORY)
      if(NOT header_dir IN_LIST allowed)
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND failures "  ${shown} includes ${header} (${folder} may use: ${allowed_text})\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes against the layering:\n${failures}")
endif()
