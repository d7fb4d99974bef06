# Uninstalls what `cmake --install` put in place: the files it listed in
# install_manifest.txt (MANIFEST), the byte-compiled files that importing
# the package writes beside each of its sources, and then each directory of
# the package's sources once nothing else is left in it. The directories of
# the prefix itself (bin/ and the interpreter's packages directory) stay.
# DESTDIR, when set, is the staging root, as for the install; the manifest
# lists the paths without it.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} is missing (cmake --install writes it)")
endif()
file(STRINGS "${MANIFEST}" installed)
set(package_dirs "")
foreach(file IN LISTS installed)
  set(path "$ENV{DESTDIR}${file}")
  set(paths "${path}")
  if(path MATCHES "\\.py$")
    list(APPEND paths "${path}c" "${path}o")
    get_filename_component(directory "${path}" DIRECTORY)
    list(APPEND package_dirs "${directory}")
  endif()
  foreach(candidate IN LISTS paths)
    if(EXISTS "${candidate}" OR IS_SYMLINK "${candidate}")
      message(STATUS "Removing: ${candidate}")
      file(REMOVE "${candidate}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES package_dirs)
foreach(directory IN LISTS package_dirs)
  file(GLOB left "${directory}/*" "${directory}/.*")
  if(IS_DIRECTORY "${directory}" AND NOT left)
    message(STATUS "Removing: ${directory}")
    file(REMOVE_RECURSE "${directory}")
  endif()
endforeach()
