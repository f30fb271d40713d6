#pragma once

// The exit sequence: hides every pop-up and tooltip still showing, then destroys the About box
// and the main window (with every tab and editor). No handler of the program runs and nothing
// is written.
void runExitSequence();
