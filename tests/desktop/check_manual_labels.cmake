# SPDX-License-Identifier: MIT
# The manual page names the window's Japanese labels in any locale: rendered
# for a UTF-8 terminal it shows each label of the form that it names, and
# rendered for plain ASCII (the C locale) it shows every label in Latin
# letters, no quotes left empty.
# cmake -DSOURCE_DIR=<project> -DGROFF=<groff> -DPRECONV=<preconv> -P check_manual_labels.cmake

set(page ${SOURCE_DIR}/packaging/skirmish.1)
foreach(device utf8 ascii)
  execute_process(COMMAND ${PRECONV} ${page} COMMAND ${GROFF} -man -T${device}
                  OUTPUT_VARIABLE rendered_${device} ERROR_QUIET
                  COMMAND_ERROR_IS_FATAL ANY)
  # Lines broken at the page's width: one line of words, no hyphenation breaks.
  string(REGEX REPLACE "-\n[ ]+" "" rendered_${device} "${rendered_${device}}")
  string(REGEX REPLACE "[ \n]+" " " rendered_${device} "${rendered_${device}}")
endforeach()

# The labels the page names, as the form has them.
file(READ ${SOURCE_DIR}/src/window/widget.ui form)
set(named "")
foreach(button pushButton pushButton_3 pushButton_2)
  string(FIND "${form}" "name=\"${button}\"" at)
  if(at LESS 0)
    message(FATAL_ERROR "no ${button} in the form")
  endif()
  string(SUBSTRING "${form}" ${at} -1 rest)
  # The first line of the text: the page names a label by it.
  string(REGEX MATCH "<property name=\"text\"><string>[^<\n]+" found "${rest}")
  string(REGEX REPLACE ".*<string>" "" label "${found}")
  list(APPEND named "${label}")
endforeach()

foreach(label ${named})
  string(FIND "${rendered_utf8}" "${label}" at)
  if(at LESS 0)
    message(SEND_ERROR "the page rendered for UTF-8 does not show the label \"${label}\"")
  endif()
endforeach()

foreach(latin "\"Ninsho shiro kono ponkotsu ga!\"" "\"Kono te ni kagiru\""
              "\"Tsushintai ni renraku shite jibun to forowa no #skirmish o nokorazu boju sasero\"")
  string(FIND "${rendered_ascii}" "${latin}" at)
  if(at LESS 0)
    message(SEND_ERROR "the page rendered for ASCII does not show the label ${latin}")
  endif()
endforeach()
string(FIND "${rendered_ascii}" "\"\"" empty)
if(NOT empty LESS 0)
  string(SUBSTRING "${rendered_ascii}" ${empty} 80 around)
  message(SEND_ERROR "the page rendered for ASCII has an empty quote: ${around}")
endif()
