# The project's release history is debian/changelog, one entry per version,
# newest first; the version itself is the project's (PROJECT_VERSION, with
# ORVANE_RELEASE_DATE), and the newest entry must be for it, on that day, so
# that a version is only ever changed in one place and then described.

set(ORVANE_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)

# orvane_changelog_date(OUT DATE): the ISO date (2026-12-24) of an RFC 5322
# date as a changelog's trailer line has it (Thu, 24 Dec 2026 12:00:00 +0000).
function(orvane_changelog_date out date)
  if(NOT date MATCHES "^[A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "debian/changelog: \"${date}\" is not a date as dpkg writes them")
  endif()
  set(day ${CMAKE_MATCH_1})
  set(year ${CMAKE_MATCH_3})
  list(FIND ORVANE_MONTHS ${CMAKE_MATCH_2} month)
  if(month LESS 0)
    message(FATAL_ERROR "debian/changelog: \"${date}\" has no month")
  endif()
  math(EXPR month "${month} + 1")
  if(month LESS 10)
    set(month 0${month})
  endif()
  if(day LESS 10)
    set(day 0${day})
  endif()
  set(${out} ${year}-${month}-${day} PARENT_SCOPE)
endfunction()

# orvane_xml_text(OUT TEXT): TEXT with XML's special characters escaped.
function(orvane_xml_text out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# orvane_release_history(CHANGELOG OUT_RELEASES): checks that the newest
# entry of CHANGELOG is PROJECT_VERSION's of ORVANE_RELEASE_DATE, and sets
# OUT_RELEASES to the AppStream <release> elements of every entry, each with
# the entry's items as its description.
function(orvane_release_history changelog out)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
  file(READ "${changelog}" text)
  set(releases "")
  set(versions "")
  set(dates "")
  set(version "")
  set(items "")
  set(item "")
  # Line by line without CMake's lists, which would split a line at its
  # semicolons.
  while(NOT text STREQUAL "")
    string(FIND "${text}" "\n" end)
    if(end LESS 0)
      set(line "${text}")
      set(text "")
    else()
      string(SUBSTRING "${text}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${text}" ${end} -1 text)
    endif()
    if(line MATCHES "^orvane \\(([^)]+)\\) ")
      set(version "${CMAKE_MATCH_1}")
      set(items "")
      set(item "")
    elseif(line MATCHES "^  \\* (.*)$")
      if(NOT item STREQUAL "")
        string(APPEND items "          <li>${item}</li>\n")
      endif()
      orvane_xml_text(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^    +(.*)$" AND NOT item STREQUAL "")
      orvane_xml_text(more "${CMAKE_MATCH_1}")
      string(APPEND item " ${more}")
    elseif(line MATCHES "^ -- [^<]+<[^>]+>  (.+)$")
      if(version STREQUAL "")
        message(FATAL_ERROR "${changelog}: a trailer line before any entry")
      endif()
      orvane_changelog_date(date "${CMAKE_MATCH_1}")
      if(NOT item STREQUAL "")
        string(APPEND items "          <li>${item}</li>\n")
      endif()
      list(APPEND versions "${version}")
      list(APPEND dates "${date}")
      string(APPEND releases "    <release version=\"${version}\" date=\"${date}\">\n"
                             "      <description>\n        <ul>\n${items}        </ul>\n      </description>\n"
                             "    </release>\n")
      set(version "")
      set(item "")
    endif()
  endwhile()
  list(LENGTH versions count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${changelog} has no entry")
  endif()
  list(GET versions 0 newest)
  list(GET dates 0 newest_date)
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "The project is version ${PROJECT_VERSION} (CMakeLists.txt), but the newest entry of "
                        "${changelog} is ${newest}: describe the new version there first (dch -v ${PROJECT_VERSION}), "
                        "dated its release day, ${ORVANE_RELEASE_DATE}.")
  endif()
  if(NOT newest_date STREQUAL ORVANE_RELEASE_DATE)
    message(FATAL_ERROR "Version ${PROJECT_VERSION} was released on ${ORVANE_RELEASE_DATE} (ORVANE_RELEASE_DATE in "
                        "CMakeLists.txt), but the newest entry of ${changelog} is of ${newest_date}: the two must agree.")
  endif()
  string(STRIP "${releases}" releases)
  set(${out} "${releases}" PARENT_SCOPE)
endfunction()
