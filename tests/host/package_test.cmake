# Installs the build into a fresh prefix, as a host developer would with `cmake --install`, and
# builds and runs the README's examples against the installed CMake package as a separate
# project (under Wine for Windows), and natively through pkg-config as well.
#
# Inputs: SOURCE_DIR, BUILD_DIR (the build to install), WORK_DIR, GENERATOR, and for a cross
# build TOOLCHAIN.

include(${CMAKE_CURRENT_LIST_DIR}/package_client.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

write_readme_examples(${SOURCE_DIR}/README.md ${WORK_DIR})
if(TOOLCHAIN)
  # The README's words for a cross build: the toolchain file limits package searches to the
  # cross root, so the package is named directly, wherever the install put it (lib/cmake, or
  # lib/<multiarch triplet>/cmake for a Linux build).
  file(GLOB_RECURSE config ${prefix}/lightblendConfig.cmake)
  if(NOT config)
    message(FATAL_ERROR "the install in ${prefix} has no lightblendConfig.cmake")
  endif()
  get_filename_component(config_dir ${config} DIRECTORY)
  build_and_run_clients(${WORK_DIR} ${WORK_DIR}/build ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -Dlightblend_DIR=${config_dir})
else()
  build_and_run_clients(${WORK_DIR} ${WORK_DIR}/build ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})

  # The README's words without CMake: pkg-config finds the package in the prefix, and the
  # program links with an rpath, since the loader does not search the prefix.
  find_program(PKG_CONFIG pkg-config REQUIRED)
  find_program(CC NAMES cc gcc REQUIRED)
  file(GLOB_RECURSE pc_file ${prefix}/lightblend.pc)
  if(NOT pc_file)
    message(FATAL_ERROR "the install in ${prefix} has no lightblend.pc")
  endif()
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  execute_process(COMMAND ${PKG_CONFIG} --cflags --libs lightblend
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${PKG_CONFIG} --variable=libdir lightblend
                  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run(${CC} ${WORK_DIR}/linked.c ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pkg_config_host)
  execute_process(COMMAND ${WORK_DIR}/pkg_config_host RESULT_VARIABLE status
                  OUTPUT_VARIABLE printed ERROR_VARIABLE errors)
  file(READ ${WORK_DIR}/linked.txt expected)
  if(NOT status EQUAL 0 OR NOT printed STREQUAL expected)
    message(FATAL_ERROR "linked through pkg-config, the host exited with ${status} ${errors}"
                        "and printed\n${printed}where the README shows\n${expected}")
  endif()
  message(STATUS "linked through pkg-config with an rpath, the host prints what the README shows")
endif()
