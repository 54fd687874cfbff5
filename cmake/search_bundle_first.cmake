# Included by the bundle's copy scripts. The dynamic loader searches a library's RUNPATH only
# after the folders of LD_LIBRARY_PATH, and its RPATH before them; the wheel's libraries come
# with RUNPATHs, so a library path in the environment (one naming the system's own Qt, say)
# would replace the bundle's libraries. A copy keeps the folders of its search path that lie in
# the bundle, as an RPATH; a folder named by an absolute path (the build tree's, as CPython's
# own libraries have) is dropped.
function(search_bundle_first library)
  execute_process(COMMAND patchelf --print-rpath "${library}"
    OUTPUT_VARIABLE folders OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT folders)
    return()
  endif()
  string(REPLACE ":" ";" folders "${folders}")
  list(FILTER folders INCLUDE REGEX "^\\$ORIGIN")
  if(folders)
    string(REPLACE ";" ":" folders "${folders}")
    execute_process(COMMAND patchelf --force-rpath --set-rpath "${folders}" "${library}"
      COMMAND_ERROR_IS_FATAL ANY)
  else()
    execute_process(COMMAND patchelf --remove-rpath "${library}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
endfunction()
