# kavro_link_archives(TARGET NAME[:NEEDED...] ...): the executable TARGET links each system library
# NAME from its static archive (libNAME.a) instead of its shared object, with the archives of the
# libraries NEEDED that the archive needs and the link does not otherwise name. A library whose
# archives are not all installed stays shared.
#
# For a program started many times over, such as the command host: every shared library costs each
# start its mapping, its page faults and the dynamic loader's symbol look-ups, where an archive's
# code is bound once by the linker. Name only libraries whose objects never pass between the
# program and a library it opens later (libcurl, libzip, libsecret by dlopen): such a library brings
# its own shared copy, which never meets the program's, since the program exports none of the
# archive's names. No shared library on the link line may need a named library either (libzip
# needed libcrypto and zlib): the program would load the shared copy beside its own.
#
# The link command is passed through cmake/link_with_archives.sh (the target's linker launcher),
# which swaps each named shared object on the command line for its archives: the libraries reach
# the target through the imported targets of the areas it links, which name the shared objects.
function(kavro_link_archives target)
  set(mappings "")
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" names "${entry}")
    list(GET names 0 name)
    set(archives "")
    foreach(part IN LISTS names)
      find_library(KAVRO_ARCHIVE_${part} NAMES lib${part}.a)
      if(NOT KAVRO_ARCHIVE_${part})
        message(STATUS "${target}: lib${part}.a not installed, ${name} linked shared")
        set(archives "")
        break()
      endif()
      list(APPEND archives ${KAVRO_ARCHIVE_${part}})
    endforeach()
    if(archives)
      string(REPLACE ";" ":" archives "${archives}")
      list(APPEND mappings "${name}=${archives}")
    endif()
  endforeach()
  if(mappings)
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER
                 ${PROJECT_SOURCE_DIR}/cmake/link_with_archives.sh ${mappings} --)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/link_with_archives.sh)
  endif()
endfunction()
