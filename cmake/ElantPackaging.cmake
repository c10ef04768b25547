# The Debian packages, built by CPack from an installed tree:
#   cmake --preset release && cmake --build --preset release && cpack --config build/release/CPackConfig.cmake
# Two packages from the install components: elant-monitor (component "monitor": the service
# without a window, its systemd user unit, elant-history and elant-reg, no GUI library among its
# dependencies) and elant (component "desktop": the windows, menu entry, icons and AppStream
# description), which depends on elant-monitor. Binaries are stripped; each package's maintainer
# script gives its program the raw-socket capability.

foreach(component desktop monitor)
  if(component STREQUAL desktop)
    set(ELANT_INSTALLED_NAME elant)
  else()
    set(ELANT_INSTALLED_NAME elant-monitor)
  endif()
  set(ELANT_INSTALLED_PROGRAM /usr/${CMAKE_INSTALL_BINDIR}/${ELANT_INSTALLED_NAME})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/postinst.in ${PROJECT_BINARY_DIR}/debian/${component}/postinst @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()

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
# Debian wants it in each package's own documentation folder.
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/elant COMPONENT desktop)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/elant-monitor
        COMPONENT monitor)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL desktop monitor)
set(CPACK_PACKAGE_NAME elant)
set(CPACK_PACKAGE_VENDOR "The Echolant authors")
set(CPACK_PACKAGE_CONTACT "The Echolant authors <${ELANT_SUPPORT_EMAIL}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${ELANT_WEB_SITE})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME elant)
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION
    "desktop monitor of ICMP echo round-trip times and loss
Echolant sends one ICMP echo request per interval to a host and shows, live,
the last reply, the round-trip time and loss over the last 180 requests and
over the whole run, and a colour-coded bar graph on a self-ranging logarithmic
scale; its board shows several hosts side by side, and its history window
their past.")
# Loaded at run time, so not found by the library scan: the X11 platform plugin, the setcap of the
# maintainer script, and the font the fixed layout is measured in.
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS
    "elant-monitor (= ${PROJECT_VERSION}), qt6-qpa-plugins, libcap2-bin, fonts-liberation")
set(CPACK_DEBIAN_DESKTOP_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/desktop/postinst)

set(CPACK_DEBIAN_MONITOR_PACKAGE_NAME elant-monitor)
set(CPACK_DEBIAN_MONITOR_DESCRIPTION
    "ICMP echo monitor without a window, with its history and settings tools
elant-monitor sends one ICMP echo request per interval to each of its hosts
and writes one line per outage, alert and minute, runs alert commands and
serves Prometheus metrics; a systemd user unit runs it. It keeps every
request in a history that elant-history reads, and elant-reg writes the
profiles, hosts and alert rules it reads. It needs no display and no
graphical libraries.")
set(CPACK_DEBIAN_MONITOR_PACKAGE_DEPENDS "libcap2-bin")
# elant 4.0.0 and earlier held elant-reg, elant-history, their manual pages and the unit.
set(CPACK_DEBIAN_MONITOR_PACKAGE_REPLACES "elant (<= 4.0.0)")
set(CPACK_DEBIAN_MONITOR_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/monitor/postinst)
include(CPack)
