# On Windows builds the executable carries its version record as a VERSIONINFO resource.
if(WIN32)
    enable_language(RC)
    configure_file("${PROJECT_SOURCE_DIR}/resources/windows/quillmar.rc.in"
                   "${PROJECT_BINARY_DIR}/quillmar.rc" @ONLY)
    target_sources(quillmar PRIVATE "${PROJECT_BINARY_DIR}/quillmar.rc")
endif()
