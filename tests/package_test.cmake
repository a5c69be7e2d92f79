# The Debian package: built into WORK_DIR, its control fields, its files
# against what the install rules promise, and its programs run from where
# dpkg-deb puts them. With STEP=lintian, lintian's verdict instead (exit 77,
# skipped, where lintian is missing).
# Variables: STEP (build, contents, lintian), BUILD_DIR, WORK_DIR, SOURCE_DIR,
# LIBDIR, BUILD_TYPE, VERSION, IMAGE.
include(${SOURCE_DIR}/tests/install_support.cmake)

find_program(DPKG dpkg REQUIRED)
run(${DPKG} --print-architecture)
string(STRIP "${output}" architecture)
set(deb ${WORK_DIR}/d88-tools_${VERSION}_${architecture}.deb)

if(STEP STREQUAL "build")
  file(REMOVE_RECURSE ${WORK_DIR})
  run(${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
  if(NOT EXISTS ${deb})
    message(FATAL_ERROR "cpack wrote no ${deb}")
  endif()
  return()
endif()

if(STEP STREQUAL "lintian")
  find_program(LINTIAN lintian)
  if(NOT LINTIAN)
    message("lintian is not installed: skipped")
    cmake_language(EXIT 77)
  endif()
  execute_process(COMMAND ${LINTIAN} --fail-on error ${deb} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message("${out}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "lintian reports errors")
  endif()
  return()
endif()

foreach(field "Package=d88-tools" "Version=${VERSION}" "Architecture=${architecture}"
              "Section=utils")
  string(REPLACE "=" ";" pair ${field})
  list(GET pair 0 name)
  list(GET pair 1 wanted)
  run(dpkg-deb --field ${deb} ${name})
  string(STRIP "${output}" value)
  if(NOT value STREQUAL wanted)
    message(FATAL_ERROR "${name} is '${value}', not '${wanted}'")
  endif()
endforeach()
run(dpkg-deb --field ${deb} Depends)
if(NOT output MATCHES "libc6")
  message(FATAL_ERROR "the dependencies, '${output}', leave out the C library")
endif()

set(root ${WORK_DIR}/root)
run(dpkg-deb -x ${deb} ${root})
check_installed_files(${root}/usr "the package's /usr")
file(GLOB outside RELATIVE ${root} ${root}/*)
if(NOT outside STREQUAL "usr")
  message(FATAL_ERROR "the package installs outside /usr: ${outside}")
endif()

set(run_dir ${WORK_DIR}/run)
file(MAKE_DIRECTORY ${run_dir})
execute_process(COMMAND ${root}/usr/bin/vornask ${IMAGE} WORKING_DIRECTORY ${run_dir}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(SIZE ${run_dir}/PROG prog_size)
if(NOT status EQUAL 0 OR NOT prog_size EQUAL 16384)
  message(FATAL_ERROR "the packaged vornask failed (${status}): ${err}")
endif()
run(${root}/usr/bin/d88ls --check ${IMAGE})
run(${root}/usr/bin/d88ls ${IMAGE})
if(NOT output MATCHES "^disk 0: \"SAMPLE\", media type 0x00 \\(2D\\), 80 tracks\n")
  message(FATAL_ERROR "the packaged d88ls listed:\n${output}")
endif()
