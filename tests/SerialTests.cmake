# Included by CTest after the discovered tests: tests on the real audio device
# (a JACK server) run alone, and carry the "serial" label. The paced
# controller's threaded tests bound how late a tick or an answer may be, so
# they too run with no other test beside them.
#
# Tests in which a second thread of the program runs carry the label
# "threaded"; the others "onethread". ThreadSanitizer runs every test but the
# "onethread" ones. Every test is threaded but those of the suites below, in
# which no test starts a thread (the controller's paced sender, for one,
# starts only when a paced clear or resend queues its first message, and the
# program starts it at its own start). The test program
# itself watches every thread start (tests/TestMain.cpp): a "onethread" test
# that starts one fails, so none can be left out. A suite whose name contains
# "Threaded" is always threaded, and so is a test of ZELTO_THREADED_TESTS. (A test whose name holds a ";" runs into its
# neighbours in the list below and gets no label: it is run as threaded.)
set(ZELTO_UNTHREADED_SUITES
  AltStepPad ArrowKeyAtFocusLoss BarAuditionAndATopPad ClipboardPads CommandMode ControllerPortLoss CtrlPads
  CutGestureEndsItsNotes CutTest DamagedSettingFile Dispatcher DispatcherRouting DisplayCompose DisplayController
  DisplayLayers DisplayOutput ExecutePadCut FitToScale FuncPadAssignments FuncPads GestureCutScript GestureFaults
  GestureFaultsInProperty GestureSweep GlyphChara GlyphCircle GlyphFormat GlyphNumber GlyphShort Glyphs HeldFlagPad
  HeldKeyIntoProperty HeldMultipurposePad Housekeeping InitLogic KeyboardDisplay KeyboardLayout KeyboardPlay
  KeyboardPortLoss LetGoLeavesNothingOn MidiDevTest MidiFileExport MidiFileFailure MidiInputFilter MidiInputTest
  MidiInputToLogic MidiOutput MidiOutputTest MidiQueue MidiRequestWords ModeSwitchTable MultipurposePads NameTables
  NoteNumberSelectionAndAMenuOrItemPad NoteOffFollows NoteOutputAudition NoteOutputKeyboard NoteOutputRoutes
  NoteOutputScaleEditor NoteOutputStepNoteOff PCKeyMap PCKeyNames PCKeys PadMaps PlaybackFaults PlaybackFaultsSwing
  PluginHostChooser PluginHostRestore PluginHostUnload PropModeTest QuitSignals RangeSelectionCut
  RefusedPressOverAHeldStep ScaleModeTest ScreenTest ScriptApi ScriptCollector ScriptDialect ScriptDifferential
  ScriptFile ScriptLayout ScriptLogPane ScriptRun ScriptStop ScriptTimeOut SemitoneKeyboard SequenceFile
  SettingFileDamage SettingFileTest SettingsAboutPage SettingsContent SettingsControllerPage SettingsPlaybackPage
  Snapshots StderrLine StepEntry StepLength StepNotes StepPads StepState StepStateSwitch SweepFinds Synth
  SynthFixture SynthRelease TickProcClock TickProcCounter TickProcDisplay TickProcEvents TickProcFaults
  TickProcFollow TickProcNotes TickProcPosition TickProcSongPosition TickProcSync TickProcTie TickProcTransport
  TopPadLockAfter TopPadsBlocks TopPadsLength TopPadsLock TopPadsMisc TopPadsTracks TrialPaste TrialPasteCut
  TrialPasteCutBy TwoFingersOnOneCell)
