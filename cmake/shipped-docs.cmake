# The documents every package ships beside its README, so that each of the README's relative
# links names a file of the package: README.md, CHANGELOG.md, LICENSE, docs/ (the guides and
# their screenshots) and man/ (the manual pages' text with the version filled in, which the
# README and the guides link to as man/<page>.1 instead of the sources' man/<page>.1.in).
# Written when the project is configured; an edit of one of them configures again.
#
#   jichuan_shipped_docs(DIR)          DIR gets the copy (a folder of the build)
#   jichuan_shipped_docs(DIR DEBIAN)   the same for a Debian package, where the changelog is
#                                      changelog.gz (installed beside it by cmake/packaging.cmake,
#                                      as Debian names an upstream changelog): the README's link to
#                                      CHANGELOG.md names that, and CHANGELOG.md is left out
#
# scripts/check-links.sh DIR checks the copy's links; the package stage checks every package's.

# _jichuan_write_if_changed(FILE CONTENT): FILE holds CONTENT, written only when it differs
# (an unchanged file keeps its time, and what is made from it is not made again).
function(_jichuan_write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()

function(jichuan_shipped_docs dir)
  set(src ${PROJECT_SOURCE_DIR})
  set(changelog CHANGELOG.md)
  if(ARGV1 STREQUAL "DEBIAN")
    set(changelog)
    file(REMOVE ${dir}/CHANGELOG.md)
  endif()
  file(GLOB guides CONFIGURE_DEPENDS RELATIVE ${src} ${src}/docs/*)
  file(MAKE_DIRECTORY ${dir}/docs ${dir}/man)
  # A guide taken out of docs/ leaves the copy too.
  file(GLOB shipped RELATIVE ${dir} ${dir}/docs/*)
  foreach(name IN LISTS shipped)
    if(NOT name IN_LIST guides)
      file(REMOVE ${dir}/${name})
    endif()
  endforeach()
  foreach(name README.md ${changelog} LICENSE ${guides})
    if(name MATCHES "\\.md$")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src}/${name})
      file(READ ${src}/${name} text)
      # A link to a manual page's source names the page shipped beside it.
      string(REGEX REPLACE "(\\]\\([^) ]*man/[a-z]+\\.1)\\.in([#)])" "\\1\\2" text "${text}")
      if(NOT changelog)
        string(REGEX REPLACE "(\\]\\([^) ]*)CHANGELOG\\.md([#)])" "\\1changelog.gz\\2" text "${text}")
      endif()
      _jichuan_write_if_changed(${dir}/${name} "${text}")
    else()
      configure_file(${src}/${name} ${dir}/${name} COPYONLY)
    endif()
  endforeach()
  foreach(page jichuan.1 jami.1)
    configure_file(${src}/man/${page}.in ${dir}/man/${page} @ONLY)
  endforeach()
endfunction()
