# The video playback component: libmpv with its render API.
pkg_check_modules(MPV REQUIRED IMPORTED_TARGET mpv)
target_link_libraries(app PRIVATE PkgConfig::MPV)
