# CMake generated Testfile for 
# Source directory: /work/main/autotests/support
# Build directory: /work/main/tmp/tsan-tree/autotests/support
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