# The tests of those suites that do start a thread: by name, every test whose
# name holds "Threaded" and every case run with another controller type (a
# type switch paces its clears), and these.
set(ZELTO_THREADED_TESTS "Threaded" "[/_]ControllerType( |$)"
  "^DisplayOutput\\.EachControllerTypeLightsEachPadGroupWithItsOwnMessage( |$)"
  "^DisplayOutput\\.APadWithoutAControllerNumberSendsNothingButIsShown( |$)"
  "^MidiDevTest\\.ControllerOutputStartsTheControllerAndRequestsAFullResend( |$)"
  "^MidiOutputTest\\.ControllerResetByTypeWithExactCountsAndOrder( |$)"
  "^MidiOutputTest\\.GeneralControllerResetIsPacedThroughTheSleepSeam( |$)"
  "^MidiOutputTest\\.GeneralControllerSleepsAfterEveryNoteIncludingTheLast( |$)"
  "^PluginHostUnload\\.AnUnloadedInstanceIsDeletedLaterOrWithItsSlot( |$)"
  "^ScreenTest\\.RequestsBeforeTheTimerFiresGiveOneRepaint( |$)"
  "^ScriptApi\\.MillisecondCounterGrowsFromTheComponentsStart( |$)"
  "^ScriptApi\\.SetTimerTableAndTheRunItBrings( |$)"
  "^ScriptApi\\.PlaybackStartsAndStopsWithTheRunAfter( |$)"
  "^ScriptFile\\.EmptyFileGivesAnEmptyEditorAndASilentStartUpRun( |$)"
  "^ScriptLayout\\.TestRunArgumentIsTheLeadingDecimalNumber( |$)"
  "^ScriptStop\\.ARunThatHitsTheLimitStopsTheScriptAndTestRunStartsItAfresh( |$)"
  "^SettingFileDamage\\.MainComponentStartsAndExitsOnADamagedFile( |$)"
  "^SettingFileTest\\.PluginSlotsAndDeviceStateComeFromTheAudioOutputAtExit( |$)"
  "^SettingFileTest\\.EmptyDeviceStateOfTheAudioOutputIsWrittenEmpty( |$)"
  "^SettingsAboutPage\\.ALongPathEndsInAnEllipsisAndAClickHandsTheFolderOver( |$)"
  "^SettingsAboutPage\\.AFolderThatDoesNotOpenIsReported( |$)"
  "^SettingsControllerPage\\.TypeSwitchResetsOldThenStartsAndResetsNewThenResendsEveryPad( |$)"
  "^SettingsControllerPage\\.TypeSwitchLetsGoOfThePadsHeldUnderTheOldType( |$)"
  "^SettingsControllerPage\\.OffFormAndIntervalsSendNothingAtOnce( |$)")
# ZELTO_THREAD_CHECK=report in ctest's environment prints every thread start
# instead (to find the tests that start one).
set(zelto_unlabelled forbid)
if(DEFINED ENV{ZELTO_THREAD_CHECK})
  set(zelto_unlabelled "$ENV{ZELTO_THREAD_CHECK}")
endif()
# The slowest tests start first, so that no core waits idle at the end while
# one of them runs alone (CTest runs the costliest first when it has no
# times of its own from an earlier run).
set(ZELTO_COSTLY_TESTS "GestureSweep=100" "ScriptLimits=50")
foreach(zelto_test IN LISTS zelto_tests_TESTS)
  set(zelto_labels)
  string(REGEX MATCH "^([^/]*/)?([^./]+)\\." zelto_match "${zelto_test}")
  set(zelto_suite "${CMAKE_MATCH_2}")
  list(FIND ZELTO_UNTHREADED_SUITES "${zelto_suite}" zelto_unthreaded)
  if(zelto_test MATCHES "JackIntegration")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE)
    list(APPEND zelto_labels serial)
  elseif(zelto_test MATCHES "PacedControllerThreaded")
    set_tests_properties("${zelto_test}" PROPERTIES RUN_SERIAL TRUE)
  endif()
  foreach(zelto_costly IN LISTS ZELTO_COSTLY_TESTS)
    string(REPLACE "=" ";" zelto_costly "${zelto_costly}")
    list(GET zelto_costly 0 zelto_pattern)
    list(GET zelto_costly 1 zelto_cost)
    if(zelto_test MATCHES "${zelto_pattern}")
      set_tests_properties("${zelto_test}" PROPERTIES COST ${zelto_cost})
    endif()
  endforeach()
  set(zelto_starts_one FALSE)
  foreach(zelto_pattern IN LISTS ZELTO_THREADED_TESTS)
    if(zelto_test MATCHES "${zelto_pattern}")
      set(zelto_starts_one TRUE)
    endif()
  endforeach()
  if(zelto_suite MATCHES "Threaded" OR zelto_unthreaded EQUAL -1 OR zelto_starts_one)
    list(APPEND zelto_labels threaded)
  else()
    list(APPEND zelto_labels onethread)
    set_tests_properties("${zelto_test}" PROPERTIES ENVIRONMENT_MODIFICATION "ZELTO_TEST_THREADS=set:${zelto_unlabelled}")
  endif()
  if(zelto_labels)
    set_tests_properties("${zelto_test}" PROPERTIES LABELS "${zelto_labels}")
  endif()
endforeach()
