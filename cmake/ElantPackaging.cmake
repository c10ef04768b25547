# The Debian package, built by CPack from an installed tree:
#   cmake --preset release && cmake --build --preset release && cpack --config build/release/CPackConfig.cmake
# Binaries are stripped; the maintainer script gives the program the raw-socket capability.

set(ELANT_INSTALLED_PROGRAM /usr/${CMAKE_INSTALL_BINDIR}/elant)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postinst.in ${PROJECT_BINARY_DIR}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The copyright file in Debian's machine-readable form, made from LICENSE so the two never differ.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" license_body "${license_text}")
set(license_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "\n+$" "" license_body "${license_body}")
string(REGEX REPLACE "\n\n" "\n.\n" license_body "${license_body}")
string(REGEX REPLACE "\n" "\n " license_body "${license_body}")
file(WRITE ${PROJECT_BINARY_DIR}/debian/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Echolant
Source: ${ELANT_WEB_SITE}

Files: *
Copyright: ${license_holder}
License: MIT
 ${license_body}
")
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/elant)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME elant)
set(CPACK_PACKAGE_VENDOR "The Echolant authors")
set(CPACK_PACKAGE_CONTACT "The Echolant authors <${ELANT_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ELANT_WEB_SITE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop monitor of ICMP echo round-trip times and loss")
set(CPACK_PACKAGE_DESCRIPTION
    "Echolant sends one ICMP echo request per interval to a host and shows, live,
the last reply, the round-trip time and loss over the last 180 requests and
over the whole run, and a colour-coded bar graph on a self-ranging logarithmic
scale. It includes elant-reg, the tool for its settings and profiles.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so not found by the library scan: the X11 platform plugin, the setcap of the
# maintainer script, and the font the fixed layout is measured in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcap2-bin, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
