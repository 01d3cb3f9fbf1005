# Run by cpack after the files are installed into its staging tree: the
# package carries a second copy of the executable that the maintainer scripts
# give the capabilities to (mode 0750, root's group until the administrator
# agrees). `cmake --install` makes no such copy.
file(GLOB_RECURSE plain "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/lib/tarvelo/tarvelo")
if(NOT plain)
  message(FATAL_ERROR "the program is missing from ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(f IN LISTS plain)
  get_filename_component(dir "${f}" DIRECTORY)
  file(COPY "${f}" DESTINATION "${dir}/privileged-copy"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE)
  file(RENAME "${dir}/privileged-copy/tarvelo" "${dir}/tarvelo-net")
  file(REMOVE_RECURSE "${dir}/privileged-copy")
endforeach()
