if(EXISTS "/work/main/tmp/tsan-tree/autotests/records/tst_line")
  if(NOT EXISTS "/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_tests.cmake" OR
     NOT "/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_tests.cmake" IS_NEWER_THAN "/work/main/tmp/tsan-tree/autotests/records/tst_line" OR
     NOT "/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/main/tmp/tsan-tree/autotests/records/tst_line]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/main/tmp/tsan-tree/autotests/records]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[RESOURCE_LOCK;line_server;TIMEOUT;60;LABELS;line]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[tst_line_TESTS]==]
      CTEST_FILE [==[/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[5]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/main/tmp/tsan-tree/autotests/records/tst_line[1]_tests.cmake")
else()
  add_test(tst_line_NOT_BUILT tst_line_NOT_BUILT)
endif()
