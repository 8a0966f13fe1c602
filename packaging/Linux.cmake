# The Debian package (CPack DEB): the programs, their manual pages, menu
# entries and icons, AppStream metainfo, the bash completion of seqctl and
# the venue server's systemd unit. Its dependencies are found by
# dpkg-shlibdeps. scripts/package.sh does the whole of it (./run package).
#
#   cmake --build build-deb && cd build-deb && cpack -G DEB

include(GNUInstallDirs)

set(seq_programs korvel power seqctl korvel-sim power-sim)
set(seq_linux ${CMAKE_CURRENT_LIST_DIR}/linux)
foreach(program IN LISTS seq_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages, from their scdoc sources; seqctl(1) lists the commands
# seqctl itself knows (run through the emulator in a cross build).
find_program(SEQ_SCDOC scdoc)
if(SEQ_SCDOC)
  set(seq_man_dir ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${seq_man_dir})
  set(seq_pages)
  foreach(program IN LISTS seq_programs)
    set(scd ${PROJECT_SOURCE_DIR}/docs/man/${program}.1.scd)
    set(page ${seq_man_dir}/${program}.1.gz)
    set(extra)
    set(depends ${scd} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake)
    if(program STREQUAL "seqctl")
      string(REPLACE ";" "|" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
      set(extra "-DSEQCTL=$<TARGET_FILE:seqctl>" "-DEMULATOR=${emulator}")
      list(APPEND depends seqctl)
    endif()
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -DSCD=${scd} -DOUT=${page} -DSCDOC=${SEQ_SCDOC} -DWORK=${seq_man_dir} ${extra}
              -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
      DEPENDS ${depends} VERBATIM)
    list(APPEND seq_pages ${page})
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${seq_pages})
  install(FILES ${seq_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "scdoc not found: no manual pages (apt-get install scdoc)")
endif()

# Menu entries, icons, metainfo.
string(TIMESTAMP SEQ_RELEASE_DATE "%Y-%m-%d" UTC)
foreach(app IN ITEMS Korvel Power)
  install(FILES ${seq_linux}/org.seqtools.${app}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${seq_linux}/org.seqtools.${app}.metainfo.xml ${CMAKE_BINARY_DIR}/packaging/org.seqtools.${app}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/org.seqtools.${app}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endforeach()
foreach(size IN ITEMS 16 24 32 48 64 128 256)
  install(FILES ${seq_linux}/icons/${size}x${size}/seqtools.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# seqctl's completion and the venue server's unit.
install(FILES ${seq_linux}/seqctl.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME seqctl)
install(FILES ${seq_linux}/seqctl-serve@.service DESTINATION /lib/systemd/system)

# The package's documents: README (the dialout group, the service), the
# copyright and a changelog, compressed without a time stamp.
set(seq_doc ${CMAKE_INSTALL_DATADIR}/doc/seqtools)
string(TIMESTAMP seq_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/changelog
  "seqtools (${PROJECT_VERSION}) stable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- seqtools developers <seqtools@example.org>  ${seq_changelog_date}\n")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${seq_linux}/README ${seq_linux}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${seq_doc})

# CPack: seqtools_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME seqtools)
set(CPACK_PACKAGE_VENDOR seqtools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "seqtools developers <seqtools@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for power sequencers on a serial line")
# The lines under the summary; CPack indents them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "korvel drives addressed power sequencer units on a serial bus; power sets up
an unaddressed power sequencer. seqctl gives both from a shell, a script or a
scheduler, and serves the racks of a venue over HTTP (seqctl serve, also as
the systemd service seqctl-serve@). korvel-sim and power-sim play units on a
pseudo-terminal for trying and testing.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_SOURCE_DIR}/dist)
include(CPack)
