# What `cmake --install` puts where, in the standard places of a Linux desktop:
#   bin/ostrel_desktop                                   the program
#   lib/<multiarch>/ostrel-desktop/libostrel_gui.so      its private library (found through the
#                                                        program's RUNPATH, relative to it)
#   share/applications/APP_ID.desktop                    the desktop entry
#   share/metainfo/APP_ID.metainfo.xml                   the AppStream description
#   share/icons/hicolor/scalable/apps/APP_ID.svg         the icon, and as PNG in the usual sizes
#   share/man/man1/ostrel_desktop.1.gz                   the manual page, from --help
#   share/doc/ostrel-desktop/copyright, changelog.Debian.gz
# The icon's PNGs are rendered from its SVG at build time with the program's SVG renderer.
include(GNUInstallDirs)

set(OSTREL_RELEASE_DATE "2026-12-16")
set(OSTREL_VENDOR "Kestova Co., Ltd.")
set(OSTREL_EXECUTABLE ostrel_desktop)
set(OSTREL_ICON_SIZES 16 24 32 48 64 128 256 512)
# The private library goes below the multiarch library directory where there is one (Debian),
# whatever the prefix: a library in a directory of its own there is not one the dynamic
# linker's cache needs to know.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(OSTREL_PRIVATE_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/ostrel-desktop")
else()
  set(OSTREL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/ostrel-desktop")
endif()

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

# The manual page, written from the program's own --help and --version texts.
set(_ostrel_man ${_ostrel_generated}/${OSTREL_EXECUTABLE}.1.gz)
add_custom_command(OUTPUT ${_ostrel_man}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:ostrel_desktop> -DOUTPUT=${_ostrel_man}
          -DDATE=${OSTREL_RELEASE_DATE} -P ${PROJECT_SOURCE_DIR}/cmake/OstrelManPage.cmake
  DEPENDS ostrel_desktop ${PROJECT_SOURCE_DIR}/cmake/OstrelManPage.cmake
  COMMENT "Writing the manual page from ${OSTREL_EXECUTABLE} --help"
  VERBATIM)
install(FILES ${_ostrel_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright and changelog, under the package's name. The changelog's date is the
# release date in the form Debian's changelog takes (RFC 2822).
string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ostrel_date "${OSTREL_RELEASE_DATE}")
set(_year ${CMAKE_MATCH_1})
math(EXPR _month "${CMAKE_MATCH_2}")
math(EXPR _day "${CMAKE_MATCH_3}")
set(_y ${_year})
if(_month LESS 3)
  math(EXPR _y "${_y} - 1")
endif()
# The weekday by Sakamoto's method: 0 is Sunday.
set(_offsets 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR _index "${_month} - 1")
list(GET _offsets ${_index} _offset)
math(EXPR _weekday "(${_y} + ${_y} / 4 - ${_y} / 100 + ${_y} / 400 + ${_offset} + ${_day}) % 7")
set(_weekdays Sun Mon Tue Wed Thu Fri Sat)
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET _weekdays ${_weekday} _weekday_name)
list(GET _months ${_index} _month_name)
set(OSTREL_RELEASE_DATE_RFC2822 "${_weekday_name}, ${_day} ${_month_name} ${_year} 00:00:00 +0000")
set(OSTREL_COPYRIGHT_YEAR ${_year})
set(OSTREL_PACKAGE_VERSION "${PROJECT_VERSION}-${OSTREL_BUILD_NUMBER}")
set(_ostrel_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/ostrel-desktop)
set(_ostrel_package_dir ${PROJECT_SOURCE_DIR}/assets/package)
configure_file(${_ostrel_package_dir}/copyright.in ${_ostrel_generated}/copyright @ONLY)
configure_file(${_ostrel_package_dir}/changelog.in ${_ostrel_generated}/changelog.Debian @ONLY)
set(_ostrel_changelog ${_ostrel_generated}/changelog.Debian.gz)
add_custom_command(OUTPUT ${_ostrel_changelog}
  COMMAND gzip -9nkf ${_ostrel_generated}/changelog.Debian
  DEPENDS ${_ostrel_generated}/changelog.Debian
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(ostrel_package_docs ALL DEPENDS ${_ostrel_man} ${_ostrel_changelog})
install(FILES ${_ostrel_generated}/copyright ${_ostrel_changelog} DESTINATION ${_ostrel_docdir})

# What Debian's checker says of a package of this kind and is not wrong with it. A build with the
# placeholder support address (a name reserved for examples and tests) signs its changelog with
# that address; a company's own address needs no such note.
set(OSTREL_LINTIAN_PLACEHOLDER_OVERRIDE "")
if(OSTREL_SUPPORT_EMAIL MATCHES
   "@(.*\\.)?(example|example\\.com|example\\.net|example\\.org|test|invalid|localhost)$")
  set(OSTREL_LINTIAN_PLACEHOLDER_OVERRIDE
      "# This build signs its changelog with the placeholder support address.\n\
ostrel-desktop: bogus-mail-host-in-debian-changelog")
endif()
configure_file(${_ostrel_package_dir}/lintian-overrides.in ${_ostrel_generated}/lintian-overrides)
install(FILES ${_ostrel_generated}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ostrel-desktop)
