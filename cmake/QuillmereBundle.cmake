# Assembles the bundle at QUILLMERE_BUNDLE:
#   Quillmere                        the executable
#   qt.conf                          where Qt's files are: the PySide6 wheel's Qt, in packages/
#   main.py, *.qml                   the Python program
#   python/lib/pythonX.Y/            the standard library, with lib-dynload/
#   packages/                        the Python packages, _reelwright among them
#   lib/                             what the executable loads: libpython, the built-in modules'
#                                    libraries and the part of the wheel's Qt that they need

set(bundle_lib "${QUILLMERE_BUNDLE}/lib")
set(host_qt_libraries "")
foreach(module IN ITEMS Core Gui DBus)
  list(APPEND host_qt_libraries "${QUILLMERE_QT_LIBDIR}/libQt6${module}.so.6")
endforeach()

# Quillmere::BuiltinModules: the copies in lib/ of the libraries holding the built-in modules.
add_library(Quillmere::BuiltinModules INTERFACE IMPORTED)
set(module_copies "")
foreach(module IN LISTS QUILLMERE_BUILTIN_MODULES)
  get_filename_component(name "${module}" NAME)
  set(copy "${bundle_lib}/${name}.abi3.so")
  list(APPEND module_copies "${copy}")
  add_library(Quillmere::Builtin${name} SHARED IMPORTED)
  set_target_properties(Quillmere::Builtin${name} PROPERTIES
    IMPORTED_LOCATION "${copy}" IMPORTED_SONAME "${name}.abi3.so")
  target_link_libraries(Quillmere::BuiltinModules INTERFACE Quillmere::Builtin${name})
endforeach()
target_link_options(Quillmere::BuiltinModules INTERFACE "LINKER:-rpath-link,${bundle_lib}")

add_custom_command(
  OUTPUT ${module_copies} "${bundle_lib}/${python_soname}"
  COMMAND "${CMAKE_COMMAND}" "-DLIB=${bundle_lib}" "-DPYTHON_LIBRARY=${QUILLMERE_PYTHON_LIBRARY}"
    "-DPACKAGES=${QUILLMERE_PACKAGES}" "-DMODULES=${QUILLMERE_BUILTIN_MODULES}"
    "-DHOST_QT=${host_qt_libraries}"
    -P "${CMAKE_CURRENT_LIST_DIR}/copy_bundle_libraries.cmake"
  DEPENDS "${QUILLMERE_PYTHON_LIBRARY}" "${QUILLMERE_PACKAGES}/.installed"
    "${CMAKE_CURRENT_LIST_DIR}/copy_bundle_libraries.cmake"
    "${CMAKE_CURRENT_LIST_DIR}/search_bundle_first.cmake"
  COMMENT "Copying the executable's libraries into the bundle"
  VERBATIM)
add_custom_target(bundle_libraries DEPENDS ${module_copies})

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
