# Installed documents, manual pages and the packages CPack builds from the
# install rules:
#
#   native build:  cpack -G DEB   ->  jichuan_<version>-<rev>_<arch>.deb (the game, its manual
#                                     page and completions, its menu entry, icon and AppStream
#                                     metainfo), jami_<version>-<rev>_<arch>.deb (the tool, its
#                                     manual page and completions) and
#                                     libgongjv-dev_<version>-<rev>_<arch>.deb (the static
#                                     library, headers, CMake and pkg-config files, reference)
#   aarch64 build: cpack -G DEB   ->  the same three, for arm64
#   mingw build:   cpack -G ZIP   ->  jichuan-<version>-win64.zip  (the two .exe and the documents)
#                  cpack -G NSIS  ->  jichuan-<version>-win64-setup.exe (the installer: the game,
#                                     jami.exe, the library and headers as optional components)
#
# Install components: game (jichuan), jami (the tool), development (library, headers,
# CMake and pkg-config files, reference); on Windows documentation too (README and the documents
# it links to, LICENSE). Elsewhere each of the three components carries its own manual page,
# completions and a copy of the documents in share/doc/<its Debian package>: each Debian package
# is one component, and every package holds the files the README links to
# (cmake/shipped-docs.cmake).
# The version everywhere is PROJECT_VERSION; the Debian packages add a revision
# (JICHUAN_DEB_REVISION).

set(JICHUAN_MAINTAINER "The jichuan developers <jichuan@example.org>"
    CACHE STRING "Maintainer named in the packages")
set(JICHUAN_HOMEPAGE "https://example.org/jichuan"
    CACHE STRING "Home page named in the AppStream metainfo (its screenshot is docs/jichuan-web.png there)")

# Files generated for the install and the packages.
set(JICHUAN_GEN_DIR ${PROJECT_BINARY_DIR}/packaging)
find_program(JICHUAN_GZIP gzip)

