# Installs the build into a fresh prefix, checks what lands there, then builds
# and runs a small consumer against the installed package, once with CMake and
# once with nothing but pkg-config.
# Variables: BUILD_DIR, WORK_DIR, SOURCE_DIR, LIBDIR, BUILD_TYPE, CXX_COMPILER, CXX_FLAGS, IMAGE.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${SOURCE_DIR}/tests/install_support.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
check_installed_files(${prefix} "the prefix")

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/find_package -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer ${IMAGE})
if(NOT output STREQUAL "1\n")
  message(FATAL_ERROR "the consumer saw ${output} disks, not 1")
endif()

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs d88)
string(STRIP "${output}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
separate_arguments(compile_flags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX_COMPILER} ${compile_flags} -std=c++17 ${SOURCE_DIR}/tests/find_package/consumer.cpp
    ${pkg_flags} -o ${WORK_DIR}/pkg-config-consumer)
run(${WORK_DIR}/pkg-config-consumer ${IMAGE})
if(NOT output STREQUAL "1\n")
  message(FATAL_ERROR "the pkg-config consumer saw ${output} disks, not 1")
endif()
