# Installation for one user: the program in a folder of its own that the user can write to
# (its note file Quillmar.txt lives beside it), a link in bin, the launcher, the icons and the
# AppStream data. `make install` names the prefix each time (PREFIX, or ~/.local of whoever
# installs); a plain `cmake --install` without --prefix falls back to ~/.local of the configure.
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

set(QUILLMAR_ID io.github.quillmar.Quillmar)
# A program folder, not a library folder: lib/quillmar whatever the platform's libdir, so that
# `make uninstall` finds the install's manifest there from the prefix alone.
set(QUILLMAR_PROGRAM_DIR lib/quillmar)
set(QUILLMAR_LINUX_DIR "${PROJECT_SOURCE_DIR}/resources/linux")
set(QUILLMAR_ICON_SVG "${PROJECT_SOURCE_DIR}/resources/icons/quillmar.svg")
set(QUILLMAR_ICON_SIZES 16 24 32 48 64 128 256)

set(QUILLMAR_INSTALL_DIRS "${CMAKE_INSTALL_BINDIR}" "${QUILLMAR_PROGRAM_DIR}"
    "${CMAKE_INSTALL_DATADIR}/applications" "${CMAKE_INSTALL_DATADIR}/metainfo"
    "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
foreach(size IN LISTS QUILLMAR_ICON_SIZES)
    list(APPEND QUILLMAR_INSTALL_DIRS "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()

# First the checks of the prefix and a note of the folders that this install creates.
configure_file(cmake/InstallBegin.cmake.in "${PROJECT_BINARY_DIR}/InstallBegin.cmake" @ONLY)
install(SCRIPT "${PROJECT_BINARY_DIR}/InstallBegin.cmake")

# PNG renderings of the program icon for the hicolor theme, made at build time (render_icon is
# defined with the resources).
set(icon_pngs)
foreach(size IN LISTS QUILLMAR_ICON_SIZES)
    set(png "${PROJECT_BINARY_DIR}/icons/${size}/${QUILLMAR_ID}.png")
    add_custom_command(OUTPUT "${png}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/icons/${size}"
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                $<TARGET_FILE:render_icon> "${QUILLMAR_ICON_SVG}" ${size} "${png}"
        DEPENDS render_icon "${QUILLMAR_ICON_SVG}"
        COMMENT "Rendering the program icon at ${size} px")
    list(APPEND icon_pngs "${png}")
    install(FILES "${png}" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps")
endforeach()
add_custom_target(icon_pngs ALL DEPENDS ${icon_pngs})

install(TARGETS quillmar RUNTIME DESTINATION "${QUILLMAR_PROGRAM_DIR}")
install(FILES "${QUILLMAR_ICON_SVG}" RENAME "${QUILLMAR_ID}.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${QUILLMAR_LINUX_DIR}/${QUILLMAR_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# The link in bin and the launcher are made at install time, so that they point into the prefix
# given to `cmake --install --prefix`.
configure_file(cmake/InstallLinks.cmake.in "${PROJECT_BINARY_DIR}/InstallLinks.cmake" @ONLY)
install(SCRIPT "${PROJECT_BINARY_DIR}/InstallLinks.cmake")

# Last, the manifest beside the program that `make uninstall` reads.
configure_file(cmake/InstallManifest.cmake.in "${PROJECT_BINARY_DIR}/InstallManifest.cmake" @ONLY)
install(SCRIPT "${PROJECT_BINARY_DIR}/InstallManifest.cmake")

# The build's own uninstall target, for the prefix of this configure.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -D "PREFIX=${CMAKE_INSTALL_PREFIX}"
            -P "${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake")
