# Installing (cmake --install) and the Debian package (cpack -G DEB).
include(GNUInstallDirs)

# Two packages: tarvelo-cli (the command-line front end and the data files,
# no GUI library) and tarvelo (the window), which depends on it. Everything
# not named otherwise belongs to the window's package.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME gui)

# The real executable with its data files beside it, where ProgramDirPath
# looks; a launcher in bin/.
set(TARVELO_PROGRAM_DIR lib/tarvelo)
install(TARGETS tarvelo RUNTIME DESTINATION ${TARVELO_PROGRAM_DIR})
install(TARGETS tarvelo-cli RUNTIME DESTINATION ${TARVELO_PROGRAM_DIR} COMPONENT cli)
install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${TARVELO_PROGRAM_DIR}/tarvelo-cli \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/tarvelo-cli\" SYMBOLIC)"
  COMPONENT cli)
# The privileged helper beside it: only its owner and group may run it. The
# package's maintainer scripts give it the group "tarvelo" and, when the
# administrator agrees, cap_net_raw and cap_net_admin; nothing else carries
# a capability.
install(TARGETS tarvelo-privd RUNTIME DESTINATION ${TARVELO_PROGRAM_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
file(GLOB TARVELO_INSTALL_DATA CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*.dba ${CMAKE_SOURCE_DIR}/data/*.dbc)
install(FILES ${TARVELO_INSTALL_DATA} DESTINATION ${TARVELO_PROGRAM_DIR} COMPONENT cli)
# Where the country data comes from, and its license (attribution, share-alike).
install(FILES ${CMAKE_SOURCE_DIR}/data/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvelo-cli
        RENAME DATA-SOURCES.md COMPONENT cli)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvelo-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvelo-cli COMPONENT cli)
# The same completion for the launcher's commands.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tarvelo-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME tarvelo)
install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/tarvelo.sh DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME tarvelo)

install(FILES ${CMAKE_CURRENT_LIST_DIR}/net.tarvelo.Professional.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The files that name the version (metainfo, manual pages, changelog) are
# written from their templates with the project's version.
set(gz ${CMAKE_BINARY_DIR}/packaging)
foreach(f net.tarvelo.Professional.metainfo.xml tarvelo.1 tarvelo-cli.1 changelog)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${f}.in ${gz}/${f} @ONLY)
endforeach()
install(FILES ${gz}/net.tarvelo.Professional.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/app/images/icons/tarvelo-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tarvelo.png)
endforeach()

# Manual page and Debian's changelog, compressed as Debian wants them.
foreach(f tarvelo.1 tarvelo-cli.1 changelog)
  execute_process(COMMAND gzip -9 -n -c ${gz}/${f} OUTPUT_FILE ${gz}/${f}.gz)
endforeach()
install(FILES ${gz}/tarvelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${gz}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${gz}/tarvelo-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT cli)
install(FILES ${gz}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarvelo-cli COMPONENT cli)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvelo developers <developers@tarvelo.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "toolbox of network diagnostics")
# The body below the summary line; cpack indents it.
set(CPACK_COMPONENT_GUI_DESCRIPTION "toolbox of network diagnostics
One window with twelve pages of network tools for administrators: ping,
trace route with a world map, port scanner, TCP send, whois, process list,
active ports, NSLookup, adapters, a packet sniffer with display filters and
pcap files, and a proxy catcher.
.
Capture and raw sockets can be granted to the members of a system group.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time, so shlibdeps cannot see it.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL cli gui)
set(CPACK_DEBIAN_GUI_PACKAGE_NAME tarvelo)
set(CPACK_DEBIAN_CLI_PACKAGE_NAME tarvelo-cli)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DESCRIPTION "network diagnostics from a shell, with JSON output
The tools of Tarvelo Professional without a window, for servers reached over
ssh and for scripts: ping, trace route, port scanner, TCP send, whois,
NSLookup, adapters, active ports, process list, a packet sniffer that also
decodes capture files, and a proxy catcher. Each command prints the window's
texts, tab-separated, or JSON Lines with --json.
.
It needs no GUI library.")
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
set(CPACK_DEBIAN_GUI_PACKAGE_DEPENDS
    "tarvelo-cli (= ${PROJECT_VERSION}), adduser, libcap2-bin, libcurl4 (>= 7.85), debconf (>= 0.5) | debconf-2.0")
set(CPACK_DEBIAN_GUI_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/config ${CMAKE_CURRENT_LIST_DIR}/debian/templates
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
include(CPack)
