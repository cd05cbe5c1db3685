# talpir-flash write and ports, and the Qt serial port, run against the simulated device.
add_talpir_test(cli_progress_test progress_test.cpp ${PROJECT_SOURCE_DIR}/src/cli/progress.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/console_posix.cpp)
target_include_directories(cli_progress_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

add_talpir_test(cli_write_test write_test.cpp LIBS talpir_test_support)
target_compile_definitions(cli_write_test PRIVATE
  TALPIR_PROJECT_VERSION="${PROJECT_VERSION}"
  TALPIR_FLASH="$<TARGET_FILE:talpir-flash>"
  TALPIR_DEVSIM="$<TARGET_FILE:talpir-devsim>"
  TALPIR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(cli_write_test talpir-flash talpir-devsim)

add_talpir_test(qt_serial_port_test qt_serial_port_test.cpp
  LIBS talpir_qtport talpir_test_support Qt6::Core)
target_compile_definitions(qt_serial_port_test PRIVATE
  TALPIR_DEVSIM="$<TARGET_FILE:talpir-devsim>")
add_dependencies(qt_serial_port_test talpir-devsim)

# The parts of the command line that need no port: SHA-256, the log, the board, the exit rule.
add_talpir_test(cli_parts_test cli_parts_test.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/sha256.cpp ${PROJECT_SOURCE_DIR}/src/cli/transfer_log.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/log_file_posix.cpp ${PROJECT_SOURCE_DIR}/src/cli/port_board.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/interrupt_posix.cpp ${PROJECT_SOURCE_DIR}/src/cli/exit_status.cpp
  ${PROJECT_SOURCE_DIR}/src/cli/console_posix.cpp
  LIBS talpir_link talpir_files)
target_include_directories(cli_parts_test PRIVATE ${PROJECT_SOURCE_DIR}/src)

# Several ports at once, the log and the trace, end to end.
add_talpir_test(cli_several_ports_test several_ports_test.cpp ${PROJECT_SOURCE_DIR}/src/cli/sha256.cpp
  LIBS talpir_test_support)
target_include_directories(cli_several_ports_test PRIVATE ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(cli_several_ports_test PRIVATE
  TALPIR_FLASH="$<TARGET_FILE:talpir-flash>"
  TALPIR_DEVSIM="$<TARGET_FILE:talpir-devsim>")
add_dependencies(cli_several_ports_test talpir-flash talpir-devsim)

# The station through replugs, SIGHUP, and a new transfer right after an abort.
add_talpir_test(cli_station_test station_test.cpp LIBS talpir_reliability_support)
target_include_directories(cli_station_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/reliability)
target_compile_definitions(cli_station_test PRIVATE
  TALPIR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples"
  TALPIR_FLASH="$<TARGET_FILE:talpir-flash>"
  TALPIR_DEVSIM="$<TARGET_FILE:talpir-devsim>")
add_dependencies(cli_station_test talpir-flash talpir-devsim)

# The files talpir-flash is given: clashes, planted links, full outputs, FIFOs, closed streams,
# a terminal's settings.
add_talpir_test(cli_output_safety_test output_safety_test.cpp LIBS talpir_test_support util)
target_compile_definitions(cli_output_safety_test PRIVATE
  TALPIR_FLASH="$<TARGET_FILE:talpir-flash>"
  TALPIR_DEVSIM="$<TARGET_FILE:talpir-devsim>"
  TALPIR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
add_dependencies(cli_output_safety_test talpir-flash talpir-devsim)
