# CMake generated Testfile for 
# Source directory: /work/main/autotests/records
# Build directory: /work/main/tmp/tsan-tree/autotests/records
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/main/tmp/tsan-tree/autotests/records/tst_records[1]_include.cmake")
include("/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_include.cmake")
