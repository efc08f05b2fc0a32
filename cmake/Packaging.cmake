# Install rules and the Debian package (CPack, DEB generator).
#
#   cmake --preset release && cmake --build --preset release --target package
#
# makes build/release/tessar_<version>_<arch>.deb: the three programs in /usr/bin, the
# desktop entry, icon and AppStream metainfo of tessar-monitor, the manual pages, and a udev
# rule for USB serial converters that the user copies to /etc/udev/rules.d by hand.

include(GNUInstallDirs)

set(TESSAR_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")
set(TESSAR_APP_ID "example.tessar.monitor")
set(TESSAR_MAINTAINER "Tessar service tool maintainers <maintainers@tessar.example>")

install(TARGETS tessar-monitor tessar-cli tessar-sim RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The desktop entry, named after the AppStream component id.
install(FILES "${TESSAR_PACKAGING_DIR}/${TESSAR_APP_ID}.desktop"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${TESSAR_PACKAGING_DIR}/tessar-monitor.svg"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${TESSAR_PACKAGING_DIR}/${TESSAR_APP_ID}.metainfo.xml"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/metainfo")

# Not in /lib/udev/rules.d: whether ModemManager keeps off these chips is the user's choice.
install(FILES "${TESSAR_PACKAGING_DIR}/udev/70-tessar-serial.rules"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/tessar/udev")

# Manual pages and the changelog go in gzipped (-n: no name or time stamp, so the package is
# the same from one build to the next).
find_program(TESSAR_GZIP gzip)
set(tessar_gzipped)
function(tessar_gzip source output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${TESSAR_GZIP}" -9 -n -c "${source}" > "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${output}")
  set(tessar_gzipped ${tessar_gzipped} "${output}" PARENT_SCOPE)
endfunction()

set(tessar_docdir "${CMAKE_INSTALL_DATADIR}/doc/tessar")
set(tessar_gz_dir "${PROJECT_BINARY_DIR}/packaging")
if(TESSAR_GZIP)
  foreach(page tessar-monitor tessar-cli tessar-sim)
    tessar_gzip("${TESSAR_PACKAGING_DIR}/man/${page}.1" "${tessar_gz_dir}/${page}.1.gz")
    install(FILES "${tessar_gz_dir}/${page}.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
  endforeach()
  tessar_gzip("${TESSAR_PACKAGING_DIR}/changelog" "${tessar_gz_dir}/changelog.gz")
  install(FILES "${tessar_gz_dir}/changelog.gz" DESTINATION "${tessar_docdir}")
  add_custom_target(tessar_packaging_files ALL DEPENDS ${tessar_gzipped})
else()
  message(WARNING "gzip not found: the manual pages and the changelog are left out of the "
                  "install and the package")
endif()
install(FILES "${TESSAR_PACKAGING_DIR}/copyright" DESTINATION "${tessar_docdir}")
# Where bash-completion looks for a command's completion when it is first completed.
install(FILES "${TESSAR_PACKAGING_DIR}/bash-completion/tessar-cli"
              "${TESSAR_PACKAGING_DIR}/bash-completion/tessar-sim"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

# The changelog's latest entry should be this version: a package whose changelog lags
# behind its version confuses whoever reads it.
file(STRINGS "${TESSAR_PACKAGING_DIR}/changelog" tessar_changelog_head LIMIT_COUNT 1)
if(NOT tessar_changelog_head MATCHES "^tessar \\(${PROJECT_VERSION}\\) ")
  message(WARNING "packaging/changelog does not start with an entry for ${PROJECT_VERSION}: "
                  "${tessar_changelog_head}")
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tessar")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tessar service tool developers")
set(CPACK_PACKAGE_CONTACT "${TESSAR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for Tessar and Varello servo and stepper drives")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME "tessar")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TESSAR_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "electronics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessar.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The long description; CPack puts the summary line before it, indents it and turns empty
# lines into " ." (lines that start with a space are shown as they are).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A technician connects a PC to a drive over a serial line (Modbus RTU,
RS-232 or RS-485 through a converter) or over Ethernet (Modbus TCP) to
identify the drive, watch and change its values, and look after its
configuration.

This package holds:
 - tessar-monitor, the desktop program: communication setup, drive
   information, watch list, drive status, errors history and
   configuration files;
 - tessar-cli, which reads and writes drive registers, identifies a drive
   and prints the object tables, from a shell or a production script;
 - tessar-sim, simulated drives on a pseudo-terminal and on Modbus TCP,
   for working without hardware.

A udev rule that keeps ModemManager away from USB serial converters is
in /usr/share/tessar/udev, to be copied to /etc/udev/rules.d by hand.")

include(CPack)
