# SPDX-License-Identifier: MIT
# The manual page's list of notifications (the ".B" summaries after each ".TP"
# of its NOTIFICATIONS section) equals the summaries of the client's table of
# kinds, as the program KINDS_PROGRAM prints them.
# cmake -DSOURCE_DIR=<project> -DKINDS_PROGRAM=<program> -P check_manual_notifications.cmake

execute_process(COMMAND ${KINDS_PROGRAM} OUTPUT_VARIABLE printed RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${KINDS_PROGRAM} failed: ${status}")
endif()
string(REGEX REPLACE "\n$" "" printed "${printed}")
string(REPLACE "\n" ";" sent "${printed}")
# A count in a summary ("key.txt: %n entries ...") reads N on the page.
string(REPLACE "%n" "N" sent "${sent}")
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
  message(FATAL_ERROR "${KINDS_PROGRAM} printed no summaries")
endif()
if(NOT sent STREQUAL listed)
  string(REPLACE ";" "\n  " sentText "${sent}")
  string(REPLACE ";" "\n  " listedText "${listed}")
  message(FATAL_ERROR "The manual page's notifications differ from the client's.\n"
                      "The client sends:\n  ${sentText}\nThe manual page lists:\n  ${listedText}")
endif()
list(LENGTH sent count)
message(STATUS "The manual page lists the ${count} notifications the client sends")
