# Run by cpack on the staged files before it packs them (CPACK_PRE_BUILD_SCRIPTS): every file
# and folder gets the time of the commit being packaged (SOURCE_DATE_EPOCH, which
# cmake/cpack-options.cmake sets from git when it is not set) and the same modes whatever the
# umask, so that two builds of one commit, made in two folders at two different times, pack the
# same bytes. cmake/package-after.cmake does the rest once the package is made.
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

# The folders the install made for itself have the umask's modes: rwxr-xr-x for every folder
# and program, rw-r--r-- for the other files, whatever the umask.
execute_process(COMMAND chmod -R u=rwX,go=rX "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
set_times("${CPACK_TEMPORARY_DIRECTORY}")
