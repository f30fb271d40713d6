#include "notes/fileservices.h"

// Placeholder until the file services land.
bool fileExists(const QString&) { return false; }
QString folderPart(const QString&) { return {}; }
QString fileNamePart(const QString&) { return {}; }
QString executableFolder() { return {}; }
std::optional<QByteArray> readWholeFile(const QString&) { return std::nullopt; }
bool replaceFileContent(const QString&, QByteArrayView) { return false; }
int createDefaultNoteFile(const QString&) { return 1; }
