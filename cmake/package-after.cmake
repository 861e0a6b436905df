# Run by cpack on the packages it made (CPACK_POST_BUILD_SCRIPTS), after
# cmake/package-before.cmake, so that one commit packs the same bytes:
#   - a Debian package is packed again by dpkg-deb, whose members are sorted and owned by root,
#     with the commit's time (SOURCE_DATE_EPOCH) on the archive's members and on the control
#     files (CPack's own gives them the current time);
#   - a zip is written again by cmake/zip-normalize.py (sorted members, no owner, no time
#     zone, fixed modes).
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
