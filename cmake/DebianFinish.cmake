# Run by CPack on each .deb it has made (CPACK_POST_BUILD_SCRIPTS in DebianPackages.cmake), for
# what CPack 3.25 cannot say in a package:
# - a package holding a shared library activates Debian's ldconfig trigger, as Debian's own
#   packages do, where CPack writes postinst and postrm scripts that run ldconfig: lintian
#   refuses those, and a package without maintainer scripts also installs into a root that has
#   no shell to run them (dpkg --root, as the packaging test installs);
# - Multi-Arch: same, so that the packages of two architectures install side by side (the files
#   they share, such as the header and the copyright, are the same bytes).

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${error}")
  endif()
endfunction()

# What each of CPack's two scripts runs ldconfig on. A script not CPack's word for word is not
# this one's to replace.
set(postinst_run "configure")
set(postrm_run "remove")

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name ${package} NAME)
  set(tree ${CPACK_TOPLEVEL_DIRECTORY}/finish/${name})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  run(dpkg-deb --raw-extract ${package} ${tree})
  set(control ${tree}/DEBIAN)
  set(found "")
  foreach(script postinst postrm)
    if(EXISTS ${control}/${script})
      file(READ ${control}/${script} actual)
      set(cpack "#!/bin/sh\n\nset -e\n\nif [ \"$1\" = \"${${script}_run}\" ]; then\n\tldconfig\nfi\n")
      if(NOT actual STREQUAL cpack)
        message(FATAL_ERROR "${name}: its ${script} is not CPack's ldconfig call:\n${actual}")
      endif()
      file(REMOVE ${control}/${script})
      list(APPEND found ${script})
    endif()
  endforeach()
  if(found)
    file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  endif()
  file(READ ${control}/control fields)
  if(NOT fields MATCHES "\nMulti-Arch:")
    string(REPLACE "\nDescription:" "\nMulti-Arch: same\nDescription:" fields "${fields}")
    file(WRITE ${control}/control "${fields}")
  endif()
  run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package})
  file(REMOVE_RECURSE ${tree})
endforeach()
