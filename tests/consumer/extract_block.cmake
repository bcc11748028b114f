# bx_extract_block(MARKDOWN FIRST_LINE OUT): writes to OUT the fenced code
# block of MARKDOWN whose first line is FIRST_LINE, without its fences; stops
# with an error naming both when there is none. Also runs as a script:
#   cmake -DMARKDOWN=docs/guide.md "-DFIRST_LINE=// embed.cpp: ..." -DOUT=embed.cpp -P extract_block.cmake
function(bx_extract_block markdown first_line out)
  file(READ "${markdown}" text)
  string(FIND "${text}" "\n${first_line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${markdown}: no code block begins with \"${first_line}\"")
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${text}" ${at} -1 text)
  string(FIND "${text}" "\n```" end)
  if(end LESS 0)
    message(FATAL_ERROR "${markdown}: the code block \"${first_line}\" is not closed")
  endif()
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${text}" 0 ${end} text)
  file(CONFIGURE OUTPUT "${out}" CONTENT "${text}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED MARKDOWN)
  bx_extract_block("${MARKDOWN}" "${FIRST_LINE}" "${OUT}")
endif()
