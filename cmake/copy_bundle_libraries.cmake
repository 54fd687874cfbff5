# cmake -P: fills the bundle's lib/ folder with what the executable loads before the Python
# program runs: libpython, the extension-module libraries registered as built-in modules (given
# a soname, so that the executable names them without a path), and every library of the PySide6
# wheel that those and the host's own Qt modules need. Nothing in lib/ refers to the build tree.
#
#   -DLIB=<bundle>/lib -DPYTHON_LIBRARY=... -DPACKAGES=... -DMODULES=<a;b> -DHOST_QT=<libs>
include("${CMAKE_CURRENT_LIST_DIR}/search_bundle_first.cmake")
file(MAKE_DIRECTORY "${LIB}")

file(COPY "${PYTHON_LIBRARY}" DESTINATION "${LIB}")

set(seeds ${HOST_QT})
foreach(module IN LISTS MODULES)
  get_filename_component(name "${module}" NAME)
  list(APPEND seeds "${PACKAGES}/${module}.abi3.so")
  file(COPY "${PACKAGES}/${module}.abi3.so" DESTINATION "${LIB}")
  execute_process(COMMAND patchelf --set-soname "${name}.abi3.so" "${LIB}/${name}.abi3.so"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Only the wheel's libraries are kept; the system's, and any that cannot be found here (the
# variable takes them, which keeps them from being an error), are the system loader's affair.
file(GET_RUNTIME_DEPENDENCIES
  LIBRARIES ${seeds}
  RESOLVED_DEPENDENCIES_VAR wheel_libraries
  UNRESOLVED_DEPENDENCIES_VAR system_libraries
  DIRECTORIES "${PACKAGES}/PySide6" "${PACKAGES}/shiboken6" "${PACKAGES}/PySide6/Qt/lib"
  POST_INCLUDE_REGEXES "^${PACKAGES}/"
  POST_EXCLUDE_REGEXES ".*")
file(COPY ${HOST_QT} ${wheel_libraries} DESTINATION "${LIB}")

# Every copy searches lib/ before the folders of the environment.
file(GLOB copies "${LIB}/*")
foreach(copy IN LISTS copies)
  search_bundle_first("${copy}")
endforeach()
