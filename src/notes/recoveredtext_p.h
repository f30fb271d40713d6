#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <utility>
#include <vector>

// Texts kept in the state folder's recovered/ folder, where they could not go back into their
// files, and the record of those that the next start is to tell of.
namespace RecoveredText
{
// Hands a text on in pieces, in order, to the function it is given.
using Producer = std::function<void(const std::function<void(QStringView)>&)>;

// Writes the text for the file at `filePath` as "<file name> (<its folder's name>) <date and
// time>.txt", in UTF-8 with CR LF line breaks, beside "<the same>.origin.txt", which holds
// `filePath` itself. Both are new files, 0600. The path written, or empty when it could not be
// written whole (then nothing is left).
QString write(const QByteArray& filePath, const Producer& produce);

// Records that the text typed into the file at `filePath` was written to `recoveredPath`, for
// the next start to tell: the window that would tell it now may be closing.
void recordForNextStart(const QByteArray& filePath, const QString& recoveredPath);
// What earlier runs recorded, as pairs of the file's path and the recovered text's path; the
// record is gone once read.
std::vector<std::pair<QString, QString>> takeRecorded();
} // namespace RecoveredText
