# The two Debian packages in DIST_DIR as a host developer gets them: checks their control fields
# and what each holds, lets lintian check them, installs them with dpkg into a scratch root (its
# own package database, so the machine's is not touched and no root is needed but the scratch
# one's), and builds and runs the README's host examples against that root alone, with CMake and
# with pkg-config. ./scripts/package runs it.
#
# Inputs: SOURCE_DIR, DIST_DIR, WORK_DIR, GENERATOR; ARCH, the packages' Debian architecture
# (default this machine's); for another, PRESET, the build they were made from (default native),
# and TOOLCHAIN, the toolchain file the examples are built with, to run under its emulator.

include(${CMAKE_CURRENT_LIST_DIR}/package_client.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(examples ${WORK_DIR}/examples)
write_readme_examples(${SOURCE_DIR}/README.md ${examples})
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE machine_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT ARCH)
  set(ARCH ${machine_arch})
endif()
if(NOT PRESET)
  set(PRESET native)
endif()
# A cross build's tools and examples: the toolchain's objdump and compiler, and the host built
# with the toolchain file, which runs it under its emulator.
set(cross "")
set(tools "")
if(TOOLCHAIN)
  set(cross -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
  include(${TOOLCHAIN})
  set(tools ${CMAKE_LIBRARY_ARCHITECTURE}-)
endif()

the_one_file(runtime liblightblend0_*_${ARCH}.deb)
the_one_file(development liblightblend-dev_*_${ARCH}.deb)
get_filename_component(name ${runtime} NAME)
string(REGEX REPLACE "^liblightblend0_(.*)_${ARCH}\\.deb$" "\\1" version ${name})

# One control field of a package; empty if it has none.
function(control_field variable package field)
  execute_process(COMMAND dpkg-deb --field ${package} ${field} OUTPUT_VARIABLE value
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} "${value}" PARENT_SCOPE)
endfunction()

function(expect_field package field expected)
  control_field(value ${package} ${field})
  control_field(name ${package} Package)
  message(STATUS "${name}: ${field}: ${value}")
  if(NOT value STREQUAL expected)
    message(FATAL_ERROR "${package}: ${field} is '${value}', not '${expected}'")
  endif()
endfunction()

# The package's files in a directory of their own, and its control files in DEBIAN within it.
function(unpack package dir)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  run(dpkg-deb --raw-extract ${package} ${dir})
endfunction()

foreach(part runtime development)
  foreach(field Version Architecture Multi-Arch)
    set(expected_Version ${version})
    set(expected_Architecture ${ARCH})
    set(expected_Multi-Arch same)
    expect_field(${${part}} ${field} ${expected_${field}})
  endforeach()
  unpack(${${part}} ${WORK_DIR}/${part})
endforeach()
set(runtime_dir ${WORK_DIR}/runtime)
set(development_dir ${WORK_DIR}/development)

