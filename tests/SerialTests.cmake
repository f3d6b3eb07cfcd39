# Included by CTest after the discovered tests: tests on the real audio device
# (a JACK server) run alone, and carry the "serial" label. The paced
# controller's threaded tests bound how late a tick or an answer may be, so
# they too run with no other test beside them.
#
# Tests in which a second thread of the program runs carry the label
# "threaded" (ThreadSanitizer runs them): every suite whose name contains
# "Threaded", and the suites below. The test program itself watches every
# thread start (tests/TestMain.cpp): a test without the label that starts one
# fails, so none can be left out.
set(ZELTO_THREADED_SUITES)
# ZELTO_THREAD_CHECK=report in ctest's environment prints every thread start
# instead (to find the tests that start one).
set(zelto_unlabelled forbid)
if(DEFINED ENV{ZELTO_THREAD_CHECK})
  set(zelto_unlabelled "$ENV{ZELTO_THREAD_CHECK}")
endif()
foreach(zelto_test IN LISTS zelto_tests_TESTS)
  set(zelto_labels)
  string(REGEX MATCH "^([^/]*/)?([^./]+)\\." zelto_match "${zelto_test}")
  set(zelto_suite "${CMAKE_MATCH_2}")
  if(zelto_test MATCHES "JackIntegration")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE)
    list(APPEND zelto_labels serial)
  elseif(zelto_test MATCHES "PacedControllerThreaded")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(zelto_suite MATCHES "Threaded" OR zelto_suite IN_LIST ZELTO_THREADED_SUITES)
    list(APPEND zelto_labels threaded)
    set_tests_properties("${zelto_test}" PROPERTIES ENVIRONMENT_MODIFICATION "ZELTO_TEST_THREADS=set:allow")
  else()
    set_tests_properties("${zelto_test}" PROPERTIES ENVIRONMENT_MODIFICATION "ZELTO_TEST_THREADS=set:${zelto_unlabelled}")
  endif()
  if(zelto_labels)
    set_tests_properties("${zelto_test}" PROPERTIES LABELS "${zelto_labels}")
  endif()
endforeach()
