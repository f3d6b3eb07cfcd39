# Included by CTest after the discovered tests: tests on the real audio device
# (a JACK server) run alone, and carry the "serial" label.
foreach(zelto_test IN LISTS zelto_tests_TESTS)
  if(zelto_test MATCHES "JackIntegration")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE LABELS serial)
  endif()
endforeach()
