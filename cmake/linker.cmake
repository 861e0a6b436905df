# JICHUAN_LINKER_ELF_GNU: true where executables are ELF and the compiler links them with GNU ld
# (or gold) or with lld, the linkers that know ELF options such as -z relro.
set(JICHUAN_LINKER_ELF_GNU FALSE)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
  separate_arguments(jichuan_link_flags NATIVE_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${jichuan_link_flags} -Wl,--version
                  OUTPUT_VARIABLE jichuan_linker_version ERROR_QUIET RESULT_VARIABLE jichuan_result)
  if(jichuan_result EQUAL 0 AND jichuan_linker_version MATCHES "GNU ld|GNU gold|LLD")
    set(JICHUAN_LINKER_ELF_GNU TRUE)
  endif()
  unset(jichuan_link_flags)
  unset(jichuan_linker_version)
  unset(jichuan_result)
endif()
