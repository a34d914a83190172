# CMake generated Testfile for 
# Source directory: /work/main/autotests/host
# Build directory: /work/main/tmp/tsan-tree/autotests/host
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/host/tst_host[1]_include.cmake")
