# cmake -P: copies the standard library (without its own tests and site-packages) and the
# Python packages into the bundle. file(COPY) skips files whose copy is already up to date.
include("${CMAKE_CURRENT_LIST_DIR}/search_bundle_first.cmake")

# copy_libraries(SOURCE DESTINATION [MODULE...]): the shared libraries under SOURCE (extension
# modules, Qt's libraries and plug-ins) are copied on their own, each made to search the bundle
# first; the extension modules named MODULE are left out. A changed copy no longer has its
# source's timestamp, which file(COPY) would take for out of date at every build, so a library
# is copied only when its source is newer.
function(copy_libraries source destination)
  file(GLOB_RECURSE libraries RELATIVE "${source}" "${source}/*.so" "${source}/*.so.*")
  foreach(module IN LISTS ARGN)
    list(FILTER libraries EXCLUDE REGEX "^${module}\\.")
    file(GLOB earlier_copies "${destination}/${module}.*")
    if(earlier_copies)
      file(REMOVE ${earlier_copies})
    endif()
  endforeach()
  foreach(library IN LISTS libraries)
    set(copy "${destination}/${library}")
    if("${source}/${library}" IS_NEWER_THAN "${copy}")
      file(COPY_FILE "${source}/${library}" "${copy}")
      search_bundle_first("${copy}")
    endif()
  endforeach()
endfunction()

set(stdlib_copy "${BUNDLE}/python/lib/${STDLIB_NAME}")
file(COPY "${STDLIB}/" DESTINATION "${stdlib_copy}"
  PATTERN "test" EXCLUDE
  PATTERN "site-packages" EXCLUDE
  PATTERN "*.so" EXCLUDE)
# Nothing in the bundle uses GNU dbm or Tk, and their libraries are no part of what a machine
# needs to run it.
copy_libraries("${STDLIB}/lib-dynload" "${stdlib_copy}/lib-dynload" _gdbm _tkinter)

file(COPY "${PACKAGES}/" DESTINATION "${BUNDLE}/packages"
  PATTERN ".installed" EXCLUDE
  PATTERN "*.so" EXCLUDE
  PATTERN "*.so.*" EXCLUDE)
copy_libraries("${PACKAGES}" "${BUNDLE}/packages")
