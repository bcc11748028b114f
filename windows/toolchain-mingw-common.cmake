# What both cross toolchains share: Debian's mingw-w64 compilers for
# BX_MINGW_PREFIX (the target triplet, set by the including file), posix
# threads, and the target's own libraries and headers, never the build
# machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${BX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${BX_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${BX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
