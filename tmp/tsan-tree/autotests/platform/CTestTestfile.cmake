# CMake generated Testfile for 
# Source directory: /work/main/autotests/platform
# Build directory: /work/main/tmp/tsan-tree/autotests/platform
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/platform/tst_platform[1]_include.cmake")
