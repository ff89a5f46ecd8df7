# The camera and its recorder come from Qt Multimedia.
target_link_libraries(app PUBLIC Qt6::Multimedia)
