# SPDX-License-Identifier: MIT
# Installation and the Debian package.
#
# `cmake --install` puts the program into the binary folder and its private files into
# LUMIVANE_PRIVATE_LIBDIR, where the program looks for its echo service (platform/library.h)
# and the echo service for its helper (beside itself): the echo service, the base library that
# both share, and the echo helper. The desktop entry, the AppStream metadata and the icon in the
# hicolor sizes go where desktops and software centres look for them.
#
# CPack builds a Debian package of the same files (cpack -G DEB in the build folder), under the
# prefix /usr unless cpack is given another CPACK_PACKAGING_INSTALL_PREFIX; the post-install
# step is made when the package is, for the prefix the package really has, since CMake's default
# install prefix (/usr/local) is not the package's. Configure the build for it without
# sanitizers, and with -DCMAKE_INSTALL_PREFIX=/usr, so that the private folder is the
# multiarch one of a Debian system (/usr/lib/<multiarch>/lumivane; /usr/lib/lumivane
# otherwise).

if(WIN32)
  return()
endif()

# Run paths: the program reaches the private folder, the echo service finds the base library
# beside itself, and the helper has none, since it runs in secure-execution mode, where the
# loader ignores them anyway.
set_target_properties(lumivane_icmp PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(lumivane_base PROPERTIES INSTALL_RPATH "")
# The base library uses nothing from the C library but thread-local storage, which the dynamic
# loader provides, so Debian's default --as-needed would drop libc from it; a shared library
# names every library it relies on, though, libc included (Debian Policy 10.2).
target_link_libraries(lumivane_base PRIVATE -Wl,--no-as-needed c)

install(TARGETS lumivane_base LIBRARY DESTINATION ${LUMIVANE_PRIVATE_LIBDIR})
install(TARGETS lumivane_icmp_helper RUNTIME DESTINATION ${LUMIVANE_PRIVATE_LIBDIR})
# Installed straight onto this system by root (not staged into a DESTDIR for a package), the
# helper gets its capability here, as the package's post-install step gives it; when that fails
# the install says so and goes on, since users whose system permits ICMP datagram sockets need
# no helper.
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    set(helper \"\${CMAKE_INSTALL_PREFIX}/${LUMIVANE_PRIVATE_LIBDIR}/lumivane-icmp-helper\")
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL \"0\")
      execute_process(COMMAND setcap cap_net_raw+ep \"\${helper}\"
                      RESULT_VARIABLE failed ERROR_VARIABLE why)
    else()
      set(failed 1)
      set(why \"not installing as root\")
    endif()
    if(NOT failed STREQUAL \"0\")
      message(WARNING \"The echo helper \${helper} has no CAP_NET_RAW (\${why}).\"
        \" Users whose system refuses unprivileged ICMP sockets cannot trace until root runs:\"
        \" setcap cap_net_raw+ep \${helper}\")
    endif()
  endif()
")

# The package's documents: the licence in Debian's machine-readable copyright format, the
# project's changes (CHANGELOG, already in Debian's changelog format) and the manual page, both
# compressed as Debian wants them (gzip -9, without a name or time stamp in the header, so that
# the package is the same when built again).
set(CPACK_PACKAGE_CONTACT "Corvatek <packages@corvatek.invalid>")
set(LUMIVANE_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/lumivane)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license}")
set(LUMIVANE_COPYRIGHT "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission is hereby granted)" "\\1" license "${license}")
string(STRIP "${license}" license)
# The licence's text as the format wants it: every line indented by one space, and an empty
# line as a lone full stop.
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " LUMIVANE_LICENSE_TEXT " ${license}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
               ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${LUMIVANE_PACKAGE_DOCDIR})

find_program(LUMIVANE_GZIP gzip REQUIRED)
configure_file(${PROJECT_SOURCE_DIR}/docs/lumivane.1 ${PROJECT_BINARY_DIR}/packaging/lumivane.1
               @ONLY)
set(compressed_docs "")
foreach(doc IN ITEMS "CHANGELOG;${PROJECT_SOURCE_DIR}/CHANGELOG;changelog.gz"
                     "manual;${PROJECT_BINARY_DIR}/packaging/lumivane.1;lumivane.1.gz")
  list(GET doc 1 source)
  list(GET doc 2 name)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/packaging/${name}
    COMMAND ${LUMIVANE_GZIP} -9 -n -c ${source} > ${PROJECT_BINARY_DIR}/packaging/${name}
    DEPENDS ${source}
    VERBATIM)
  list(APPEND compressed_docs ${PROJECT_BINARY_DIR}/packaging/${name})
endforeach()
add_custom_target(lumivane_package_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PROJECT_BINARY_DIR}/packaging/changelog.gz DESTINATION ${LUMIVANE_PACKAGE_DOCDIR})

if(TARGET lumivane)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lumivane.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(LUMIVANE_APP_ID com.corvatek.Lumivane)
  install(FILES ${PROJECT_SOURCE_DIR}/res/linux/${LUMIVANE_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The AppStream file takes the project's version number.
  configure_file(${PROJECT_SOURCE_DIR}/res/linux/${LUMIVANE_APP_ID}.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/res/linux/${LUMIVANE_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/res/linux/${LUMIVANE_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/res/linux/icons/${size}x${size}/lumivane.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivane)
set(CPACK_PACKAGE_VENDOR Corvatek)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "trace the IPv4 path to a host")
# Debian wants the long description's lines within 80 columns; CPack keeps the lines as they
# are written here.
set(CPACK_PACKAGE_DESCRIPTION
    "Lumivane is a small desktop tool (Qt 6, Japanese user interface) that
traces the network path to an IPv4 host with ICMP echo requests of growing
time-to-live, and shows one row for every hop that answered, with its
round-trip times, its name and its address.
.
Tracing needs no administrator rights. Where the system refuses
unprivileged ICMP sockets (net.ipv4.ping_group_range), a small helper that
holds only CAP_NET_RAW sends the requests for the program.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The program draws its Japanese texts with the IPA Gothic font, and the post-install step
# needs setcap. The libraries come from dpkg-shlibdeps where it is installed.
set(lumivane_depends "fonts-ipafont-gothic, libcap2-bin")
find_program(LUMIVANE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMIVANE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${lumivane_depends}")
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), ${lumivane_depends}")
endif()
# Under Wayland, Qt without its Wayland plugin falls back to XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's binaries are stripped as Debian strips its own (packaging/strip.cmake). CPack's
# own dbgsym package is not used: in CMake 3.25 its md5sums name the build folder's paths and it
# has no copyright file, and the Release build has no debugging data to put into it anyway.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip.cmake)
# Lintian's overrides, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME lumivane)
# The post-install step, made by cpack for each package (packaging/cpack-config.cmake.in).
configure_file(${PROJECT_SOURCE_DIR}/packaging/cpack-config.cmake.in
               ${CMAKE_BINARY_DIR}/packaging/cpack-config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/packaging/cpack-config.cmake)
include(CPack)
