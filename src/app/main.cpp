#include "app/exitsequence_p.h"
#include "app/quillmarapplication.h"
#include "app/sessionend_p.h"
#include "files/fileservices.h"
#include "ui/aboutbox.h"
#include "ui/quillmarform.h"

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
    runExitSequence();
    return 0;
}
