# Reads the function table, module/functions.cmake. Each tarvo_function entry adds the build step
# that embeds the function's script into a generated header; tarvo_write_function_list then writes
# functions.h, which includes those headers and defines TARVO_FUNCTIONS(SHARED, FRESH): a list that
# expands SHARED(name, "phrase") or FRESH(name, "phrase", "key", ...) for each function, in the
# table's order.

set(TARVO_EMBED "${CMAKE_CURRENT_LIST_DIR}/embed_script.py")
set(TARVO_FUNCTION_NAMES)
set(TARVO_FUNCTION_ENTRIES)
set(TARVO_SCRIPT_HEADERS)

function(tarvo_check_identifiers what)
  foreach(_word IN LISTS ARGN)
    if(NOT _word MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "function table: ${what} '${_word}' is not an identifier")
    endif()
  endforeach()
endfunction()

# tarvo_function(<name> <script> SHARED | FRESH <key>... DOC <phrase>)
function(tarvo_function name script)
  cmake_parse_arguments(PARSE_ARGV 2 _entry "SHARED" "DOC" "FRESH")
  tarvo_check_identifiers("name" "${name}")
  if(name IN_LIST TARVO_FUNCTION_NAMES)
    message(FATAL_ERROR "function table: ${name} is listed twice")
  endif()
  if(_entry_UNPARSED_ARGUMENTS OR NOT DEFINED _entry_DOC
     OR (_entry_SHARED AND DEFINED _entry_FRESH) OR NOT (_entry_SHARED OR DEFINED _entry_FRESH))
    message(FATAL_ERROR "function table: ${name} needs SHARED or FRESH <key>..., then DOC <phrase>")
  endif()
  # The phrase and the keys go into C++ string literals as they are.
  if(NOT _entry_DOC MATCHES "^[A-Za-z0-9_ ]+$")
    message(FATAL_ERROR "function table: the phrase of ${name} may hold letters, digits, _ and blanks")
  endif()
  tarvo_check_identifiers("key of ${name}" ${_entry_FRESH})

  set(_script "${CMAKE_CURRENT_SOURCE_DIR}/${script}")
  if(NOT EXISTS "${_script}")
    message(FATAL_ERROR "function table: the script of ${name}, ${script}, does not exist")
  endif()
  set(_header "${TARVO_GENERATED_DIR}/${name}_script.h")
  add_custom_command(
    OUTPUT "${_header}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TARVO_GENERATED_DIR}"
    COMMAND "${Python_EXECUTABLE}" "${TARVO_EMBED}" "${_script}" "${_header}" "${name}"
    DEPENDS "${_script}" "${TARVO_EMBED}"
    COMMENT "Embedding ${script}"
    VERBATIM)

  if(_entry_SHARED)
    set(_entry "SHARED(${name}, \"${_entry_DOC}\")")
  else()
    list(TRANSFORM _entry_FRESH PREPEND "\"")
    list(TRANSFORM _entry_FRESH APPEND "\"")
    list(JOIN _entry_FRESH ", " _keys)
    set(_entry "FRESH(${name}, \"${_entry_DOC}\", ${_keys})")
  endif()
  set(TARVO_FUNCTION_NAMES ${TARVO_FUNCTION_NAMES} ${name} PARENT_SCOPE)
  set(TARVO_FUNCTION_ENTRIES ${TARVO_FUNCTION_ENTRIES} "${_entry}" PARENT_SCOPE)
  set(TARVO_SCRIPT_HEADERS ${TARVO_SCRIPT_HEADERS} "${_header}" PARENT_SCOPE)
endfunction()

# Written only when its text changes, so that reconfiguring does not rebuild the module.
function(tarvo_write_function_list output)
  set(_text "// Generated from module/functions.cmake; edit the table, not this file.\n")
  string(APPEND _text "#pragma once\n\n")
  foreach(_name IN LISTS TARVO_FUNCTION_NAMES)
    string(APPEND _text "#include \"${_name}_script.h\"\n")
  endforeach()
  list(JOIN TARVO_FUNCTION_ENTRIES " \\\n    " _entries)
  string(APPEND _text "\n#define TARVO_FUNCTIONS(SHARED, FRESH) \\\n    ${_entries}\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${_text}" @ONLY)
endfunction()
