# The CPython that tools/setup built: its version, headers, shared library and the suffix of
# its extension modules, read from the interpreter itself.
set(QUILLMERE_PYTHON "${QUILLMERE_DEPS}/python/bin/python3")
if(NOT EXISTS "${QUILLMERE_PYTHON}")
  message(FATAL_ERROR "No CPython in ${QUILLMERE_DEPS}: run tools/setup first")
endif()

execute_process(
  COMMAND "${QUILLMERE_PYTHON}" -I -c
    "import sys, sysconfig as s; print(';'.join([f'{sys.version_info[0]}.{sys.version_info[1]}', s.get_path('include'), s.get_config_var('LIBDIR'), s.get_config_var('INSTSONAME'), s.get_config_var('EXT_SUFFIX')]))"
  OUTPUT_VARIABLE python_facts OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
list(GET python_facts 0 QUILLMERE_PYTHON_VERSION)
list(GET python_facts 1 python_include)
list(GET python_facts 2 python_libdir)
list(GET python_facts 3 python_soname)
list(GET python_facts 4 QUILLMERE_PYTHON_EXT_SUFFIX)
set(QUILLMERE_PYTHON_LIBRARY "${python_libdir}/${python_soname}")
set(QUILLMERE_PYTHON_STDLIB "${python_libdir}/python${QUILLMERE_PYTHON_VERSION}")

# For extension modules: headers only, the interpreter's symbols come from the process.
add_library(Quillmere::PythonHeaders INTERFACE IMPORTED)
target_include_directories(Quillmere::PythonHeaders INTERFACE "${python_include}")

# For the host, which embeds the interpreter.
add_library(Quillmere::Python SHARED IMPORTED)
set_target_properties(Quillmere::Python PROPERTIES IMPORTED_LOCATION "${QUILLMERE_PYTHON_LIBRARY}")
target_link_libraries(Quillmere::Python INTERFACE Quillmere::PythonHeaders)
