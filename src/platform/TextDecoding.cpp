#include "platform/TextDecoding.h"

namespace {

// Length of the sequence a UTF-8 lead byte announces; 0 for a continuation or invalid byte.
int sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 0;
}

} // namespace

QString TextDecoding::lenientUtf8(const QByteArray& bytes, bool cut) {
    qsizetype end = bytes.size();
    if (cut) {
        // Walk back over at most three continuation bytes to the last lead byte.
        for (qsizetype i = end - 1; i >= 0 && i >= end - 4; --i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if ((byte & 0xC0) == 0x80) continue;
            const int length = sequenceLength(byte);
            if (length > 1 && i + length > end) end = i;
            break;
        }
    }
    return QString::fromUtf8(bytes.constData(), end);
}
