# `make package`: a portable tar.gz that unpacks into one folder holding the program, its icon,
# the launcher's template and add-launcher.sh; it runs from wherever it is unpacked, its note file
# beside it. Only the "portable" component goes into the archive; a plain install never installs it.
install(TARGETS quillmar RUNTIME DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(FILES "${QUILLMAR_ICON_SVG}" RENAME "${QUILLMAR_ID}.svg"
        DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
# The portable launcher has a desktop ID (and icon name) of its own, so that it and an installed
# launcher live side by side. The folder holds only its template: add-launcher.sh writes the
# entry with the program's absolute path, as a bare name would start another copy or none.
set(QUILLMAR_PORTABLE_ID "${QUILLMAR_ID}.Portable")
set(QUILLMAR_LAUNCHER_ID "${QUILLMAR_PORTABLE_ID}")
set(QUILLMAR_LAUNCHER_NAME "Quillmar (portable)")
set(QUILLMAR_EXEC "@QUILLMAR_EXEC@")
configure_file("${QUILLMAR_LINUX_DIR}/${QUILLMAR_ID}.desktop.in"
               "${PROJECT_BINARY_DIR}/portable/${QUILLMAR_PORTABLE_ID}.desktop.in" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/portable/${QUILLMAR_PORTABLE_ID}.desktop.in"
              "${QUILLMAR_LINUX_DIR}/ADD-LAUNCHER.txt"
        DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)
install(PROGRAMS "${QUILLMAR_LINUX_DIR}/add-launcher.sh"
        DESTINATION . COMPONENT portable EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME Quillmar)
set(CPACK_PACKAGE_VENDOR Quillmar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "A small desktop editor for plain-text notes")
set(CPACK_PACKAGE_FILE_NAME "Quillmar-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Quillmar;portable;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
