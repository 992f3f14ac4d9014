# The freedesktop thumbnailer entry for Photoshop documents, which file
# managers find in share/thumbnailers and run to draw their thumbnails.
# Its TryExec and Exec name the installed orvane-cli by its absolute path, so
# the entry is written when installing, for the prefix installed into
# (cmake --install --prefix may differ from the configured one), below
# DESTDIR when that is set.
#
# Any prefix works: the program's path is quoted in Exec as the Desktop Entry
# Specification says (double quotes around a path with reserved characters,
# backslashes before " ` $ \ inside them, %% for %, then every backslash
# doubled by the string escapes). Only control characters, which no
# desktop entry value can hold on one line, are refused.

# orvane_thumbnailer_check_path(PATH): a fatal error for a path the entry
# cannot name.
function(orvane_thumbnailer_check_path path)
  foreach(code RANGE 1 31)
    string(ASCII ${code} character)
    string(FIND "${path}" "${character}" at)
    if(at GREATER_EQUAL 0)
      break()
    endif()
  endforeach()
  string(ASCII 127 delete)
  string(FIND "${path}" "${delete}" at_delete)
  if(at GREATER_EQUAL 0 OR at_delete GREATER_EQUAL 0)
    message(FATAL_ERROR "The install path \"${path}\" holds a control character (a newline or tab, say), "
                        "which a thumbnailer entry cannot name; install into another prefix.")
  endif()
endfunction()

# orvane_thumbnailer_exec_argument(OUT PATH): PATH as one argument of an Exec
# key, quoted and escaped.
function(orvane_thumbnailer_exec_argument out path)
  set(argument "${path}")
  if(argument MATCHES "[ \"'\\\\><~|&;$*?#()`]" OR argument STREQUAL "")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" argument "${argument}")
    set(argument "\"${argument}\"")
  endif()
  string(REPLACE "%" "%%" argument "${argument}")
  string(REPLACE "\\" "\\\\" argument "${argument}")
  set(${out} "${argument}" PARENT_SCOPE)
endfunction()

# orvane_write_thumbnailer_entry(PREFIX BINDIR DATADIR): writes the entry
# under $DESTDIR/PREFIX/DATADIR/thumbnailers; BINDIR and DATADIR may be
# relative to PREFIX or absolute.
function(orvane_write_thumbnailer_entry prefix bindir datadir)
  foreach(dir bindir datadir)
    if(NOT IS_ABSOLUTE "${${dir}}")
      set(${dir} "${prefix}/${${dir}}")
    endif()
  endforeach()
  set(program "${bindir}/orvane-cli")
  orvane_thumbnailer_check_path("${program}")
  orvane_thumbnailer_exec_argument(exec_program "${program}")
  string(REPLACE "\\" "\\\\" try_exec "${program}")
  set(entry "$ENV{DESTDIR}${datadir}/thumbnailers/orvane.thumbnailer")
  message(STATUS "Installing: ${entry}")
  file(WRITE "${entry}"
    "[Thumbnailer Entry]\n"
    "TryExec=${try_exec}\n"
    "Exec=${exec_program} thumbnail --format png -s %s %i %o\n"
    "MimeType=image/vnd.adobe.photoshop;\n")
  # In install_manifest.txt too, like every file install() copies.
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# orvane_install_thumbnailer_entry(): adds the writing of the entry to the
# install step, and refuses a configured prefix it could not name at once.
function(orvane_install_thumbnailer_entry)
  orvane_thumbnailer_check_path("${CMAKE_INSTALL_PREFIX}")
  set(module "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  install(CODE "include(\"${module}\")
orvane_write_thumbnailer_entry(\"\${CMAKE_INSTALL_PREFIX}\" \"${CMAKE_INSTALL_BINDIR}\" \"${CMAKE_INSTALL_DATADIR}\")")
endfunction()
