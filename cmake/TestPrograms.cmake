# The programs tests start: the simulators and seqctl. A cross build's tests
# run under the emulator (CMAKE_CROSSCOMPILING_EMULATOR, which ctest adds):
# they drive the build machine's own simulators (SEQ_HOST_SIM_DIR) and start
# seqctl through a script that runs it under the emulator.
set(SEQ_HOST_SIM_DIR "" CACHE PATH "Folder of the build machine's korvel-sim and power-sim, for a cross build's tests")
if(SEQ_HOST_SIM_DIR)
  set(SEQ_TEST_KORVEL_SIM "${SEQ_HOST_SIM_DIR}/korvel-sim")
  set(SEQ_TEST_POWER_SIM "${SEQ_HOST_SIM_DIR}/power-sim")
else()
  set(SEQ_TEST_KORVEL_SIM "$<TARGET_FILE:korvel-sim>")
  set(SEQ_TEST_POWER_SIM "$<TARGET_FILE:power-sim>")
endif()
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " seq_emulator)
  set(SEQ_TEST_SEQCTL "${CMAKE_BINARY_DIR}/seqctl-emulated")
  file(GENERATE OUTPUT ${SEQ_TEST_SEQCTL}
       CONTENT "#!/bin/sh\nexec ${seq_emulator} \"$<TARGET_FILE:seqctl>\" \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
else()
  set(SEQ_TEST_SEQCTL "$<TARGET_FILE:seqctl>")
endif()
