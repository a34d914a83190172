# CMake generated Testfile for 
# Source directory: /work/main/autotests
# Build directory: /work/main/tmp/tsan-tree/autotests
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
add_test([=[station_console_run]=] "/work/main/tmp/tsan-tree/src/console/station_console")
set_tests_properties([=[station_console_run]=] PROPERTIES  LABELS "engine" PASS_REGULAR_EXPRESSION "FIFO sizes match\\." TIMEOUT "60" _BACKTRACE_TRIPLES "/work/main/autotests/CMakeLists.txt;58;add_test;/work/main/autotests/CMakeLists.txt;0;")
add_test([=[wine_bitness_choice]=] "/work/main/autotests/scripts/tst_wine_bitness.sh" "/work/main/scripts/wine-bitness")
set_tests_properties([=[wine_bitness_choice]=] PROPERTIES  LABELS "scripts" TIMEOUT "60" _BACKTRACE_TRIPLES "/work/main/autotests/CMakeLists.txt;76;add_test;/work/main/autotests/CMakeLists.txt;0;")
subdirs("support")
subdirs("sim")
subdirs("platform")
subdirs("shell")
subdirs("devices")
subdirs("engine")
subdirs("host")
subdirs("records")
