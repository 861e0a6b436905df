# Run by cpack around each package, so that two builds of one commit, made in two folders at
# two different times, pack the same bytes. The time used is the commit's, SOURCE_DATE_EPOCH
# (cmake/cpack-options.cmake sets it from git when it is not set).
#   - before packing (CPACK_PRE_BUILD_SCRIPTS): every staged file and folder gets that time;
#   - after packing (CPACK_POST_BUILD_SCRIPTS): a Debian package is packed again by dpkg-deb,
#     whose members are sorted and owned by root, with that time on the archive's members and
#     on the control files (CPack's own gives them the current time); a zip is written again
#     by cmake/zip-normalize.py (sorted members, no owner, no time zone, fixed modes).
set(epoch "$ENV{SOURCE_DATE_EPOCH}")
if(NOT epoch MATCHES "^[0-9]+$")
  message(STATUS "No commit time (SOURCE_DATE_EPOCH or git): the packages keep the files' own times")
  return()
endif()

# set_times(DIR): DIR and everything in it get the commit's time.
function(set_times dir)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${dir}/*")
  execute_process(COMMAND touch -h -d @${epoch} "${dir}" ${entries} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

if(NOT DEFINED CPACK_PACKAGE_FILES)
  set_times("${CPACK_TEMPORARY_DIRECTORY}")
  return()
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    # Unpacked with the package's own modes whatever the umask.
    execute_process(COMMAND sh -c "umask 022 && dpkg-deb -R \"$1\" \"$2\"" sh "${package}" "${tree}"
                    COMMAND_ERROR_IS_FATAL ANY)
    set_times("${tree}")
    execute_process(COMMAND dpkg-deb --root-owner-group -b "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
  elseif(package MATCHES "\\.zip$")
    find_program(python3 python3 REQUIRED)
    execute_process(COMMAND ${python3} "${CPACK_JICHUAN_SOURCE_DIR}/cmake/zip-normalize.py"
                            "${package}" ${epoch} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
