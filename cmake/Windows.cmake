# The Windows build (cmake/mingw-w64.cmake): one static tessary.exe that imports only Windows'
# own DLLs, and test programs run under Wine.
enable_language(RC)

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
                        WINVER=0x0A00 __USE_MINGW_ANSI_STDIO=1)
# No DLL beside the executable: the C++ runtime, libgcc and winpthread go inside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# Header-only libraries serve both systems. Only their own folders are made visible: the rest
# of /usr/include is the Linux C library's.
set(TESSARY_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-include)
foreach(folder CLI nlohmann)
  if(NOT EXISTS ${TESSARY_HOST_HEADERS}/${folder})
    file(MAKE_DIRECTORY ${TESSARY_HOST_HEADERS})
    file(CREATE_LINK /usr/include/${folder} ${TESSARY_HOST_HEADERS}/${folder} SYMBOLIC)
  endif()
endforeach()
add_library(tessary_host_headers INTERFACE)
target_include_directories(tessary_host_headers SYSTEM INTERFACE ${TESSARY_HOST_HEADERS})
add_library(CLI11::CLI11 ALIAS tessary_host_headers)
add_library(nlohmann_json::nlohmann_json ALIAS tessary_host_headers)
# find_package() of them finds these, which only say the targets above are there.
foreach(package CLI11 nlohmann_json)
  set(config ${CMAKE_BINARY_DIR}/host-packages/${package}/${package}Config.cmake)
  if(NOT EXISTS ${config})
    file(WRITE ${config} "# ${package} is header-only: its target is made by cmake/Windows.cmake.\n")
  endif()
  set(${package}_DIR ${CMAKE_BINARY_DIR}/host-packages/${package} CACHE PATH "" FORCE)
endforeach()

# Import libraries MinGW does not ship, made from the few entry points used.
# tessary_import_library(NAME DLL SYMBOLS...) gives the target NAME.
function(tessary_import_library name dll)
  set(def ${CMAKE_BINARY_DIR}/import/${name}.def)
  set(lib ${CMAKE_BINARY_DIR}/import/lib${name}.a)
  list(JOIN ARGN "\n" exports)
  file(WRITE ${def} "LIBRARY ${dll}\nEXPORTS\n${exports}\n")
  add_custom_command(OUTPUT ${lib} COMMAND ${CMAKE_DLLTOOL} -d ${def} -l ${lib} DEPENDS ${def})
  add_custom_target(${name}_import DEPENDS ${lib})
  add_library(${name} INTERFACE)
  add_dependencies(${name} ${name}_import)
  target_link_libraries(${name} INTERFACE ${lib})
endfunction()

# Test programs run under Wine, in a prefix of this build's own (made on first use).
set(TESSARY_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/tests/wine/wine-run;${TESSARY_WINE_PREFIX})

# tessary_wine_path(VAR PATH): PATH of this machine as programs under Wine name it (drive Z:).
function(tessary_wine_path var path)
  string(REPLACE "/" "\\" windows "${path}")
  set(${var} "Z:${windows}" PARENT_SCOPE)
endfunction()
