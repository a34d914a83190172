if(EXISTS "/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host")
  if(NOT EXISTS "/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_tests.cmake" OR
     NOT "/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_tests.cmake" IS_NEWER_THAN "/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host" OR
     NOT "/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/main/tmp/tsan-tree/autotests/engine]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;60;LABELS;host]==]
      TEST_PREFIX [==[via_host.]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[tst_engine_via_host_TESTS]==]
      CTEST_FILE [==[/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[5]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/main/tmp/tsan-tree/autotests/engine/tst_engine_via_host[1]_tests.cmake")
else()
  add_test(tst_engine_via_host_NOT_BUILT tst_engine_via_host_NOT_BUILT)
endif()
