# Installation (programs, menu entry, icons, manual pages) and the Debian package made by CPack.
include(GNUInstallDirs)

set(TALPIR_PROGRAMS talpir-programmer talpir-flash talpir-devsim)
foreach(program IN LISTS TALPIR_PROGRAMS)
  # Without Qt, or off POSIX, only some of them are built.
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(NOT UNIX OR APPLE)
  return()
endif()

set(packaging_dir ${PROJECT_SOURCE_DIR}/packaging)

install(FILES ${packaging_dir}/talpir-programmer.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The icon: drawn once as SVG, rendered to the fixed sizes menus and panels ask for.
set(icon_svg ${packaging_dir}/talpir-programmer.svg)
set(icon_theme ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${icon_svg} DESTINATION ${icon_theme}/scalable/apps)
find_program(TALPIR_RSVG_CONVERT rsvg-convert)
if(TALPIR_RSVG_CONVERT)
  set(icon_pngs)
  foreach(size 16 32 48 64 128 256)
    set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/talpir-programmer.png)
    add_custom_command(
      OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
      COMMAND ${TALPIR_RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${icon_svg}
      DEPENDS ${icon_svg}
      VERBATIM)
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${icon_theme}/${size}x${size}/apps)
  endforeach()
  add_custom_target(talpir_icons ALL DEPENDS ${icon_pngs})
else()
  message(STATUS "rsvg-convert not found (librsvg2-bin): only the scalable icon is installed")
endif()

# Manual pages, compressed as Debian keeps them; -n leaves the time out, for equal builds.
set(man_pages)
foreach(page talpir-programmer.1 talpir-flash.1 talpir-devsim.1)
  set(gz ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(
    OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${packaging_dir}/man/${page} > ${gz}
    DEPENDS ${packaging_dir}/man/${page})
  list(APPEND man_pages ${gz})
endforeach()
add_custom_target(talpir_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian wants both in the package's documentation folder: the copyright as it is, the
# changelog compressed (a native package's changelog.gz).
install(FILES ${packaging_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog_gz ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${changelog_gz}
  COMMAND gzip -9 -n -c ${packaging_dir}/changelog > ${changelog_gz}
  DEPENDS ${packaging_dir}/changelog)
add_custom_target(talpir_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: talpir-programmer_<version>_<arch>.deb.
set(TALPIR_DEB_MAINTAINER
    "talpir-programmer maintainers <maintainers@users.noreply.c-seed-7ea83f40.example>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talpir-programmer)
set(CPACK_PACKAGE_VENDOR "talpir-programmer maintainers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TALPIR_DEB_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "programmer for TALPIR devices over a serial port")
# The lines after the summary; CPack indents them as the Description field wants.
set(CPACK_PACKAGE_DESCRIPTION
    "Replaces the software of a TALPIR device over a serial (COM) port: the\n\
operator picks a port and an update file, presses START and watches the\n\
progress. Every byte of every block is checked against its echo, refused\n\
blocks are resent, and a bad update file is refused before a single byte\n\
is sent.\n\
\n\
Contains the window (talpir-programmer), the same programmer on the command\n\
line for scripts and production lines (talpir-flash), and a simulated\n\
device on a pseudo-terminal for trying it without hardware (talpir-devsim).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TALPIR_DEB_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt 6, C and C++ libraries the programs link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
