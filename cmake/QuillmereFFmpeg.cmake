# The FFmpeg that tools/build-ffmpeg built: static libraries, linked in dependency order.
set(QUILLMERE_FFMPEG "${QUILLMERE_DEPS}/ffmpeg")
if(NOT EXISTS "${QUILLMERE_FFMPEG}/lib/libavformat.a")
  message(FATAL_ERROR "No FFmpeg in ${QUILLMERE_DEPS}: run tools/setup first")
endif()

add_library(Quillmere::FFmpeg INTERFACE IMPORTED)
target_include_directories(Quillmere::FFmpeg INTERFACE "${QUILLMERE_FFMPEG}/include")
target_link_libraries(Quillmere::FFmpeg INTERFACE
  "${QUILLMERE_FFMPEG}/lib/libavformat.a"
  "${QUILLMERE_FFMPEG}/lib/libavcodec.a"
  "${QUILLMERE_FFMPEG}/lib/libavutil.a"
  z m atomic)
