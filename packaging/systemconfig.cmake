# SPDX-License-Identifier: MIT
# Run by CPack on the staged package: the files an install puts in the
# system configuration folder under the prefix (<prefix>/etc) belong in /etc,
# where $XDG_CONFIG_DIRS finds them ("/etc/xdg"). A plain `cmake --install`
# keeps them under its prefix, never touching the system's /etc.
set(staged "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/etc")
if(EXISTS "${staged}" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/")
  file(RENAME "${staged}" "${CPACK_TEMPORARY_DIRECTORY}/etc")
endif()
