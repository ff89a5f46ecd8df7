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
# The app icon at 256 px, the most the title bar (20 px at up to 3x) and taskbars show:
# a full-size decode would cost the first frame tens of milliseconds.
set(KOLVANE_SMALL_ICON ${KOLVANE_BIN_DIR}/data/assets/app_icon_clear_256.png)
add_custom_command(OUTPUT ${KOLVANE_SMALL_ICON}
  COMMAND kolvane_icon_sizes ${PROJECT_SOURCE_DIR}/assets/app_icon_clear_1024.png ${KOLVANE_SMALL_ICON} 256
  DEPENDS kolvane_icon_sizes ${PROJECT_SOURCE_DIR}/assets/app_icon_clear_1024.png
  COMMENT "data/assets/app_icon_clear_256.png")
list(APPEND KOLVANE_ASSET_COPIES ${KOLVANE_SMALL_ICON})
add_custom_target(kolvane_assets ALL DEPENDS ${KOLVANE_ASSET_COPIES})
add_dependencies(app kolvane_assets)
