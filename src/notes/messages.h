#pragma once

#include <QString>
#include <functional>

// The program's own messages: exact texts, blanks included. None names a file or a cause.
namespace Messages
{
inline const QString kCannotFindDefaultFile =
    QStringLiteral("    I/O error:Cannot find default file   ");
inline const QString kCannotLoadDefaultFile =
    QStringLiteral("    I/O error: Cannot load default file!    ");
inline const QString kCannotSaveDefaultFile =
    QStringLiteral("    I/O error: Cannot save default file!   ");
inline const QString kCannotFindFile = QStringLiteral("    I/O error:Cannot find the file   ");
inline const QString kCannotSaveFile = QStringLiteral("    I/O error: Cannot save the file!   ");
} // namespace Messages

// Shows a message in a modal box captioned with the application title: no icon, one OK
// button that is both default and cancel, text wrapped to at most half the screen's width,
// centred on the screen. Returns when the user has dismissed it.
void showMessage(const QString& text);

// While the program ends without a screen to ask on (the end of a session, a lost display),
// messages go to standard error instead of a box.
void setMessagesToStandardError(bool toStandardError);

// A notice for the status bar: what the user should know without having to answer it. Notices
// wait until the window takes them.
void showNotice(const QString& text);
void setNoticeSink(std::function<void(const QString&)> sink);
