# The public headers: control/, platform/ (less the Windows platform) and
# ocx/ (less the Windows COM object). Each is staged as
# ${BX_STAGED_INCLUDE_DIR}/bxlist/<its path>, with its includes of the
# project's own headers written as a user writes them (<bxlist/...>), so
# that they resolve under that one folder, in the build tree as in an
# installed prefix. The sources keep their includes from the source root.
include(GNUInstallDirs)
set(BX_STAGED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
file(GLOB_RECURSE BX_PUBLIC_HEADERS CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/control/*.h
     ${PROJECT_SOURCE_DIR}/platform/*.h
     ${PROJECT_SOURCE_DIR}/ocx/*.h)
list(FILTER BX_PUBLIC_HEADERS EXCLUDE REGEX "^(platform|ocx)/win32/")

set(BX_STAGED_HEADERS)
foreach(header ${BX_PUBLIC_HEADERS})
  set(staged ${BX_STAGED_INCLUDE_DIR}/bxlist/${header})
  add_custom_command(
    OUTPUT ${staged}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${header} -DOUT=${staged}
            -P ${PROJECT_SOURCE_DIR}/cmake/stage_header.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_SOURCE_DIR}/cmake/stage_header.cmake
    COMMENT "Staging bxlist/${header}" VERBATIM)
  list(APPEND BX_STAGED_HEADERS ${staged})
endforeach()
add_custom_target(bx_public_headers DEPENDS ${BX_STAGED_HEADERS})
