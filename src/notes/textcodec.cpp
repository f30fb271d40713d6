#include "notes/textcodec.h"

// Placeholder until the codec lands.
ByteOrderMark detectByteOrderMark(QByteArrayView) { return {}; }
QByteArrayView byteOrderMark(TextEncoding) { return {}; }
std::optional<DecodedText> decodeNoteFile(QByteArrayView) { return std::nullopt; }
std::optional<QString> decodeNoteText(QByteArrayView, TextEncoding) { return std::nullopt; }
QByteArray encodeNoteFile(QStringView, TextEncoding) { return {}; }
