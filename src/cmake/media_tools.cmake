# media_tools/ffmpeg beside the executables: a link to the system's ffmpeg, made at build time.
find_program(KOLVANE_SYSTEM_FFMPEG ffmpeg REQUIRED)
add_custom_target(media_tools ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KOLVANE_BIN_DIR}/media_tools
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${KOLVANE_SYSTEM_FFMPEG} ${KOLVANE_BIN_DIR}/media_tools/ffmpeg
  COMMENT "Linking media_tools/ffmpeg to ${KOLVANE_SYSTEM_FFMPEG}"
  VERBATIM)
add_dependencies(app media_tools)

# The loop audio library is opened at run time.
target_link_libraries(app PRIVATE ${CMAKE_DL_LIBS})
