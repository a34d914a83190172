# CMake generated Testfile for 
# Source directory: /work/main/autotests/shell
# Build directory: /work/main/tmp/tsan-tree/autotests/shell
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/shell/tst_shell[1]_include.cmake")
