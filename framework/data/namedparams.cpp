/*
 * Rewrites ":name" placeholders to libpq's positional "$n" in one left-to-right scan, copying
 * quoted text, comments and dollar-quoted bodies through untouched. Each new name is upper-cased
 * and appended to names, and its position plus one is its number, so ":id ... :ID" both become $1.
 */
#include "namedparams.h"

namespace kolva::data {

static bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

ParsedSql parseNamedParams(const QString& in)
{
    ParsedSql out;
    out.sql.reserve(in.size() + 8);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = in[i];
        // Quoted literal or identifier: copy through to the closing quote ('' and "" escape).
        if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n) {
                // A doubled quote is an escaped quote inside the literal: in 'it''s' both are
                // skipped and the scan goes on to the real closing quote.
                if (in[j] == c) {
                    if (j + 1 < n && in[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // j rests on the closing quote, so the copy includes it; with no closing quote j is n
            // and the rest of the text is copied.
            out.sql += in.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (c == u'-' && i + 1 < n && in[i + 1] == u'-') {
            qsizetype j = in.indexOf(u'\n', i);
            if (j < 0) j = n;
            out.sql += in.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'/' && i + 1 < n && in[i + 1] == u'*') {
            qsizetype j = in.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out.sql += in.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == u'$') {
            // Dollar quoting: $tag$ ... $tag$
            qsizetype j = i + 1;
            // The tag is letters, underscores and, after its first character, digits, so "$1"
            // stops at once and, with no "$" after it, copies as a lone "$": positional parameters
            // already in the text pass through.
            while (j < n && (in[j].isLetter() || in[j] == u'_' || (j > i + 1 && in[j].isDigit())))
                ++j;
            if (j < n && in[j] == u'$') {
                const QString tag = in.mid(i, j - i + 1);
                qsizetype end = in.indexOf(tag, j + 1);
                end = end < 0 ? n : end + tag.size();
                out.sql += in.mid(i, end - i);
                i = end;
                continue;
            }
            out.sql += c;
            ++i;
            continue;
        }
        if (c == u':') {
            if (i + 1 < n && in[i + 1] == u':') { // a cast
                out.sql += QStringLiteral("::");
                i += 2;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && isIdentChar(in[j]))
                ++j;
            // A colon right after a letter, digit or underscore is no placeholder: in "arr[1:n]"
            // the ":n" stays as it is.
            const bool afterIdent = i > 0 && (isIdentChar(in[i - 1]));
            if (j > i + 1 && !afterIdent) {
                const QString name = in.mid(i + 1, j - i - 1).toUpper();
                qsizetype idx = out.names.indexOf(name);
                if (idx < 0) {
                    out.names << name;
                    idx = out.names.size() - 1;
                }
                out.sql += u'$' + QString::number(idx + 1);
                i = j;
                continue;
            }
        }
        out.sql += c;
        ++i;
    }
    return out;
}

} // namespace kolva::data
