# Read by cpack before each generator runs (CPACK_PROJECT_CONFIG_FILE).

# The time of the commit being packaged, for everything cpack runs (strip, dpkg-deb, which take
# SOURCE_DATE_EPOCH for the times they write) and cmake/package-{before,after}.cmake: one commit
# packs the same bytes. SOURCE_DATE_EPOCH when it is set, else the commit's time from git.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  execute_process(COMMAND git -C "${CPACK_JICHUAN_SOURCE_DIR}" log -1 --format=%ct
                  OUTPUT_VARIABLE jichuan_epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(jichuan_epoch MATCHES "^[0-9]+$")
    set(ENV{SOURCE_DATE_EPOCH} ${jichuan_epoch})
  endif()
endif()

# What each package holds.
if(CPACK_GENERATOR STREQUAL "DEB")
  # One Debian package each: jichuan, jami, libgongjv-dev. Each one's description is its own,
  # first line the summary (CPack would put the project's summary before it).
  set(CPACK_COMPONENTS_ALL game jami development)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  # The programs and the documents only: the library is for building, not playing.
  set(CPACK_COMPONENTS_ALL game jami documentation)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)  # unzips into jichuan-<version>-win64\
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_COMPONENTS_ALL game jami development documentation)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}-setup")
endif()
