# Installing like a Linux tool: the program under a name of its own, its man page, udev
# rules, bash completion, desktop entry, icons and AppStream data; and two Debian packages,
# a headless one without Qt and one for the window.
include(GNUInstallDirs)

option(FWDL_DEBIAN_DOCS "Install the Debian copyright and changelog files (for packages)" OFF)
set(FWDL_PACKAGE_MAINTAINER "Quillmor firmware tools <firmware-tools@quillmor.example>"
    CACHE STRING "Maintainer field of the Debian packages")

# A bare "download" in /usr/bin would clash with other programs.
set(FWDL_INSTALLED_NAME quillmor-download)
set(FWDL_APPSTREAM_ID com.quillmor.download)
set(_pkg_src ${CMAKE_SOURCE_DIR}/packaging)
set(_pkg_out ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${_pkg_out})

find_program(SCDOC_PROGRAM scdoc REQUIRED)
find_program(RSVG_CONVERT_PROGRAM rsvg-convert REQUIRED)
find_program(GZIP_PROGRAM gzip REQUIRED)

# Man page, compressed as Debian wants it (-n: no time stamp, so builds are reproducible).
set(_man_page ${_pkg_out}/${FWDL_INSTALLED_NAME}.1)
add_custom_command(
  OUTPUT ${_man_page} ${_man_page}.gz
  COMMAND ${SCDOC_PROGRAM} < ${_pkg_src}/${FWDL_INSTALLED_NAME}.1.scd > ${_man_page}
  COMMAND ${GZIP_PROGRAM} -9nfk ${_man_page}
  DEPENDS ${_pkg_src}/${FWDL_INSTALLED_NAME}.1.scd
  VERBATIM)

# The icon comes from the shapes the window paints; the PNG sizes are rendered from it.
add_executable(make_icon_svg ${_pkg_src}/icons/make_icon_svg.cpp)
set(_icon_svg ${_pkg_out}/icons/${FWDL_INSTALLED_NAME}.svg)
set(FWDL_ICON_SIZES 16 32 48 64 128 256)
set(_icon_pngs)
foreach(size ${FWDL_ICON_SIZES})
  list(APPEND _icon_pngs ${_pkg_out}/icons/${size}/${FWDL_INSTALLED_NAME}.png)
endforeach()
add_custom_command(
  OUTPUT ${_icon_svg}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons
  COMMAND make_icon_svg ${_icon_svg}
  DEPENDS make_icon_svg
  VERBATIM)
foreach(size ${FWDL_ICON_SIZES})
  add_custom_command(
    OUTPUT ${_pkg_out}/icons/${size}/${FWDL_INSTALLED_NAME}.png
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_pkg_out}/icons/${size}
    COMMAND ${RSVG_CONVERT_PROGRAM} -w ${size} -h ${size} -o ${_pkg_out}/icons/${size}/${FWDL_INSTALLED_NAME}.png
            ${_icon_svg}
    DEPENDS ${_icon_svg}
    VERBATIM)
endforeach()

