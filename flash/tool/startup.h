#pragma once
// The start of the flashing program: the command line read into the option
// flags, the "Flasher Options" dialog, and the trace file with its start line.

#include <iosfwd>

#include "flash/tool/flashoptions.h"

// Every argument that starts with one '-' is a group of option letters; unknown
// letters and other arguments are skipped. No option clears a flag. Arguments
// that start with "--" are no letters (see flashLongOptions).
FlashOptions flashParseCommandLine(int argc, const char* const* argv);
// The arguments that start with "--", read before anything else starts: --help
// writes the option list to out, --version the version line; any other is
// refused on err with the list. Returns the exit status when the program is to
// end here (0 for help and version, 2 for a refusal), -1 when it goes on.
int flashLongOptions(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
// Lets the user change the flags; on Cancel they stay as they were. True when
// accepted. REQUIRES: a QApplication.
bool flashRunOptionsDialog(FlashOptions* options);
// The start after the parse: the options dialog with option h, detailView from
// detailedVersion, and with option t the trace file flashtool.log in the
// current folder with its start line.
void flashPrepareStart(FlashOptions* options);
// The build's revision and date, as the start line shows them.
const char* flashBuildRevision();
const char* flashBuildDate();

class QWidget;
// A free-standing window to try grid and scroll layouts with coloured areas; shown
// at once. Nothing in the program calls it.
QWidget* mkDebug();
