# add_talpir_test(name SOURCES file... [LIBS lib...] [NEEDS program...] [PREFIX text] [QT]
#                 [WHOLE] [LABELS label...] [TIMEOUT seconds])
#
# One test binary, registered with CTest. A GoogleTest binary by default, each of its tests a CTest
# test (PREFIX goes in front of their names, so that `ctest -R` can pick them); WHOLE registers
# it as one test instead (the soaks). QT: a Qt Test binary on the offscreen platform, one test.
# NEEDS names programs the test runs (talpir-flash, talpir-devsim, talpir-programmer): each is
# built first and its path given as TALPIR_FLASH, TALPIR_DEVSIM, ...
# A source that is not there stops the configure, so a renamed file cannot drop tests unseen.
function(add_talpir_test name)
  cmake_parse_arguments(T "QT;WHOLE" "PREFIX;TIMEOUT" "SOURCES;LIBS;NEEDS;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS OR NOT T_SOURCES)
    message(FATAL_ERROR "add_talpir_test(${name}): give the files as SOURCES (${T_UNPARSED_ARGUMENTS})")
  endif()
  foreach(source IN LISTS T_SOURCES)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "add_talpir_test(${name}): no source ${source}")
    endif()
  endforeach()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()

  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  foreach(program IN LISTS T_NEEDS)
    string(TOUPPER "${program}" macro)
    string(REPLACE "-" "_" macro "${macro}")
    target_compile_definitions(${name} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
    add_dependencies(${name} ${program})
  endforeach()

  if(T_QT)
    target_link_libraries(${name} PRIVATE Qt6::Test)
    add_test(NAME ${name} COMMAND ${name})
    # Quoted: spaces in the clone's path would end the sanitizer's option. The suppressions are
    # Qt's own calls only (see the file).
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}" ENVIRONMENT
      "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=suppressions='${PROJECT_SOURCE_DIR}/tests/window/tsan.supp'")
  elseif(T_WHOLE)
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main)
    set(properties TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)
      list(APPEND properties LABELS "${T_LABELS}")
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${T_PREFIX}" DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  endif()
endfunction()
