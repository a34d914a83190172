# CMake generated Testfile for 
# Source directory: /work/main/autotests/sim
# Build directory: /work/main/tmp/tsan-tree/autotests/sim
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/sim/tst_sim[1]_include.cmake")
