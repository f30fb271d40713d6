#pragma once

// The exit sequence: hides every pop-up and tooltip still showing, then destroys the About box
// and the main window (with every tab and editor). No handler of the program runs and no note
// is written. The editors' journals finish on their own threads: false when one is still at
// work after a short wait (its disk stalls), and the process must then end without running
// static destructors under it.
bool runExitSequence();
