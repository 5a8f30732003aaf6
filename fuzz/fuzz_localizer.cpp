// The grid layer's localizer file, as an installation may leave it beside the host.
#include "U_Datamodule_Library.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray file = fuzz::bytes(data, size);
    // An empty optional means the file was refused; the checks below run only on files that were
    // accepted.
    const std::optional<QHash<QString, QString>> texts = kolva::parseLocalizer(file);
    // Any input with no '[' byte at all must be refused.
    if (!file.contains('[')) fuzz::check(!texts, "a file without a section is refused");
    if (!texts) return 0;
    // Each accepted entry must have a non-empty key without '=', a trimmed key and text, and no
    // line breaks.
    for (auto it = texts->cbegin(); it != texts->cend(); ++it) {
        fuzz::check(!it.key().isEmpty(), "every text has a key");
        fuzz::check(!it.key().contains(u'='), "a key holds no '='", it.key());
        fuzz::check(it.key() == it.key().trimmed() && it.value() == it.value().trimmed(),
                    "keys and texts are trimmed", it.key());
        fuzz::check(!it.key().contains(u'\n') && !it.value().contains(u'\n'), "one line per text", it.key());
    }
    return 0;
}
