# Install rules: the static library and the shared platform in lib/, the
# control file in lib/bxlist/, the public headers in include/bxlist/, the
# CMake package (find_package(BxList): BxList::bxlist, BxList::platform) and
# bxlist.pc; the tools in bin/ when they are built.
include(CMakePackageConfigHelpers)

install(TARGETS bxlist_static bxplatform EXPORT BxListTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Header by header, so that a staged copy of a header since removed is not.
foreach(header ${BX_PUBLIC_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${BX_STAGED_INCLUDE_DIR}/bxlist/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/bxlist/${folder})
endforeach()
if(TARGET BxList_ocx)
  install(TARGETS BxList_ocx LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/bxlist)
endif()
foreach(tool bxlist bxlist-show)
  if(TARGET ${tool})
    file(RELATIVE_PATH to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(BX_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/BxList)
install(EXPORT BxListTargets NAMESPACE BxList:: DESTINATION ${BX_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/BxListConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/BxListConfig.cmake
                              INSTALL_DESTINATION ${BX_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/BxListConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/BxListConfig.cmake
              ${PROJECT_BINARY_DIR}/BxListConfigVersion.cmake
        DESTINATION ${BX_CMAKE_DIR})

# The prefix from the file's own place, so that --prefix at install time holds.
file(RELATIVE_PATH BX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" BX_PC_TO_PREFIX "${BX_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/bxlist.pc.in ${PROJECT_BINARY_DIR}/bxlist.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/bxlist.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
