# The app's assets go into the "data" folder beside the executables.
file(GLOB_RECURSE KOLVANE_ASSETS CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
set(KOLVANE_ASSET_COPIES "")
foreach(asset ${KOLVANE_ASSETS})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${asset})
  set(out ${KOLVANE_BIN_DIR}/data/${rel})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${asset} ${out}
    DEPENDS ${asset}
    COMMENT "data/${rel}")
  list(APPEND KOLVANE_ASSET_COPIES ${out})
endforeach()
add_custom_target(kolvane_assets ALL DEPENDS ${KOLVANE_ASSET_COPIES})
add_dependencies(app kolvane_assets)
