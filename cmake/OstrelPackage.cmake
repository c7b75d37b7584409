# The Debian package, built with CPack from what `cmake --install` installs (scripts/package).
# The libraries the program links are found by dpkg-shlibdeps; Depends adds what it loads or
# needs at run time without linking it: the CJK fonts for the Korean, Japanese and Chinese
# texts, and libsecret, which QtKeychain opens at run time to reach the Secret Service (without
# it the token is kept for the run only).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-desktop)
set(CPACK_PACKAGE_VENDOR "${OSTREL_VENDOR}")
# The maintainer with a name, as Debian's checker wants it; quoted, for the comma in it.
set(CPACK_PACKAGE_CONTACT "\"${OSTREL_VENDOR}\" <${OSTREL_SUPPORT_EMAIL}>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Group file-sharing client that keeps a folder in sync")
# Lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION
    "Ostrel Desktop signs in to a group file-sharing service, shows the groups you\n\
belong to as a tree, and keeps a local folder in step with the chosen group's\n\
server folder.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY ostrel-desktop)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${OSTREL_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_COMPANY_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The private library is found in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${CMAKE_BINARY_DIR}/src/gui")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libsecret-1-0")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, xdg-utils")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The values reach CPack as they are written here (the maintainer's quotes above included).
set(CPACK_VERBATIM_VARIABLES YES)
include(CPack)
