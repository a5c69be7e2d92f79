# The hardening Debian builds its packages with: stack protection, checked
# libc calls where the compiler optimises, a read-only relocation table
# bound at start-up, and position-independent programs.
include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_cxx_compiler_flag(-fstack-protector-strong D88_HAVE_STACK_PROTECTOR)
if(D88_HAVE_STACK_PROTECTOR)
  add_compile_options(-fstack-protector-strong)
endif()
# _FORTIFY_SOURCE checks only what the optimiser can see, and warns without it.
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
check_linker_flag(CXX "-Wl,-z,relro,-z,now" D88_HAVE_BIND_NOW)
if(D88_HAVE_BIND_NOW)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# The libraries are linked into programs, never loaded beside another copy
# of themselves: no call needs to stay open to interposition, so the
# compiler may inline them as it would in a program.
check_cxx_compiler_flag(-fno-semantic-interposition D88_HAVE_NO_INTERPOSITION)
if(D88_HAVE_NO_INTERPOSITION)
  add_compile_options(-fno-semantic-interposition)
endif()
