# Header-only libraries from the build machine's Debian packages, for the
# Windows cross build. That build must not search /usr/include itself, whose
# C library headers are the build machine's, so the library's own folder is
# copied into the build tree:
#   orvane_host_headers(TARGET FOLDER)
# copies /usr/include/FOLDER and makes the INTERFACE target TARGET that puts
# the copy on the include path (code includes <FOLDER/header.h> as usual).
function(orvane_host_headers target folder)
  set(source /usr/include/${folder})
  if(NOT IS_DIRECTORY ${source})
    message(FATAL_ERROR "${source} is missing: install the Debian package that provides it")
  endif()
  set(copy ${CMAKE_BINARY_DIR}/host-headers)
  file(COPY ${source} DESTINATION ${copy})
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${copy})
endfunction()
