# Run by CPack once the files are staged, before the .deb is made: what
# Debian's dh_strip and dh_compress do for a package.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# Programs without symbols, and without the compiler's .comment and .note.
file(GLOB programs "${staged}/*/bin/*")
foreach(path IN LISTS programs)
  execute_process(COMMAND strip --remove-section=.comment --remove-section=.note
                          "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot strip ${path}")
  endif()
endforeach()

# Man pages, the changelog and any document over 4 KiB gzipped (never the
# copyright file, nor the schema, which a validator reads by its path):
# -9 for the smallest file, -n for the same bytes from the same file.
file(GLOB_RECURSE documents "${staged}/*/share/man/*" "${staged}/*/share/doc/*")
foreach(path IN LISTS documents)
  get_filename_component(name "${path}" NAME)
  file(SIZE "${path}" size)
  if(IS_SYMLINK "${path}" OR name STREQUAL "copyright" OR name MATCHES "\\.(gz|json)$")
    continue()
  endif()
  if(path MATCHES "/share/man/" OR name STREQUAL "changelog" OR size GREATER 4096)
    execute_process(COMMAND gzip -9 -n "${path}" RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "cannot compress ${path}")
    endif()
  endif()
endforeach()
