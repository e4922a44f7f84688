# What `cmake --install` puts where, the man pages, and the Debian package (cpack -G DEB).
# The documentation folder is the package's name, as Debian's policy has it, not the project's.
set(CMAKE_INSTALL_DOCDIR "share/doc/quillmarks")
include(GNUInstallDirs)
set(QM_PACKAGE_MAINTAINER "Quillmarks developers <developers@quillmarks.org>" CACHE STRING
    "The Maintainer of the Debian package")

set(QM_PROGRAMS quillmarks3 quillmarks-host moodquest activitystub)

foreach(program ${QM_PROGRAMS})
  # Only the programs' own main() reads the version, so a new version rebuilds only them.
  target_compile_definitions(${program} PRIVATE QM_VERSION="${PROJECT_VERSION}")
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmarks/examples
        FILES_MATCHING PATTERN "*.doc*")
install(FILES ${CMAKE_SOURCE_DIR}/host/schema.sql DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmarks)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/architecture.md
              ${CMAKE_SOURCE_DIR}/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The changelog, compressed as Debian keeps it (no name or time inside, so builds are alike).
find_program(QM_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
                   COMMAND ${QM_GZIP} -9nc ${CMAKE_SOURCE_DIR}/debian/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
                   DEPENDS ${CMAKE_SOURCE_DIR}/debian/changelog VERBATIM)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/completion/quillmarks3 ${CMAKE_SOURCE_DIR}/data/completion/quillmarks-host
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
file(GLOB qm_desktop_entries ${CMAKE_SOURCE_DIR}/data/*.desktop)
install(FILES ${qm_desktop_entries} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/quillmarks.svg ${CMAKE_SOURCE_DIR}/data/icons/moodquest.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
file(GLOB qm_metainfo ${CMAKE_SOURCE_DIR}/data/metainfo/*.metainfo.xml)
install(FILES ${qm_metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The session bus starts `quillmarks3 serve` when a call names it. The program's path is the
# installed one, known only when installing (a package installs under another prefix than a
# build configured for /usr/local), so the file is written then.
install(CODE [[
  set(qm_bindir "${CMAKE_INSTALL_PREFIX}/bin")
  set(qm_services "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/dbus-1/services")
  file(MAKE_DIRECTORY "${qm_services}")
  file(WRITE "${qm_services}/org.quillmarks.Quillmarks3.service"
       "[D-BUS Service]
Name=org.quillmarks.Quillmarks3
Exec=${qm_bindir}/quillmarks3 serve
")
  message(STATUS "Installing: ${qm_services}/org.quillmarks.Quillmarks3.service")
]])

# Man pages: written by hand in docs/man (a test holds them to each program's --help), the
# version filled in, compressed as Debian keeps them.
set(qm_man_pages)
foreach(program ${QM_PROGRAMS})
  set(QM_VERSION ${PROJECT_VERSION})
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${program}.1 ${CMAKE_BINARY_DIR}/man/${program}.1 @ONLY)
  set(compressed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${compressed}
                     COMMAND ${QM_GZIP} -9nc ${CMAKE_BINARY_DIR}/man/${program}.1 > ${compressed}
                     DEPENDS ${CMAKE_BINARY_DIR}/man/${program}.1 VERBATIM)
  list(APPEND qm_man_pages ${compressed})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${qm_man_pages})
install(FILES ${qm_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME quillmarks)
set(CPACK_PACKAGE_VENDOR "Quillmarks")
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fill general-practice letter templates from a patient's record")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quillmarks fills .docx referral, report and insurance letter templates whose\nred Quillmarks name data of the practice's clinical system with the\npatient's record. It also checks templates, converts a practice's letters\ninto templates and offers a tag builder window.")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# python3-uno and python3-gi carry the Writer extension's Python (and its session bus calls).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libreoffice-writer-nogui, poppler-utils, xclip, python3-uno, python3-gi")
set(CPACK_STRIP_FILES ON)
include(CPack)
