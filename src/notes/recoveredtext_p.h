#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

// Texts kept in the state folder's recovered/ folder, where they could not go back into their
// files.
namespace RecoveredText
{
// Hands a text on in pieces, in order, to the function it is given.
using Producer = std::function<void(const std::function<void(QStringView)>&)>;

// Writes the text for the file at `filePath` as "<file name> (<its folder's name>) <date and
// time>.txt", in UTF-8 with CR LF line breaks, beside "<the same>.origin.txt", which holds
// `filePath` itself. Both are new files, 0600. The path written, or empty when it could not be
// written whole (then nothing is left).
QString write(const QByteArray& filePath, const Producer& produce);

} // namespace RecoveredText
