# Installation and the Debian package. `cmake --install` honours any
# prefix and DESTDIR; scripts/package.sh builds the .deb from a release
# tree.

install(TARGETS pc_app sorvik-cli sorvik-stick-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pc-app)
set(CPACK_PACKAGE_VENDOR Sorvik)
set(CPACK_PACKAGE_CONTACT "Sorvik <dev@sorvik.example.com>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Wrapped by hand: the control file takes the lines as they are.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Sorvik manages the accounts on the Sorvik stick, a USB hardware password"
  "manager that keeps them in its own memory and types them as a keyboard:"
  "list, search, add, edit and delete them, copy a password (cleared from the"
  "clipboard after 30 seconds), generate passwords, save and restore an"
  "encrypted backup, import a CSV file, change the stick's settings and flash"
  "its firmware."
  ""
  "The package holds the window pc_app, the command-line client sorvik-cli and"
  "the simulated stick sorvik-stick-sim.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sorvik.example.com/)
# The libraries the binaries link, worked out by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The web view's sandbox; without them the window runs unsandboxed and says so.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bubblewrap, xdg-dbus-proxy")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Folders 0755 whatever the packager's umask (see the script).
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_modes.cmake)
include(CPack)