configure_file(${_pkg_src}/desktop/${FWDL_APPSTREAM_ID}.metainfo.xml.in
               ${_pkg_out}/${FWDL_APPSTREAM_ID}.metainfo.xml @ONLY)

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(FWDL_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
configure_file(${_pkg_src}/debian/changelog.in ${_pkg_out}/changelog.Debian @ONLY)
add_custom_command(
  OUTPUT ${_pkg_out}/changelog.Debian.gz
  COMMAND ${GZIP_PROGRAM} -9nfk ${_pkg_out}/changelog.Debian
  DEPENDS ${_pkg_out}/changelog.Debian
  VERBATIM)

add_custom_target(packaging_data ALL
  DEPENDS ${_man_page}.gz ${_icon_svg} ${_icon_pngs} ${_pkg_out}/changelog.Debian.gz)

# ---- install rules -------------------------------------------------------------------
# The build keeps its short name (build/download); installed, the program is renamed.
install(PROGRAMS $<TARGET_FILE:download> DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME ${FWDL_INSTALLED_NAME} COMPONENT headless)
# install(PROGRAMS) is not stripped by --strip or CPack; strip the renamed copy ourselves.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${FWDL_INSTALLED_NAME}\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT headless)
install(FILES ${_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT headless)
install(FILES ${_pkg_src}/completion/${FWDL_INSTALLED_NAME}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT headless)

# udev(7) reads /lib/udev/rules.d (Debian 12) and /usr/local/lib/udev/rules.d; set
# FWDL_UDEV_RULES_DIR for another system.
if(FWDL_UDEV_RULES_DIR)
  set(_udev_rules_dir ${FWDL_UDEV_RULES_DIR})
elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(_udev_rules_dir /lib/udev/rules.d)
else()
  set(_udev_rules_dir lib/udev/rules.d)
endif()
install(FILES ${_pkg_src}/udev/70-quillmor-download.rules DESTINATION ${_udev_rules_dir}
        COMPONENT headless)

if(TARGET fw_window_module)
  install(TARGETS fw_window_module LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/${FWDL_INSTALLED_NAME}
          COMPONENT window)
endif()

# What the install rules take, and nothing else (no simulated printer): make package builds
# this target alone (with CMAKE_SKIP_INSTALL_ALL_DEPENDENCY, so that CPack does not build all).
add_custom_target(package_contents DEPENDS packaging_data)
add_dependencies(package_contents download)
if(TARGET fw_window_module)
  add_dependencies(package_contents fw_window_module)
endif()
install(FILES ${_pkg_src}/desktop/${FWDL_INSTALLED_NAME}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT window)
install(FILES ${_pkg_out}/${FWDL_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT window)
install(FILES ${_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT window)
foreach(size ${FWDL_ICON_SIZES})
  install(FILES ${_pkg_out}/icons/${size}/${FWDL_INSTALLED_NAME}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT window)
endforeach()

if(FWDL_DEBIAN_DOCS)
  foreach(component headless window)
    if(component STREQUAL "headless")
      set(_package ${FWDL_INSTALLED_NAME})
    else()
      set(_package ${FWDL_INSTALLED_NAME}-window)
    endif()
    install(FILES ${_pkg_src}/debian/copyright ${_pkg_out}/changelog.Debian.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${_package} COMPONENT ${component})
  endforeach()
endif()

# ---- Debian packages (cpack -G DEB) ------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${FWDL_INSTALLED_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quillmor)
set(CPACK_PACKAGE_CONTACT ${FWDL_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${FWDL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL headless window)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME ${FWDL_INSTALLED_NAME})
set(CPACK_DEBIAN_HEADLESS_PACKAGE_SECTION utils)
# postinst creates the group with addgroup. The program loads libcups with dlopen (only when
# the port list asks a scheduler), which dpkg-shlibdeps cannot see: it is named here, and CPack
# appends the shlibdeps result.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_DEPENDS "adduser, libcups2")
# libpq is loaded the same way, only when --history-db names a shared PostgreSQL server.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_RECOMMENDS "libpq5")
set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA ${_pkg_src}/debian/postinst ${_pkg_src}/debian/postrm)
# CPack indents the lines and turns the empty one into the paragraph mark.
set(CPACK_COMPONENT_HEADLESS_DESCRIPTION
    "firmware downloader for printers in Download Mode
Loads new firmware into printers that wait in Download Mode, over an RS-232
serial port, a parallel port, a USB printer-class port, a driver's device path
or TCP. It reads the boot loader's revision, the flash id and the firmware
revision, streams a boot file with progress and abort, checks the firmware
revision afterwards, and runs unattended from the command line.

This package holds the program without its window, its man page, udev rules
for the maker's USB printers and bash completion. It creates the group
quillmor, whose members share the settings in /var/lib/Quillmor.")

set(CPACK_DEBIAN_WINDOW_PACKAGE_NAME ${FWDL_INSTALLED_NAME}-window)
set(CPACK_DEBIAN_WINDOW_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_WINDOW_DEPENDS headless)
set(CPACK_COMPONENT_WINDOW_DESCRIPTION
    "firmware downloader for printers in Download Mode - window
Loads new firmware into printers that wait in Download Mode, over an RS-232
serial port, a parallel port, a USB printer-class port, a driver's device path
or TCP.

This package holds the program's window (Qt 6), its desktop entry, icons and
AppStream metadata.")

include(CPack)

# ---- checks of the installed data (part of the test suite) ------------------------------
if(FWDL_TESTS)
  find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
  find_program(APPSTREAMCLI appstreamcli)
  find_program(LEXGROG lexgrog)
  add_test(NAME packaging.man_page_renders_without_warnings
           COMMAND ${CMAKE_SOURCE_DIR}/tests/app/man_page_check.sh ${_man_page})
  set_tests_properties(packaging.man_page_renders_without_warnings PROPERTIES
                       ENVIRONMENT "LEXGROG=${LEXGROG}")
  add_test(NAME packaging.desktop_entry_valid
           COMMAND ${DESKTOP_FILE_VALIDATE} ${_pkg_src}/desktop/${FWDL_INSTALLED_NAME}.desktop)
  add_test(NAME packaging.metainfo_valid
           COMMAND ${APPSTREAMCLI} validate --no-net --pedantic
                   ${_pkg_out}/${FWDL_APPSTREAM_ID}.metainfo.xml)
  add_test(NAME packaging.bash_completion
           COMMAND ${CMAKE_SOURCE_DIR}/tests/app/completion_test.sh
                   ${_pkg_src}/completion/${FWDL_INSTALLED_NAME} $<TARGET_FILE:download>)

  fw_test(man_help_tests SOURCES ${CMAKE_SOURCE_DIR}/tests/app/man_help_test.cpp LIBS fw_app)
  target_compile_definitions(man_help_tests PRIVATE
                             FWDL_MAN_SOURCE="${_pkg_src}/${FWDL_INSTALLED_NAME}.1.scd")
endif()
