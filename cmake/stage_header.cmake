# cmake -DIN=header -DOUT=staged -P stage_header.cmake: copies one public
# header, writing its includes of the project's headers with the bxlist/
# prefix ("platform/host/container.h" becomes <bxlist/platform/host/container.h>).
file(READ "${IN}" text)
string(REGEX REPLACE "#include \"((control|platform|ocx|render|input|scroll)/[^\"]+)\""
       "#include <bxlist/\\1>" text "${text}")
file(WRITE "${OUT}" "${text}")
