# A service that differs between the systems is one pair of files, NAME_posix.cpp and
# NAME_windows.cpp, behind one header; the build picks the file.
# tessary_system_sources(TARGET NAME...) adds the current system's file of each NAME.
if(WIN32)
  set(TESSARY_SYSTEM windows)
else()
  set(TESSARY_SYSTEM posix)
endif()

function(tessary_system_sources target)
  foreach(name IN LISTS ARGN)
    target_sources(${target} PRIVATE ${name}_${TESSARY_SYSTEM}.cpp)
  endforeach()
endfunction()
