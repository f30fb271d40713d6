#include "app/exitsequence_p.h"
#include "app/quillmarapplication.h"
#include "app/sessionend_p.h"
#include "files/fileservices.h"
#include "ui/aboutbox.h"
#include "ui/quillmarform.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // Before anything can write: a full disk shows as a failed save, never as a killed program.
    catchFileSizeLimitSignal();
    // The program takes no command line: Qt gets the program name alone, so that its own
    // options (-geometry, -style, -stylesheet, ...) change nothing.
    int programNameOnly = argc > 0 ? 1 : 0;
    QuillmarApplication app(programNameOnly, argv);
    const SessionEnd sessionEnd;
    new TQuillmarForm; // sets QuillmarForm and runs FormCreate
    AboutBox = new TAboutBox;
    QuillmarForm->show();
    app.runMainLoop();
    if (!runExitSequence()) {
        // A journal still writes to a disk that stalls: it is left behind, with its edits kept
        // up to its last flush, and the process ends now that the notes are written.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
