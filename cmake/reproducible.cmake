# Two builds of one commit in two folders give the same bytes: the objects name the sources and
# generated files by their paths in the tree, not by the folder the tree is in, and a Windows
# program carries no link time in its header. (The packages' own timestamps and owners are
# fixed by cmake/package-timestamps.cmake.)
if(NOT PROJECT_BINARY_DIR MATCHES "^${PROJECT_SOURCE_DIR}/")
  add_compile_options(-ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
