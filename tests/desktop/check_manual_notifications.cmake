# SPDX-License-Identifier: MIT
# The manual page's list of notifications (the ".B" summaries after each ".TP"
# of its NOTIFICATIONS section) equals the summaries the client sends: the
# text that follows each NotificationKind in the sources, as tr("...") or
# QCoreApplication::translate("<context>", "...").
# cmake -DSOURCE_DIR=<project> -P check_manual_notifications.cmake

file(GLOB_RECURSE sources ${SOURCE_DIR}/src/*.cpp ${SOURCE_DIR}/src/*.h)
set(space "[ \t\r\n]*")
set(sent "")
foreach(source ${sources})
  file(READ ${source} text)
  string(REGEX MATCHALL
         "NotificationKind::[A-Za-z]+${space},${space}(tr|QCoreApplication::translate)\\(${space}(\"[A-Za-z]+\"${space},${space})?\"[^\"]+\""
         found "${text}")
  foreach(match ${found})
    string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" summary "${match}")
    # A count in a summary ("key.txt: %n entries ...") reads N on the page.
    string(REPLACE "%n" "N" summary "${summary}")
    list(APPEND sent "${summary}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES sent)
list(SORT sent)

file(STRINGS ${SOURCE_DIR}/packaging/skirmish.1 lines)
set(section OFF)
set(afterTP OFF)
set(listed "")
foreach(line ${lines})
  if(line MATCHES "^\\.SH ")
    if(line STREQUAL ".SH NOTIFICATIONS")
      set(section ON)
    else()
      set(section OFF)
    endif()
  elseif(section AND line STREQUAL ".TP")
    set(afterTP ON)
    continue()
  elseif(section AND afterTP AND line MATCHES "^\\.B (.+)$")
    list(APPEND listed "${CMAKE_MATCH_1}")
  endif()
  set(afterTP OFF)
endforeach()
list(SORT listed)

if(sent STREQUAL "")
  message(FATAL_ERROR "No notification summaries found in ${SOURCE_DIR}/src")
endif()
if(NOT sent STREQUAL listed)
  string(REPLACE ";" "\n  " sentText "${sent}")
  string(REPLACE ";" "\n  " listedText "${listed}")
  message(FATAL_ERROR "The manual page's notifications differ from the client's.\n"
                      "The client sends:\n  ${sentText}\nThe manual page lists:\n  ${listedText}")
endif()
list(LENGTH sent count)
message(STATUS "The manual page lists the ${count} notifications the client sends")
