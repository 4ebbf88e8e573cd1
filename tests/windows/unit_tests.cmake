# The unit tests of the Windows build: those that need no Linux rig (ptys, umockdev, CUPS,
# the simulated printer), plus the Windows platform's own. Each program is one ctest test run
# by Wine (CMAKE_CROSSCOMPILING_EMULATOR): starting Wine once per test case would cost more
# than the tests. (Left out: the console view test captures with open_memstream, which Windows lacks; the
# CUPS device URI parser is Linux only.)
set(_tests ${CMAKE_CURRENT_SOURCE_DIR})

add_library(fw_test_support STATIC ${_tests}/windows/temp_dir_windows.cpp)
target_include_directories(fw_test_support PUBLIC ${_tests})
target_link_libraries(fw_test_support PUBLIC fw_common GTest::gtest)

function(fw_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} fw_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${_tests})
  add_test(NAME ${name} COMMAND ${name})
endfunction()

fw_windows_test(app_tests SOURCES ${_tests}/app/command_line_test.cpp ${_tests}/app/program_options_test.cpp LIBS fw_app)
fw_windows_test(comm_config_tests SOURCES ${_tests}/comm/comm_config_test.cpp LIBS fw_comm)
fw_windows_test(ui_tests
  SOURCES ${_tests}/ui/message_channel_test.cpp ${_tests}/ui/dialog_test.cpp
          ${_tests}/ui/texts_test.cpp
  LIBS fw_app)
fw_windows_test(protocol_rules_tests SOURCES ${_tests}/protocol/protocol_rules_test.cpp LIBS fw_protocol)
fw_windows_test(discovery_port_list_test
  SOURCES ${_tests}/discovery/port_list_test.cpp LIBS fw_discovery)
fw_windows_test(platform_windows_tests
  SOURCES ${_tests}/windows/files_windows_test.cpp ${_tests}/windows/ports_windows_test.cpp
          ${_tests}/windows/comm_config_windows_test.cpp
  LIBS fw_comm fw_platform)
# The child the child-process tests start: beside them, found through their own path.
add_executable(child_helper_windows ${_tests}/windows/child_helper_windows.cpp)
target_link_libraries(child_helper_windows PRIVATE fw_platform fw_common)
fw_windows_test(child_process_windows_tests SOURCES ${_tests}/windows/child_process_windows_test.cpp LIBS fw_platform)
add_dependencies(child_process_windows_tests child_helper_windows)
