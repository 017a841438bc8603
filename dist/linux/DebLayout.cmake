# CPack pre-build script of the .deb: the portable folder was installed at
# /usr/lib/ridertrak; what the desktop and the distribution look for moves
# to its own place under /usr, and the package's documents are added.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(program "${root}/usr/lib/ridertrak")
if(NOT EXISTS "${program}/ridertrak-launch")
  message(FATAL_ERROR "DebLayout: no program folder in ${root}")
endif()

file(MAKE_DIRECTORY "${root}/usr/share" "${root}/usr/bin")
file(GLOB shared RELATIVE "${program}/share" "${program}/share/*")
foreach(entry IN LISTS shared)
  file(RENAME "${program}/share/${entry}" "${root}/usr/share/${entry}")
endforeach()
file(REMOVE_RECURSE "${program}/share")

file(CREATE_LINK ../lib/ridertrak/ridertrak-launch "${root}/usr/bin/ridertrak" SYMBOLIC)

set(doc "${root}/usr/share/doc/ridertrak")
set(man "${root}/usr/share/man/man1")
file(MAKE_DIRECTORY "${doc}" "${man}")
file(COPY_FILE "${CPACK_RIDERTRAK_DIST_DIR}/copyright" "${doc}/copyright")
foreach(pair "changelog;${doc}/changelog.gz" "ridertrak.1;${man}/ridertrak.1.gz")
  list(GET pair 0 source)
  list(GET pair 1 target)
  # -n: no name or time stamp inside, so the same source gives the same file.
  execute_process(COMMAND gzip -9nc "${CPACK_RIDERTRAK_DIST_DIR}/${source}"
                  OUTPUT_FILE "${target}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "DebLayout: gzip ${source}: ${rc}")
  endif()
endforeach()
file(CHMOD "${doc}/copyright" "${doc}/changelog.gz" "${man}/ridertrak.1.gz"
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${root}/usr/*")
foreach(d IN LISTS dirs)
  if(IS_DIRECTORY "${d}" AND NOT IS_SYMLINK "${d}")
    file(CHMOD "${d}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
         WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
