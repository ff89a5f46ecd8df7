# The video playback component: libmpv with its render API. Only its headers are
# used at build time; infrastructure/media/mpv_library.cpp loads the library when the
# first player needs it, so start-up does not load libmpv and FFmpeg.
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
target_include_directories(app PRIVATE ${MPV_INCLUDE_DIRS})
target_link_libraries(app PRIVATE ${CMAKE_DL_LIBS})
