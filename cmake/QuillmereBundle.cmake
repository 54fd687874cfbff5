# Assembles the bundle at QUILLMERE_BUNDLE:
#   Quillmere                        the executable
#   main.py, *.qml                   the Python program
#   python/lib/pythonX.Y/            the standard library, with lib-dynload/
#   packages/                        the Python packages, _reelwright among them
#   lib/                             libpython and the PySide6 libraries the executable links

set(bundle_lib "${QUILLMERE_BUNDLE}/lib")

# lib/: the executable links these copies. The extension-module libraries carry no soname, so
# their copies get one, and the executable names them without a path.
set(library_copies "${bundle_lib}/${python_soname}")
set(copy_commands COMMAND "${CMAKE_COMMAND}" -E copy "${QUILLMERE_PYTHON_LIBRARY}" "${bundle_lib}/")
foreach(library IN LISTS QUILLMERE_BINDING_LIBRARIES)
  get_filename_component(name "${library}" NAME)
  list(APPEND library_copies "${bundle_lib}/${name}")
  list(APPEND copy_commands COMMAND "${CMAKE_COMMAND}" -E copy "${QUILLMERE_PACKAGES}/${library}" "${bundle_lib}/")
endforeach()
add_library(Quillmere::BuiltinModules INTERFACE IMPORTED)
foreach(module IN LISTS QUILLMERE_BUILTIN_MODULES)
  get_filename_component(name "${module}" NAME)
  set(copy "${bundle_lib}/${name}.abi3.so")
  list(APPEND library_copies "${copy}")
  list(APPEND copy_commands
    COMMAND "${CMAKE_COMMAND}" -E copy "${QUILLMERE_PACKAGES}/${module}.abi3.so" "${copy}"
    COMMAND patchelf --set-soname "${name}.abi3.so" "${copy}")
  add_library(Quillmere::Builtin${name} SHARED IMPORTED)
  set_target_properties(Quillmere::Builtin${name} PROPERTIES
    IMPORTED_LOCATION "${copy}" IMPORTED_SONAME "${name}.abi3.so")
  target_link_libraries(Quillmere::BuiltinModules INTERFACE Quillmere::Builtin${name})
endforeach()
target_link_options(Quillmere::BuiltinModules INTERFACE
  "LINKER:-rpath-link,${bundle_lib}:${QUILLMERE_QT_LIBDIR}")

add_custom_command(
  OUTPUT ${library_copies}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${bundle_lib}"
  ${copy_commands}
  DEPENDS "${QUILLMERE_PYTHON_LIBRARY}" "${QUILLMERE_PACKAGES}/.installed"
  COMMENT "Copying the executable's libraries into the bundle"
  VERBATIM)
add_custom_target(bundle_libraries DEPENDS ${library_copies})

# python/ and packages/: copied at every build; unchanged files are skipped.
add_custom_target(bundle_python ALL
  COMMAND "${CMAKE_COMMAND}"
    "-DSTDLIB=${QUILLMERE_PYTHON_STDLIB}" "-DPACKAGES=${QUILLMERE_PACKAGES}"
    "-DBUNDLE=${QUILLMERE_BUNDLE}" "-DSTDLIB_NAME=python${QUILLMERE_PYTHON_VERSION}"
    -P "${CMAKE_CURRENT_LIST_DIR}/copy_bundle_python.cmake"
  COMMENT "Copying the standard library and the Python packages into the bundle"
  VERBATIM)

# The Python program: main.py and its QML, from SOURCE_DIR.
function(quillmere_bundle_python_program source_dir)
  file(GLOB program_files CONFIGURE_DEPENDS "${source_dir}/*.py" "${source_dir}/*.qml")
  set(copies "")
  foreach(file IN LISTS program_files)
    get_filename_component(name "${file}" NAME)
    list(APPEND copies "${QUILLMERE_BUNDLE}/${name}")
    add_custom_command(OUTPUT "${QUILLMERE_BUNDLE}/${name}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${file}" "${QUILLMERE_BUNDLE}/${name}"
      DEPENDS "${file}" VERBATIM)
  endforeach()
  add_custom_target(bundle_program ALL DEPENDS ${copies})
endfunction()