# jichuan_gzip(OUT_VAR source): a rule making <gen>/<name>.gz, compressed the way
# Debian wants it (best compression, no name or time stamp inside).
function(jichuan_gzip out_var source)
  get_filename_component(name ${source} NAME)
  set(gz ${JICHUAN_GEN_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${JICHUAN_GZIP} -9n -c ${source} > ${gz}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${out_var} ${gz} PARENT_SCOPE)
endfunction()

# The README with the documents it links to, as every package ships them.
include(${PROJECT_SOURCE_DIR}/cmake/shipped-docs.cmake)
set(JICHUAN_SHIPPED_DOCS ${JICHUAN_GEN_DIR}/shipped)

if(WIN32)
  jichuan_shipped_docs(${JICHUAN_SHIPPED_DOCS})
  # A Windows user unzips and finds the documents at the top, the programs in bin\.
  install(DIRECTORY ${JICHUAN_SHIPPED_DOCS}/ DESTINATION . COMPONENT documentation)
else()
  if(NOT JICHUAN_GZIP)
    message(FATAL_ERROR "gzip is needed to install the manual pages")
  endif()
  jichuan_shipped_docs(${JICHUAN_SHIPPED_DOCS} DEBIAN)
  # The Debian packages, as component:package, and their version: the project's with a Debian
  # revision, raised when the packaging changes and the project's version does not.
  set(JICHUAN_DEB_PACKAGES game:jichuan jami:jami development:libgongjv-dev)
  set(JICHUAN_DEB_REVISION 1)
  set(JICHUAN_DEB_VERSION ${PROJECT_VERSION}-${JICHUAN_DEB_REVISION})
  # 1.0.0-1 came in three packages; the single jichuan package before it (1.0.0) held every
  # file the other two hold now (their Replaces and Breaks).
  set(JICHUAN_DEB_SPLIT "jichuan (<< 1.0.0-1~)")

  # Manual pages: man/*.1.in carry the version as @PROJECT_VERSION@; each with its program.
  set(generated)
  foreach(pair jichuan.1:game jami.1:jami)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 page)
    list(GET pair 1 component)
    configure_file(man/${page}.in ${JICHUAN_GEN_DIR}/${page} @ONLY)
    jichuan_gzip(gz ${JICHUAN_GEN_DIR}/${page})
    list(APPEND generated ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
  endforeach()

  # Debian's copyright file (machine-readable format, the licence text of
  # LICENSE) and the changelog every Debian package carries.
  file(READ LICENSE licence)
  string(REGEX REPLACE "\n+$" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " licence "${licence}")
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
  set(JICHUAN_COPYRIGHT "${CMAKE_MATCH_1}")
  set(JICHUAN_LICENCE_TEXT " ${licence}")
  configure_file(cmake/debian-copyright.in ${JICHUAN_GEN_DIR}/copyright @ONLY)
  configure_file(cmake/debian-changelog.in ${JICHUAN_GEN_DIR}/changelog.Debian @ONLY)
  jichuan_gzip(changelog ${JICHUAN_GEN_DIR}/changelog.Debian)
  jichuan_gzip(upstream_changelog ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
  list(APPEND generated ${changelog} ${upstream_changelog})
  # Each package's documents in share/doc/<package>: the README and what it links to, the
  # project's changelog (changelog.gz), the copyright file and the Debian changelog.
  foreach(pair IN LISTS JICHUAN_DEB_PACKAGES)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 component)
    list(GET pair 1 package)
    install(DIRECTORY ${JICHUAN_SHIPPED_DOCS}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
            COMPONENT ${component})
    install(FILES ${JICHUAN_GEN_DIR}/copyright ${changelog}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
    install(FILES ${upstream_changelog} RENAME changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  endforeach()

  # The game in the desktop's menu: an entry that opens it in a terminal, its icon in the
  # hicolor theme (drawn at build time by web/icons.mjs, as the pages' icons are) and the
  # AppStream metainfo software centres show.
  set(JICHUAN_APP_ID org.example.jichuan)
  find_program(JICHUAN_NODE node)
  if(JICHUAN_NODE)
    set(icon_sizes 48 128 256)
    set(icons)
    foreach(size IN LISTS icon_sizes)
      list(APPEND icons ${JICHUAN_GEN_DIR}/icons/icon-${size}.png)
    endforeach()
    add_custom_command(OUTPUT ${icons}
      COMMAND ${JICHUAN_NODE} ${PROJECT_SOURCE_DIR}/web/icons.mjs ${JICHUAN_GEN_DIR}/icons ${icon_sizes}
      DEPENDS ${PROJECT_SOURCE_DIR}/web/icons.mjs COMMENT "Drawing the game's icons" VERBATIM)
    list(APPEND generated ${icons})
    foreach(size IN LISTS icon_sizes)
      install(FILES ${JICHUAN_GEN_DIR}/icons/icon-${size}.png RENAME ${JICHUAN_APP_ID}.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT game)
    endforeach()
    configure_file(cmake/jichuan.desktop.in ${JICHUAN_GEN_DIR}/${JICHUAN_APP_ID}.desktop @ONLY)
    configure_file(cmake/jichuan.metainfo.xml.in ${JICHUAN_GEN_DIR}/${JICHUAN_APP_ID}.metainfo.xml @ONLY)
    install(FILES ${JICHUAN_GEN_DIR}/${JICHUAN_APP_ID}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
    install(FILES ${JICHUAN_GEN_DIR}/${JICHUAN_APP_ID}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
  else()
    message(STATUS "No node: the game's menu entry, icon and metainfo are not installed")
  endif()

  add_custom_target(jichuan_docs ALL DEPENDS ${generated})

  add_subdirectory(completions)
endif()

# ---- CPack -------------------------------------------------------------------
set(CPACK_PACKAGE_NAME jichuan)
set(CPACK_PACKAGE_VENDOR "The jichuan developers")
set(CPACK_PACKAGE_CONTACT "${JICHUAN_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "maze walk for the terminal, with a keyless text cipher tool")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "jichuan is a console game: walk a built-in 1000 x 1000 maze, seen through a\n"
  "window that follows the player, from the top-left corner to the goal.\n"
  "\n"
  "jami puts a keyless text cipher on the command line: it encrypts and\n"
  "decrypts files and standard streams, checks encrypted files and converts\n"
  "to and from a hexadecimal armour. Being keyless, it hides text from casual\n"
  "eyes and detects damage, but does not keep anything secret.\n"
  "\n"
  "The package also holds gongjv, the static C++20 library behind both (a\n"
  "console toolkit and the cipher), with its headers, a CMake package\n"
  "configuration and a pkg-config file.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_SOURCE_GENERATOR "")
# The same commit packs the same bytes: the commit's time for everything cpack runs, the
# staged files get it and fixed modes, a Debian package is packed again by dpkg-deb (sorted members, root the
# owner) and a zip by cmake/zip-normalize.py.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-options.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-before.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package-after.cmake)
set(CPACK_JICHUAN_SOURCE_DIR ${PROJECT_SOURCE_DIR})

if(WIN32)
  # The zip and the installer (jichuan-<version>-win64-setup.exe, NSIS); what each holds is
  # chosen per generator in cmake/cpack-options.cmake.
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # The installer: into Program Files\jichuan, a Start-menu folder with the game (a console
  # program: the shortcut opens it in a console window), an entry in "Apps & features" with
  # the uninstaller, and a page offering to put bin\ (jami.exe) on PATH, off unless chosen.
  set(CPACK_NSIS_PACKAGE_NAME jichuan)
  set(CPACK_NSIS_DISPLAY_NAME "jichuan ${PROJECT_VERSION}")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY jichuan)
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY jichuan)
  set(CPACK_PACKAGE_EXECUTABLES jichuan jichuan)
  set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\jichuan.exe)
  set(CPACK_NSIS_CONTACT "${JICHUAN_MAINTAINER}")
  set(CPACK_NSIS_MODIFY_PATH ON)
  # The uninstaller takes away the vendor's registry key too once it holds nothing (CPack's takes
  # away only the key below it); CPack's hook for the shortcuts comes after that one.
  set(CPACK_NSIS_DELETE_ICONS_EXTRA "DeleteRegKey /ifempty SHCTX \"Software\\${CPACK_PACKAGE_VENDOR}\"")
  # CPack's script for the installer has no place for the lines that must come first; its
  # compressor's line is the first, so they follow the compressor's name there:
  #  - a 64-bit installer (NSIS's amd64-unicode stubs), as the programs are;
  #  - no file's time kept: CPack writes files of its own as it packs (NSIS.InstallOptions.ini),
  #    after the staged ones got the commit's time. The same commit gives the same bytes.
  set(CPACK_NSIS_COMPRESSOR "lzma\n  Target amd64-unicode\n  SetDateSave off")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # One package per component (cmake/cpack-options.cmake names the three).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING IGNORE)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${JICHUAN_DEB_REVISION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JICHUAN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SOURCE jichuan)
  set(CPACK_DEBIAN_GAME_PACKAGE_NAME jichuan)
  # utils, as before: Debian's games section is for games installed in /usr/games.
  set(CPACK_DEBIAN_GAME_PACKAGE_SECTION utils)
  string(CONCAT CPACK_DEBIAN_GAME_DESCRIPTION
    "maze walk for the terminal\n"
    "jichuan is a console game: walk a built-in 1000 x 1000 maze, seen through a\n"
    "window that follows the player, from the top-left corner to the goal. It\n"
    "runs in any terminal, and from the desktop's menu in one.")
  set(CPACK_DEBIAN_JAMI_PACKAGE_NAME jami)
  set(CPACK_DEBIAN_JAMI_PACKAGE_SECTION utils)
  string(CONCAT CPACK_DEBIAN_JAMI_DESCRIPTION
    "keyless text cipher on the command line\n"
    "jami encrypts and decrypts files and standard streams, checks encrypted\n"
    "files and converts to and from a hexadecimal armour. Being keyless, it\n"
    "hides text from casual eyes and detects damage, but does not keep anything\n"
    "secret.")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libgongjv-dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
  string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "console toolkit and keyless text cipher for C++20 (static library)\n"
    "gongjv is the library behind the jichuan game and the jami tool: a console\n"
    "toolkit (screen, keys, mouse, colours in terminals) and the cipher jami uses.\n"
    "This package holds the static library, its headers, a CMake package\n"
    "configuration, a pkg-config file and the reference documentation.")
  # The files of jami and libgongjv-dev were jichuan's before the split.
  foreach(component JAMI DEVELOPMENT)
    set(CPACK_DEBIAN_${component}_PACKAGE_REPLACES "${JICHUAN_DEB_SPLIT}")
    set(CPACK_DEBIAN_${component}_PACKAGE_BREAKS "${JICHUAN_DEB_SPLIT}")
  endforeach()
  # Depends: what dpkg-shlibdeps finds the binaries need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # A build for another processor (aarch64-linux-gnu) is packaged for its Debian architecture
  # (arm64); dpkg-shlibdeps then looks for that architecture's libraries.
  if(CMAKE_CROSSCOMPILING AND CMAKE_LIBRARY_ARCHITECTURE)
    execute_process(COMMAND dpkg-architecture -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE JICHUAN_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${JICHUAN_DEB_ARCH})
  endif()
endif()

include(CPack)

# The installer's components (the archives hold them all in one).
cpack_add_component(game DISPLAY_NAME "jichuan (the game)"
  DESCRIPTION "The maze game, with a Start-menu shortcut that opens it in a console window.")
cpack_add_component(jami DISPLAY_NAME "jami.exe (the text cipher tool)"
  DESCRIPTION "The keyless text cipher on the command line.")
cpack_add_component(development DISPLAY_NAME "gongjv library and headers"
  DESCRIPTION "The static C++20 library (libgongjv.a) with its headers, CMake and pkg-config files.")
cpack_add_component(documentation DISPLAY_NAME "README and licence" REQUIRED HIDDEN)
