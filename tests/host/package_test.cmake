# Installs the build into a fresh prefix, as a host developer would with `cmake --install`, and
# builds and runs the README's examples against the installed CMake package as a separate
# project (under Wine for Windows).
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
  # mingw root, so the package is named directly.
  build_and_run_clients(${WORK_DIR} ${WORK_DIR}/build ${GENERATOR}
                        -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                        -Dlightblend_DIR=${prefix}/lib/cmake/lightblend)
else()
  build_and_run_clients(${WORK_DIR} ${WORK_DIR}/build ${GENERATOR} -DCMAKE_PREFIX_PATH=${prefix})
endif()
