# Writes the module signature's digest header: the SHA-256 digest over the
# module's sources (each file's own digest with its path, in path order), cut
# to 44 upper-case hexadecimal digits. The header is rewritten only when the
# digest changes.
#   -DROOT=<source root> -DOUT=<header> -DSOURCES=<file;file;...>
list(SORT SOURCES)
set(manifest "")
foreach(f IN LISTS SOURCES)
  file(SHA256 "${f}" h)
  file(RELATIVE_PATH rel "${ROOT}" "${f}")
  string(APPEND manifest "${rel} ${h}\n")
endforeach()
string(SHA256 digest "${manifest}")
string(SUBSTRING "${digest}" 0 44 digest)
string(TOUPPER "${digest}" digest)
set(content "// Generated at build time: the module's signature digest.\n#pragma once\n#define ALG_SIGNATURE_DIGEST \"${digest}\"\n")
include("${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake")
write_if_changed("${OUT}" "${content}")
