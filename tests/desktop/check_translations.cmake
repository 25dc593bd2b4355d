# SPDX-License-Identifier: MIT
# Runs lupdate over the sources into copies of the .ts files and fails when a
# copy holds an untranslated, new, obsolete or vanished text.
# Usage: cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_translations.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(GLOB ts_files "${SOURCE_DIR}/translations/*.ts")
if(NOT ts_files)
  message(FATAL_ERROR "no .ts files in ${SOURCE_DIR}/translations")
endif()
set(failures "")
foreach(ts ${ts_files})
  get_filename_component(name "${ts}" NAME)
  file(COPY "${ts}" DESTINATION "${WORK_DIR}")
  execute_process(COMMAND "${LUPDATE}" -locations none "${SOURCE_DIR}/src" -ts "${WORK_DIR}/${name}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "lupdate failed on ${name}: ${output}")
  endif()
  message(STATUS "${name}: ${output}")
  file(READ "${WORK_DIR}/${name}" content)
  foreach(kind unfinished obsolete vanished)
    string(REGEX MATCHALL "<source>[^<]*</source>[ \n\t]*(<comment>[^<]*</comment>[ \n\t]*)?<translation type=\"${kind}\"" found "${content}")
    foreach(entry ${found})
      string(REGEX REPLACE "<translation.*" "" entry "${entry}")
      string(APPEND failures "${name}: ${kind}: ${entry}\n")
    endforeach()
  endforeach()
  # lupdate rewrites a file only with what changed: an up-to-date file comes
  # back as it was.
  file(READ "${ts}" original)
  if(NOT original STREQUAL content AND failures STREQUAL "")
    string(APPEND failures "${name} is not as lupdate writes it: run the update_translations target\n")
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "Translations are not complete:\n${failures}")
endif()
