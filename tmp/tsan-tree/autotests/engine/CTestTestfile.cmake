# CMake generated Testfile for 
# Source directory: /work/main/autotests/engine
# Build directory: /work/main/tmp/tsan-tree/autotests/engine
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/engine/tst_engine[1]_include.cmake")
include("/work/main/tmp/tsan-tree/autotests/engine/tst_fault_sweep[1]_include.cmake")
include("/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_include.cmake")
include("/work/main/tmp/tsan-tree/autotests/engine/tst_fault_sweep_via_host[1]_include.cmake")
