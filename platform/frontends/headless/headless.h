#pragma once
// The headless front end: keys come from a key script, screens go to dump files.
#include <functional>
#include <string>

#include "platform/frontend.h"
#include "platform/key_script.h"
#include "platform/screen_dump.h"

// Installs the front end.  Dumps go to dumpDirectory (which must exist); the
// text screen is dumped as textAs says, the graphics screen always as a PNG.
void headlessStart(KeyScript script, std::string dumpDirectory, TextDump textAs = TextDump::text);
const FrontEnd* headlessFrontEnd();
// How each file of a dump reaches its name (see DumpFile).
using HeadlessDumpWrite = DumpFileWrite;
using HeadlessDumpFile = DumpFile;
void headlessSetDumpFile(HeadlessDumpFile file);
// Lets tests see the program's answer when graphics cannot be shown.
void headlessRefuseGraphics(bool refuse);
// For a harness that runs thousands of scripts in one process: no dump files
// are written and the end of the script is not announced; the exit stays.
void headlessQuiet(bool quiet);
// Called each time the program waits for a key, before the script gives the
// next: a benchmark times by it what the program took for the key before.
// Null: none.
void headlessOnKeyWait(void (*observer)());
// The last title the program gave its screen (empty: none since headlessStart).
const std::string& headlessTitle();
