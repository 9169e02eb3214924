# tessary.exe: a console program, one file, with the Copilot CLI for Windows as a resource.
add_executable(tessary main_windows.cpp ${PROJECT_SOURCE_DIR}/shell/tessary.rc)
target_link_libraries(tessary PRIVATE shell molt)
# The entry point takes the command line as UTF-16.
target_link_options(tessary PRIVATE -municode)
set_source_files_properties(${PROJECT_SOURCE_DIR}/shell/tessary.rc PROPERTIES
  OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/shell/tessary.manifest)

tessary_embed_copilot(tessary ${PROJECT_SOURCE_DIR}/node_modules/@github/copilot-win32-x64/copilot.exe)
set_target_properties(tessary PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
