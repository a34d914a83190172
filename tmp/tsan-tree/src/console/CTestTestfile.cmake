# CMake generated Testfile for 
# Source directory: /work/main/src/console
# Build directory: /work/main/tmp/tsan-tree/src/console
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
