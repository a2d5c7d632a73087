# Run by cpack on the staging tree before it is packed (CPACK_PRE_BUILD_SCRIPTS).
# The package's folders take their modes from the staging tree, where mkdir
# masks them with the packager's umask: under 077 the menu entry, icons and
# completion would be unreadable to users once installed, under 002 group
# writable. CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS cannot help there:
# it is passed to mkdir, which the umask still narrows. Files need nothing:
# install() sets their modes explicitly.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN ITEMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" LISTS entries)
  # chmod follows links; a link's target is either in the tree or none of ours.
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
