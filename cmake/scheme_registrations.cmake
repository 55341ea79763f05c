# Writes the header the registry completeness test compares the registry
# with: the number of scheme registrations the scheme sources contain. The
# header is rewritten only when the count changes.
#   -DOUT=<header> -DSOURCES=<file;file;...>
set(registrations 0)
foreach(f IN LISTS SOURCES)
  file(STRINGS "${f}" lines REGEX "^[ \t]*BB_SCHEME_REGISTRATION\\(")
  list(LENGTH lines n)
  math(EXPR registrations "${registrations} + ${n}")
endforeach()
set(content "// Generated at build time from the scheme sources.\n#pragma once\n#define NAND_SCHEME_REGISTRATIONS ${registrations}\n")
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
write_if_changed("${OUT}" "${content}")
