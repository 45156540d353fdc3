# The agent's own tree, as cmake --install lays it out under the prefix
# /opt/pevra (the only one it takes; DESTDIR honoured):
#
#   bin/pevra              the executable
#   bin/pevraservice       the same program under its daemon name
#   bin/pevrad.sh          the daemon control script the status and
#                          registration look for
#   data/                  every file the program reads beside its executable
#                          (the build tree's data/, compressed files included)
#   vital/ (0700) tmp/ config/   the directories the program writes
#
# Only these: the stand-ins, fixtures, tests and benchmarks stay in the build.
function(pevra_install_agent_tree data_dir)
  # The installed program names no folder of the machine that built it: the
  # debug information's compile directories and the source names the log
  # macros take from __FILE__ are written relative (the log shows only a
  # source's base name). (With several maps matching, the compiler takes
  # the last: the build folder may lie inside the sources.)
  foreach(target zolctl pevra_common pevra_service pevra_record_registrations pevra)
    target_compile_options(${target} PRIVATE
      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  endforeach()
  # The program keeps its records, logs and locks in /opt/pevra (behind
  # PEVRA_ROOT) and has the host's daemon control run /opt/pevra/bin,
  # wherever its executable lies: a tree under another prefix would not run.
  # Such an install stops before it copies anything; DESTDIR puts the tree
  # below another directory.
  install(CODE [[
    string(REGEX REPLACE "(.)/+$" "\\1" pevra_prefix_given "${CMAKE_INSTALL_PREFIX}")
    if(NOT pevra_prefix_given STREQUAL "/opt/pevra")
      message(FATAL_ERROR "pevra installs under the prefix /opt/pevra only, not ${CMAKE_INSTALL_PREFIX}: "
        "the program keeps its records and logs there and its service runs from /opt/pevra/bin. To lay the tree out below another directory, "
        "keep the prefix and set DESTDIR (DESTDIR=/some/dir cmake --install build).")
    endif()
  ]])
  install(TARGETS pevra RUNTIME DESTINATION bin)
  install(PROGRAMS ${CMAKE_SOURCE_DIR}/service/scripts/pevrad.sh DESTINATION bin)
  install(DIRECTORY ${data_dir}/ DESTINATION data
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The daemon name and the directories are made here rather than copied,
  # so a reinstall over a running host keeps what vital/ and tmp/ hold.
  install(CODE [[
    set(pevra_prefix "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    message(STATUS "Installing: ${pevra_prefix}/bin/pevraservice")
    file(CREATE_LINK pevra "${pevra_prefix}/bin/pevraservice" SYMBOLIC)
    foreach(dir data tmp config vital)
      message(STATUS "Installing: ${pevra_prefix}/${dir}")
      file(MAKE_DIRECTORY "${pevra_prefix}/${dir}")
    endforeach()
    # The records and the key material live in vital/: the owner's alone.
    file(CHMOD "${pevra_prefix}/vital" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  ]])
endfunction()
