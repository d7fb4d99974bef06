# Uninstalls what `cmake --install` put in place: the files it listed in
# install_manifest.txt (MANIFEST), the byte-compiled files that importing
# the package writes for each of its sources (beside it for 2.7, in
# __pycache__/ for 3.x), and then each directory of the package's sources,
# and its __pycache__/, once nothing else is left in it. The directories of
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
    get_filename_component(directory "${path}" DIRECTORY)
    get_filename_component(name "${path}" NAME_WE)
    file(GLOB cached "${directory}/__pycache__/${name}.*.pyc")
    list(APPEND paths "${path}c" "${path}o" ${cached})
    list(APPEND package_dirs "${directory}/__pycache__" "${directory}")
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
