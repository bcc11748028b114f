# The resources as a block inside the control file (section
# .bxlist_resources, not loaded at run time), so that `bxlist info` reads
# them by parsing the file rather than loading it as code.
add_executable(bxlist_write_resources ${PROJECT_SOURCE_DIR}/ocx/tools/write_resources.cpp
               ${PROJECT_SOURCE_DIR}/ocx/resources.cpp $<TARGET_OBJECTS:bxcontrol_objs>)
target_link_libraries(bxlist_write_resources PRIVATE bxplatform bx_source_tree ICU::uc ICU::i18n)
bx_warnings(bxlist_write_resources)
add_dependencies(BxList_ocx bxlist_write_resources)
add_custom_command(TARGET BxList_ocx POST_BUILD
  COMMAND $<TARGET_FILE:bxlist_write_resources> ${PROJECT_BINARY_DIR}/BxList.resources
  COMMAND ${CMAKE_OBJCOPY} --add-section .bxlist_resources=${PROJECT_BINARY_DIR}/BxList.resources
          --set-section-flags .bxlist_resources=contents,readonly $<TARGET_FILE:BxList_ocx>
  VERBATIM)
