# The compiler and linker flags of each kind of build: warnings and link-time
# section dropping for this project's own builds, then the hardening, the
# fuzzers' coverage or the sanitizers.
if(D88_MASTER_PROJECT)
  add_compile_options(-Wall -Wextra -Wpedantic -Wconversion -Wshadow)
  # A section a function and datum, so that the programs' links can drop
  # what they never reach.
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag("-ffunction-sections -fdata-sections" D88_HAVE_SECTIONS)
  if(D88_HAVE_SECTIONS)
    add_compile_options(-ffunction-sections -fdata-sections)
  endif()
endif()
# The sanitizers check more than the hardening does, and want their own
# runtime in its place.
if(D88_HARDENING AND NOT D88_SANITIZE AND NOT D88_FUZZ)
  include(cmake/Hardening.cmake)
endif()
if(D88_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "D88_FUZZ needs clang (libFuzzer)")
  endif()
  # Everything is instrumented for coverage, the reader above all, so every
  # program links the runtime that the coverage callbacks live in.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
if(D88_SANITIZE)
  add_compile_options(-fsanitize=${D88_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${D88_SANITIZE} -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/sanitizer-ignorelist.txt)
  endif()
endif()
