# Installs the build into a fresh prefix, checks what lands there, then builds
# and runs a small consumer against the installed package, once with CMake and
# once with nothing but pkg-config.
# Variables: BUILD_DIR, WORK_DIR, SOURCE_DIR, LIBDIR, BUILD_TYPE, CXX_COMPILER, CXX_FLAGS, IMAGE.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

include(${SOURCE_DIR}/tests/install_support.cmake)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
check_installed_files(${prefix} "the prefix")

# Every name the installed library defines is the project's namespace's:
# another project's own names can't clash with it.
find_program(NM nm REQUIRED)
run(${NM} -C --defined-only ${prefix}/${LIBDIR}/libd88.a)
string(REPLACE "\n" ";" symbols "${output}")
foreach(line IN LISTS symbols)
  # "0000000000000000 T d88::D88Image::open(char const*)". The name before
  # its parameters must be the project's or the standard library's (the
  # templates it instantiates); names of the compiler's and of the
  # sanitizers' own start with "_" or "DW.ref.", <new> has its placement
  # operators inline, and the sanitizers describe types the code uses
  # (typeinfo for int (unsigned char const*)). A template whose return type
  # is a decltype has its name after that type.
  if(line MATCHES "^[0-9a-f]* [A-Z] (.*)$")
    set(demangled "${CMAKE_MATCH_1}")
    if(demangled MATCHES "^decltype \\(.*\\) ((std|__gnu_cxx)::.*)$")
      set(demangled "${CMAKE_MATCH_1}")
    endif()
    string(REGEX REPLACE "\\(.*" "" name "${demangled}")
    if(NOT name MATCHES "(^| )(d88|std|__gnu_cxx)::" AND NOT name MATCHES "^(_|DW\\.ref\\.|operator (new|delete)|typeinfo (name )?for )")
      message(FATAL_ERROR "libd88.a defines a name outside namespace d88: ${line}")
    endif()
  endif()
endforeach()

# The sample image: one disk, no finding, 40 cylinders of 2 heads and 16
# sectors of 256 bytes; then the blank disk the consumer wrote, read back.
set(consumer_wanted "1 0 40x2x16x256\nBLANK\n")

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/find_package -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer ${IMAGE} ${WORK_DIR}/blank.d88)
if(NOT output STREQUAL "${consumer_wanted}")
  message(FATAL_ERROR "the consumer printed '${output}', not '${consumer_wanted}'")
endif()

find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(${PKG_CONFIG} --cflags --libs d88)
string(STRIP "${output}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
separate_arguments(compile_flags UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX_COMPILER} ${compile_flags} -std=c++17 ${SOURCE_DIR}/tests/find_package/consumer.cpp
    ${pkg_flags} -o ${WORK_DIR}/pkg-config-consumer)
run(${WORK_DIR}/pkg-config-consumer ${IMAGE} ${WORK_DIR}/blank.d88)
if(NOT output STREQUAL "${consumer_wanted}")
  message(FATAL_ERROR "the pkg-config consumer printed '${output}', not '${consumer_wanted}'")
endif()
