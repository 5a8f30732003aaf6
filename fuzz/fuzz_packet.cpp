// A serial reader's byte stream, in any chunks: the packets do not depend on how the
// bytes were split across reads, never hold a delimiter, and what waits for its end
// stays bounded.
#include "DataPacket.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // First byte: start string length (0-3) and chunk size; then the start string; then
    // the stream.
    const size_t startLen = qMin<size_t>(data[0] & 3, size - 1);
    const size_t chunk = 1 + (data[0] >> 2) % 17;
    const QByteArray start = fuzz::bytes(data + 1, startLen);
    const QByteArray stream = fuzz::bytes(data + 1 + startLen, size - 1 - startLen);

    kolva::PacketFramer whole;
    whole.startString = start;
    whole.maxPending = 0; // no limit: the two framers must see the same text
    const QList<QByteArray> atOnce = whole.feed(stream);

    kolva::PacketFramer pieces;
    pieces.startString = start;
    pieces.maxPending = 0;
    QList<QByteArray> chunked;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(chunk))
        chunked += pieces.feed(stream.mid(at, qsizetype(chunk)));
    fuzz::check(chunked == atOnce, "packets do not depend on the chunks",
                QString::fromLatin1(stream.toHex()));

    for (const QByteArray& p : atOnce) {
        fuzz::check(!p.contains("\r\n"), "a packet holds no stop string", QString::fromLatin1(p.toHex()));
        if (!start.isEmpty())
            fuzz::check(!p.contains(start), "a packet holds no start string", QString::fromLatin1(p.toHex()));
    }

    kolva::PacketFramer bounded;
    bounded.startString = start;
    bounded.maxPending = 64;
    for (qsizetype at = 0; at < stream.size(); at += qsizetype(chunk)) {
        bounded.feed(stream.mid(at, qsizetype(chunk)));
        fuzz::check(bounded.pending().size() <= 64 + start.size(), "pending text stays bounded",
                    QString::number(bounded.pending().size()));
    }
    return 0;
}
