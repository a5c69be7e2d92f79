# For the install and package test scripts: what the install rules promise,
# relative to the prefix, which both check the files installed against, and
# a command runner. Needs LIBDIR and BUILD_TYPE.
string(TOLOWER "${BUILD_TYPE}" build_type)
if(build_type STREQUAL "")
  set(build_type noconfig)
endif()
set(D88_INSTALLED_FILES
    bin/vornask bin/d88ls bin/d88raw bin/d88split bin/d88join bin/d88make bin/d88fs
    include/d88/check.h include/d88/d88_image.h include/d88/flat.h include/d88/text.h
    include/d88/writer.h include/d88/fs/logical_disk.h include/d88/fs/file_system.h
    include/d88/fs/hu_basic.h include/d88/fs/fat12.h include/d88/fs/volume_check.h
    include/d88/fs/f_basic.h include/d88/fs/n88_basic.h include/d88/fs/cpm.h
    include/d88/fs/disk_copy.h include/d88/fs/hu_basic_write.h include/d88/fs/writers.h
    include/d88/fs/families.h
    include/d88/basic/listing.h
    include/d88/fs/fat12_write.h
    include/d88/fs/f_basic_write.h
    include/d88/fs/n88_basic_write.h
    include/d88/fs/cpm_write.h
    include/d88/containers/disk.h include/d88/containers/d88_format.h
    include/d88/containers/imd.h include/d88/containers/dsk.h include/d88/containers/hfe.h
    include/d88/containers/bit_stream.h include/d88/containers/teledisk.h
    bin/d88conv
    share/man/man1/d88conv.1.gz
    ${LIBDIR}/libd88.a
    ${LIBDIR}/cmake/d88/d88Config.cmake
    ${LIBDIR}/cmake/d88/d88ConfigVersion.cmake
    ${LIBDIR}/cmake/d88/d88Targets.cmake
    ${LIBDIR}/cmake/d88/d88Targets-${build_type}.cmake
    ${LIBDIR}/pkgconfig/d88.pc
    share/doc/d88-tools/changelog.gz
    share/doc/d88-tools/copyright
    share/doc/d88-tools/LICENSE
    share/man/man1/d88fs.1.gz
    share/man/man1/d88join.1.gz
    share/man/man1/d88ls.1.gz
    share/man/man1/d88make.1.gz
    share/man/man1/d88raw.1.gz
    share/man/man1/d88split.1.gz
    share/man/man1/vornask.1.gz)
list(SORT D88_INSTALLED_FILES)

# Fails unless the files under root are exactly the promised ones.
function(check_installed_files root what)
  file(GLOB_RECURSE found RELATIVE ${root} LIST_DIRECTORIES false ${root}/*)
  list(SORT found)
  if(NOT found STREQUAL D88_INSTALLED_FILES)
    message(FATAL_ERROR "${what} holds\n  ${found}\nnot the promised\n  ${D88_INSTALLED_FILES}")
  endif()
endfunction()

# Runs a command, failing with its output when it fails; its output is left
# in output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
  set(output ${out} PARENT_SCOPE)
endfunction()
