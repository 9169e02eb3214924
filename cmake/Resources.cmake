# Blobs linked into a target at build time and looked up by name at run time with
# platform::FindResource(NAME). On Linux the bytes are assembled in with .incbin, so they are
# mapped from the executable rather than copied at start-up; on Windows they are resources.

# The assembly and the registration of one blob; DIGEST may be empty.
function(tessary_write_resource target name file digest)
  set(symbol tessary_resource_${name})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${name}.S)
  set(cpp ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${name}.cpp)
  file(WRITE ${asm}.in
    "  .section .rodata.${symbol},\"a\"\n"
    "  .balign 64\n"
    "  .global ${symbol}_begin\n"
    "${symbol}_begin:\n"
    "  .incbin \"${file}\"\n"
    "  .global ${symbol}_end\n"
    "${symbol}_end:\n"
    "  .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${asm}.in ${asm} COPYONLY)
  file(WRITE ${cpp}.in
    "#include \"platform/resources.h\"\n"
    "extern \"C\" const unsigned char ${symbol}_begin[];\n"
    "extern \"C\" const unsigned char ${symbol}_end[];\n"
    "static platform::ResourceRegistration registration(\"${name}\", ${symbol}_begin,\n"
    "    ${symbol}_end, \"${digest}\");\n")
  configure_file(${cpp}.in ${cpp} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS ${file})
  target_sources(${target} PRIVATE ${asm} ${cpp})
endfunction()

# Windows: the blob as a resource of type DATA, and its digest as the resource NAME_SHA256.
function(tessary_write_windows_resource target name file digest)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${name}.rc)
  set(digestFile ${CMAKE_CURRENT_BINARY_DIR}/${target}_resource_${name}.sha256)
  file(WRITE ${digestFile}.in "${digest}")
  configure_file(${digestFile}.in ${digestFile} COPYONLY)
  # The file goes through the preprocessor with the target's definitions: NAME must not be
  # one of them.
  file(WRITE ${rc}.in "${name} DATA \"${file}\"\n${name}_SHA256 DATA \"${digestFile}\"\n")
  configure_file(${rc}.in ${rc} COPYONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${file};${digestFile}")
  target_sources(${target} PRIVATE ${rc})
endfunction()

# tessary_embed_resource(TARGET NAME FILE): links the existing FILE into TARGET as the blob
# NAME, with its SHA-256 digest.
function(tessary_embed_resource target name file)
  file(SHA256 ${file} digest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
  if(WIN32)
    tessary_write_windows_resource(${target} ${name} ${file} ${digest})
  else()
    tessary_write_resource(${target} ${name} ${file} ${digest})
  endif()
endfunction()

# tessary_embed_built_resource(TARGET NAME PRODUCER FILE): the FILE that the target PRODUCER of
# this build makes (it is not there at configure time). The blob carries no digest; whoever
# unpacks it compares bytes.
function(tessary_embed_built_resource target name producer file)
  add_dependencies(${target} ${producer})
  tessary_write_resource(${target} ${name} ${file} "")
endfunction()

# tessary_embed_copilot(TARGET FILE): the Copilot CLI (FILE, the npm package's executable for
# the system built for) as the blob COPILOT_EXE, unless TESSARY_EMBED_COPILOT is off.
function(tessary_embed_copilot target file)
  set(TESSARY_COPILOT_FILE ${file} CACHE FILEPATH "The Copilot CLI executable to embed")
  if(NOT TESSARY_EMBED_COPILOT)
    return()
  endif()
  if(NOT EXISTS ${TESSARY_COPILOT_FILE})
    message(FATAL_ERROR "No Copilot CLI at ${TESSARY_COPILOT_FILE}: run setup/install-deps, "
                        "or configure with -DTESSARY_EMBED_COPILOT=OFF")
  endif()
  tessary_embed_resource(${target} COPILOT_EXE ${TESSARY_COPILOT_FILE})
endfunction()
