# Included by CTest after the discovered tests: tests on the real audio device
# (a JACK server) run alone, and carry the "serial" label. The paced
# controller's threaded tests bound how late a tick or an answer may be, so
# they too run with no other test beside them.
foreach(zelto_test IN LISTS zelto_tests_TESTS)
  if(zelto_test MATCHES "JackIntegration")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE LABELS serial)
  elseif(zelto_test MATCHES "PacedControllerThreaded")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
endforeach()
