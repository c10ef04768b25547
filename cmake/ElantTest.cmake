# elant_add_test(NAME SOURCES src... LIBS lib... [LABELS label...] [TIMEOUT seconds] [QT_APP])
# LIBS names the program's libraries the test needs (elant_echo, elant_app, ...) and any others.
# QT_APP: the program runs its tests inside a Qt application object (tests/common/QtTestMain.cpp)
# instead of GoogleTest's plain main.
# One GoogleTest executable linked against the program's libraries, registered with CTest
# as a single test carrying the given labels:
#   unit  - no display, no privileges (also run under the sanitizer presets)
#   gui   - widgets on the offscreen platform
#   root  - needs root (network namespaces); skips itself otherwise
#   e2e   - the real program on a virtual display
#   engine - echo engine tests that ./test.sh also runs under ThreadSanitizer
function(elant_add_test name)
  cmake_parse_arguments(T "QT_APP" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  if(T_QT_APP)
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/common/QtTestMain.cpp)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest Qt6::Test Qt6::Widgets)
  else()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Qt6::Test)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ELANT_SOURCE_DIR=${PROJECT_SOURCE_DIR};ELANT_BINARY_DIR=${PROJECT_BINARY_DIR};ELANT_HISTORY_DB=${PROJECT_BINARY_DIR}/tests/history.db"
    SKIP_RETURN_CODE 77)
endfunction()
