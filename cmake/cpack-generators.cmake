# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): what each Windows package holds.
if(CPACK_GENERATOR STREQUAL "ZIP")
  # The programs and the documents only: the library is for building, not playing.
  set(CPACK_COMPONENTS_ALL game jami documentation)
elseif(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_COMPONENTS_ALL game jami development documentation)
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}-${CPACK_SYSTEM_NAME}-setup")
endif()
