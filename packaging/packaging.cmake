# SPDX-License-Identifier: GPL-3.0-or-later
# Installation in the layout of Debian's chess engines, and the Debian package.
#   cmake --install build --prefix /usr/local     # programs in /usr/local/games
#   (cd build && cpack -G DEB)                    # marbeval_<version>_<arch>.deb
include(GNUInstallDirs)

# Debian installs its engines (and xboard) to /usr/games, which is on every
# user's PATH; bin keeps to the usual layout for other systems.
set(MARBEVAL_INSTALL_BINDIR games CACHE STRING "Directory under the prefix for the programs")

install(TARGETS marbeval marbeval-book marbeval-datagen RUNTIME DESTINATION ${MARBEVAL_INSTALL_BINDIR})
# Two entries of xboard's engine list: the engine as designed, and with the
# learned evaluation.
install(FILES ${CMAKE_SOURCE_DIR}/packaging/marbeval.eng
              ${CMAKE_SOURCE_DIR}/packaging/marbeval-strong.eng
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/games/plugins/xboard)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Manual pages in section 6, compressed as Debian ships them when gzip is there.
find_program(GZIP_PROGRAM gzip)
foreach(page marbeval marbeval-book marbeval-datagen)
  set(source ${CMAKE_SOURCE_DIR}/doc/${page}.6)
  if(GZIP_PROGRAM)
    set(built ${CMAKE_BINARY_DIR}/doc/${page}.6.gz)
    add_custom_command(OUTPUT ${built}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                       COMMAND ${GZIP_PROGRAM} -9 -n -c ${source} > ${built}
                       DEPENDS ${source} VERBATIM)
    list(APPEND manual_pages ${built})
  else()
    list(APPEND manual_pages ${source})
  endif()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${manual_pages})
install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The changelog, in Debian's format and compressed as Debian ships it (a native
# package's changelog.gz); its newest entry names the project's version.
if(GZIP_PROGRAM)
  set(changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  add_custom_command(OUTPUT ${changelog}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${changelog}
                     DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${changelog})
else()
  set(changelog ${CMAKE_SOURCE_DIR}/packaging/changelog)
endif()
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME marbeval)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "chess engine for the xboard and UCI protocols")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Marbeval plays chess in xboard or any other GUI that speaks the xboard\n"
       "or UCI protocol, or at the terminal. It reads coordinate and algebraic moves,\n"
       "thinks on the opponent's time, counts move trees (perft), and plays its\n"
       "openings from a book made of its own earlier games; marbeval-book makes\n"
       "that book from the PGN files a GUI saves.")
set(MARBEVAL_DEB_MAINTAINER "Marbeval developers <marbeval@example.org>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${MARBEVAL_DEB_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries linked (libfathom1 when built with the tablebase prober) come
# into Depends from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xboard)
set(CPACK_DEBIAN_PACKAGE_ENHANCES xboard)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
