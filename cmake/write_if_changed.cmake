# write_if_changed(<file> <content>): writes content to file unless the file
# already holds exactly that, so a generated header keeps its time stamp and
# what includes it is not rebuilt.
function(write_if_changed file content)
  if(EXISTS "${file}")
    file(READ "${file}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${content}")
endfunction()
