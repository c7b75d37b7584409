# What `cmake --install` puts where, in the standard places of a Linux desktop:
#   bin/ostrel_desktop                                   the program
#   lib/<multiarch>/ostrel-desktop/libostrel_gui.so      its private library (found through the
#                                                        program's RUNPATH, relative to it)
#   share/applications/APP_ID.desktop                    the desktop entry
#   share/metainfo/APP_ID.metainfo.xml                   the AppStream description
#   share/icons/hicolor/scalable/apps/APP_ID.svg         the icon, and as PNG in the usual sizes
# The icon's PNGs are rendered from its SVG at build time with the program's SVG renderer.
include(GNUInstallDirs)

set(OSTREL_RELEASE_DATE "2026-12-16")
set(OSTREL_EXECUTABLE ostrel_desktop)
set(OSTREL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/ostrel-desktop")
set(OSTREL_ICON_SIZES 16 24 32 48 64 128 256 512)

# The program finds its private library relative to itself, so the installed tree can move
# (a package unpacked elsewhere, another prefix).
file(RELATIVE_PATH _ostrel_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${OSTREL_PRIVATE_LIBDIR}")
set_target_properties(ostrel_desktop PROPERTIES INSTALL_RPATH "$ORIGIN/${_ostrel_bin_to_lib}")
install(TARGETS ostrel_desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ostrel_gui LIBRARY DESTINATION ${OSTREL_PRIVATE_LIBDIR} NAMELINK_SKIP)

set(_ostrel_desktop_dir ${PROJECT_SOURCE_DIR}/assets/desktop)
set(_ostrel_generated ${PROJECT_BINARY_DIR}/desktop)
configure_file(${_ostrel_desktop_dir}/app.desktop.in
               ${_ostrel_generated}/${OSTREL_APP_ID}.desktop @ONLY)
configure_file(${_ostrel_desktop_dir}/app.metainfo.xml.in
               ${_ostrel_generated}/${OSTREL_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_ostrel_generated}/${OSTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_ostrel_generated}/${OSTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_ostrel_desktop_dir}/app_icon.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${OSTREL_APP_ID}.svg)

set(_ostrel_icons "")
foreach(size IN LISTS OSTREL_ICON_SIZES)
  set(png ${_ostrel_generated}/icons/${size}x${size}/${OSTREL_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_ostrel_generated}/icons/${size}x${size}
    COMMAND ostrel_render_icon ${_ostrel_desktop_dir}/app_icon.svg ${size} ${png}
    DEPENDS ostrel_render_icon ${_ostrel_desktop_dir}/app_icon.svg
    COMMENT "Rendering the ${size}x${size} application icon"
    VERBATIM)
  list(APPEND _ostrel_icons ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(ostrel_icons ALL DEPENDS ${_ostrel_icons})
