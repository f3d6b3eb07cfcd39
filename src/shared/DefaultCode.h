// The built-in sample script: loaded into the script editor when there is no
// saved script. It greets at start-up, registers for playback events, starts
// or stops playback on Test Run and logs each start and stop.
#pragma once

static const char defaultCode[] =
    "// Sample code\n"
    "function welcome() {\n"
    "    zelto.log(\"Welcome to JavaScript Interpreter!\\n\\nPress the Test Run button to start playback.\");\n"
    "}\n"
    "\n"
    "zelto.log();    // clear the log\n"
    "if (zelto.eventType == E_STARTUP) {\n"
    "    welcome();\n"
    "    zelto.regEvents = E_PLAYBACK;   // and playback\n"
    "}\n"
    "else if (zelto.eventType == E_TESTRUN) {\n"
    "    zelto.playback(1);  // start or stop\n"
    "}\n"
    "else if (zelto.eventType == E_PLAYBACK) {\n"
    "    if (zelto.eventMsg == 0) zelto.log(\"Stopped.\");\n"
    "    else zelto.log(\"Playing.\");\n"
    "}\n";