# The run-time package: the library by its soname and the licence; what the library needs (by
# dpkg-shlibdeps, which reads each library's needs from the packages that hold it); what a
# program built against it is to depend on; and the ldconfig trigger, with no scripts that a
# root without a shell could not run.
expect_field(${runtime} Section libs)
file(GLOB library RELATIVE ${runtime_dir} ${runtime_dir}/usr/lib/*/liblightblend.so.${version})
get_filename_component(library_dir "${library}" DIRECTORY)
expect_files(${runtime_dir} ${library_dir}/liblightblend.so.0 ${library}
             usr/share/doc/liblightblend0/copyright)
file(WRITE ${WORK_DIR}/shlibdeps/debian/control "")
execute_process(COMMAND dpkg-shlibdeps -O ${runtime_dir}/${library}
                WORKING_DIRECTORY ${WORK_DIR}/shlibdeps OUTPUT_VARIABLE needs ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^shlibs:Depends=" "" needs "${needs}")
expect_field(${runtime} Depends "${needs}")
file(READ ${runtime_dir}/DEBIAN/shlibs shlibs)
file(READ ${runtime_dir}/DEBIAN/triggers triggers)
if(NOT shlibs STREQUAL "liblightblend 0 liblightblend0 (>= ${version})\n"
   OR NOT triggers STREQUAL "activate-noawait ldconfig\n"
   OR EXISTS ${runtime_dir}/DEBIAN/postinst OR EXISTS ${runtime_dir}/DEBIAN/postrm)
  message(FATAL_ERROR "liblightblend0's control files are wrong: shlibs '${shlibs}', "
                      "triggers '${triggers}'")
endif()
expect_stripped(${tools}objdump ${runtime_dir}/${library}
                ${SOURCE_DIR}/build/${PRESET}/liblightblend.so.${version}.debug)

# The development package: everything else a host's build takes, and the run-time package of
# its own version.
expect_field(${development} Section libdevel)
expect_field(${development} Depends "liblightblend0 (= ${version})")
expect_files(${development_dir} usr/include/lightblend.h ${library_dir}/liblightblend.so
             ${library_dir}/pkgconfig/lightblend.pc
             ${library_dir}/cmake/lightblend/lightblendConfig.cmake
             usr/share/doc/liblightblend-dev/copyright)
expect_header_version(${development_dir}/usr/include/lightblend.h ${version})
foreach(part runtime development)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${${part}_dir}/usr ${${part}_dir}/usr/*)
  list(JOIN files "\n    /usr/" files)
  control_field(name ${${part}} Package)
  message(STATUS "${name} holds\n    /usr/${files}")
endforeach()

# lintian: the tags left are the project's (it names no maintainer's address and keeps no
# changelog); any other error or warning fails the test. The run-time library's lacking
# prerequisites (it calls no other library) is overridden in the package itself.
set(accepted malformed-contact no-changelog)
execute_process(COMMAND lintian --fail-on none ${runtime} ${development}
                OUTPUT_VARIABLE report ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "lintian:\n${report}")
string(REGEX MATCHALL "(^|\n)[EW]: [^ ]+ [^ ]+" found "${report}")
foreach(tag IN LISTS found)
  string(REGEX REPLACE ".* " "" tag "${tag}")
  if(NOT tag IN_LIST accepted)
    message(FATAL_ERROR "lintian: ${tag}")
  endif()
endforeach()

# dpkg -i into the scratch root: the development package alone must wait for its dependency,
# then both install.
set(root ${WORK_DIR}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
file(TOUCH ${root}/var/lib/dpkg/status)
set(dpkg dpkg --root=${root} --log=${WORK_DIR}/dpkg.log)
if(NOT ARCH STREQUAL machine_arch)
  run(${dpkg} --add-architecture ${ARCH})
endif()
execute_process(COMMAND ${dpkg} --install ${development} RESULT_VARIABLE status
                OUTPUT_QUIET ERROR_VARIABLE errors)
if(status EQUAL 0 OR NOT errors MATCHES "depends on liblightblend0 \\(= ${version}\\)")
  message(FATAL_ERROR "liblightblend-dev installed without liblightblend0:\n${errors}")
endif()
run(${dpkg} --install ${runtime} ${development})
execute_process(COMMAND dpkg-query --admindir=${root}/var/lib/dpkg --show
                --showformat=\${db:Status-Abbrev}\${Package}\n
                OUTPUT_VARIABLE installed COMMAND_ERROR_IS_FATAL ANY)
if(NOT installed STREQUAL "ii liblightblend-dev\nii liblightblend0\n")
  message(FATAL_ERROR "dpkg --root left the packages as\n${installed}")
endif()
message(STATUS "dpkg --root ${root} --install: liblightblend0 and liblightblend-dev installed")

# The README's words for a package installed under a root other than /.
build_and_run_clients(${examples} ${WORK_DIR}/build ${GENERATOR}
                      -DCMAKE_PREFIX_PATH=${root}/usr ${cross})

# And without CMake, through the pkg-config file.
execute_process(COMMAND env PKG_CONFIG_PATH=${root}/${library_dir}/pkgconfig
                pkg-config --cflags --libs lightblend
                OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${tools}gcc -std=c99 -Wall -Wextra -Wpedantic -Werror ${examples}/linked.c ${flags}
    -o ${WORK_DIR}/pkg-config-host)
if(TOOLCHAIN)
  # The emulator's loader path, with the installed library's directory first.
  list(TRANSFORM CMAKE_CROSSCOMPILING_EMULATOR REPLACE "^LD_LIBRARY_PATH="
       "LD_LIBRARY_PATH=${root}/${library_dir}:")
  set(runner ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(runner env LD_LIBRARY_PATH=${root}/${library_dir})
endif()
execute_process(COMMAND ${runner} ${WORK_DIR}/pkg-config-host
                OUTPUT_VARIABLE printed COMMAND_ERROR_IS_FATAL ANY)
file(READ ${examples}/linked.txt expected)
if(NOT printed STREQUAL expected)
  message(FATAL_ERROR "built with pkg-config, the example printed\n${printed}")
endif()
message(STATUS "the two Debian packages hold what a host needs")
