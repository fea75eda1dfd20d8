# The Debian binary package, made by CPack's DEB generator (tools/package).
#
# Why CPack and not a debian/ directory: the package holds one program, a
# manual page and two documents, all of which CMake's install rules already
# place; CPack packs exactly those, takes the version from project() (so it
# is kept in one place), and builds for another architecture with the same
# toolchain file as any cross build. dpkg-shlibdeps still computes Depends.
# A debian/ directory would repeat the version in debian/changelog and need
# the cross build-dependencies installed through dpkg-buildpackage's own
# machinery for a package that is not (yet) part of Debian.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wifi-client)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${WIFI_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS wpasupplicant)
# The synopsis is project()'s DESCRIPTION; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "wifi-client lets a person at a device's console join a Wi-Fi network
protected by WPA-PSK or WPA2-PSK, and leave it again. It lists the
wireless networks in range with their signal strength, asks for the
network, its passphrase (not shown while typed) and its security type,
stores a profile for it and connects.
.
It works through NetworkManager, iwd or wpa_supplicant, whichever manages
the device's Wi-Fi, and has a built-in simulated service for trying it
out without a radio.")
# The package's architecture is the one the program is built for.
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                  OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
include(CPack)
