# CMake generated Testfile for 
# Source directory: /work/main/autotests/devices
# Build directory: /work/main/tmp/tsan-tree/autotests/devices
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/devices/tst_devices[1]_include.cmake")
