# Installed documents, manual pages and the packages CPack builds from the
# install rules:
#
#   native build:  cpack -G DEB   ->  jichuan_<version>_<arch>.deb (everything installed)
#   aarch64 build: cpack -G DEB   ->  jichuan_<version>_arm64.deb (the same, for arm64)
#   mingw build:   cpack -G ZIP   ->  jichuan-<version>-win64.zip  (the two .exe, README, LICENSE)
#                  cpack -G NSIS  ->  jichuan-<version>-win64-setup.exe (the installer: the game,
#                                     jami.exe, the library and headers as optional components)
#
# Install components: game (jichuan), jami (the tool), development (library, headers,
# CMake and pkg-config files), documentation (README, LICENSE and, for the
# Debian package, copyright and changelog), manual (the manual pages),
# completion (bash, zsh and fish completions, not on Windows).
# The version everywhere is PROJECT_VERSION.

set(JICHUAN_MAINTAINER "The jichuan developers <jichuan@example.org>"
    CACHE STRING "Maintainer named in the packages")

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

if(WIN32)
  # A Windows user unzips and finds the documents at the top, the programs in bin\.
  install(FILES README.md LICENSE DESTINATION . COMPONENT documentation)
else()
  if(NOT JICHUAN_GZIP)
    message(FATAL_ERROR "gzip is needed to install the manual pages")
  endif()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

  # Manual pages: man/*.1.in carry the version as @PROJECT_VERSION@.
  set(generated)
  foreach(page jichuan.1 jami.1)
    configure_file(man/${page}.in ${JICHUAN_GEN_DIR}/${page} @ONLY)
    jichuan_gzip(gz ${JICHUAN_GEN_DIR}/${page})
    list(APPEND generated ${gz})
    install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manual)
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
  configure_file(cmake/debian-changelog.in ${JICHUAN_GEN_DIR}/changelog @ONLY)
  jichuan_gzip(gz ${JICHUAN_GEN_DIR}/changelog)
  list(APPEND generated ${gz})
  install(FILES ${JICHUAN_GEN_DIR}/copyright ${gz}
          DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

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
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JICHUAN_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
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
