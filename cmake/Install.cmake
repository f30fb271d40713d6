# Installation for one user: the program in a folder of its own that the user can write to
# (its note file Quillmar.txt lives beside it), a link in bin, the launcher, the icons and the
# AppStream data. `cmake --install` defaults to ~/.local; --prefix installs anywhere else.
include(GNUInstallDirs)

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND DEFINED ENV{HOME})
    set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/.local" CACHE PATH "Install prefix" FORCE)
endif()

set(QUILLMAR_ID io.github.quillmar.Quillmar)
set(QUILLMAR_PROGRAM_DIR "${CMAKE_INSTALL_LIBDIR}/quillmar")
set(QUILLMAR_LINUX_DIR "${PROJECT_SOURCE_DIR}/resources/linux")
set(QUILLMAR_ICON_SVG "${PROJECT_SOURCE_DIR}/resources/icons/quillmar.svg")

# PNG renderings of the program icon for the hicolor theme, made at build time.
add_executable(render_icon resources/render_icon.cpp)
target_link_libraries(render_icon PRIVATE Qt6::Gui Qt6::Svg)
set(icon_pngs)
foreach(size 16 32 48 128)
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
# given to `cmake --install --prefix`; both are added to the manifest that uninstall reads.
configure_file(cmake/InstallLinks.cmake.in "${PROJECT_BINARY_DIR}/InstallLinks.cmake" @ONLY)
install(SCRIPT "${PROJECT_BINARY_DIR}/InstallLinks.cmake")

# `make uninstall` removes what the manifest lists, never the user's note file beside the program.
add_custom_target(uninstall
    COMMAND ${CMAKE_COMMAND} -P "${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}")
