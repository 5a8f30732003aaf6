/*
 * Short database helpers run on db(), many split into a statement builder (…Sql) and a result
 * reader, so a caller can send the statement together with others and read the value afterwards;
 * the plain wrapper runs both. variantToText formats values with the file-wide short date format,
 * which is also how dates and numbers are written into bound text. The CLAUSULA_IN routines fill a
 * scratch table of values under an integer key, one row per value or many numbers in one call.
 */
#include "rotinasbanco.h"
#include "U_Datamodule_Library.h"

#include <QMetaType>
#include <QSysInfo>

namespace kolva {

// Shared by every later variantToText call; setShortDateFormat replaces it for the whole module.
static QString g_shortDateFormat = QStringLiteral("dd/MM/yyyy");

QString shortDateFormat()
{
    return g_shortDateFormat;
}
void setShortDateFormat(const QString& format)
{
    g_shortDateFormat = format;
}

// Numbers use 'g' with shortest round-trip precision and a point, whatever the locale; for example
// 2.5 gives "2.5". Any type not listed falls back to QVariant::toString.
QString variantToText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QDate:
        return v.toDate().toString(g_shortDateFormat);
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        // A date-time exactly at midnight is written as a date only, so a timestamp with no time
        // part reads like a plain date.
        if (dt.time() == QTime(0, 0)) return dt.date().toString(g_shortDateFormat);
        return dt.toString(g_shortDateFormat + QStringLiteral(" HH:mm:ss"));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return v.toString();
    }
}

data::Statement DataServidorSql()
{
    return {QStringLiteral("select LOCALTIMESTAMP(0) Data from dual"), {}};
}

QDateTime dataServidor(const data::Result& r)
{
    return r.value(0, 0).toDateTime();
}

QDateTime DataServidor()
{
    return dataServidor(db().exec(DataServidorSql().sql));
}

// The server-reported user is preferred; only when it is empty is the database asked, and an empty
// result yields an empty string.
QString UsuarioAtual()
{
    // Servers report it at login and whenever it changes.
    if (const QString user = db().sessionUser(); !user.isEmpty()) return user;
    const data::Result r = db().exec(QStringLiteral("select session_user \"USER\" from dual"));
    return r.isEmpty() ? QString() : r.value(0, 0).toString();
}

data::Statement EmpresaAtualSql()
{
    return {QStringLiteral("select kolva.pkg_kolva_get_empresa() EMPRESA from dual"), {}};
}

QVariant EmpresaAtual()
{
    return empresaAtual(db().exec(EmpresaAtualSql().sql));
}

QVariant empresaAtual(const data::Result& r)
{
    const QVariant v = r.isEmpty() ? QVariant() : r.value(0, 0);
    // A missing row or a null value gives 0; otherwise the value is truncated to a 32-bit int
    // through toLongLong.
    return QVariant(v.isNull() ? 0 : int(v.toLongLong()));
}

double ProximoSequencial(const QString& sequence)
{
    const QString name = sequence.trimmed();
    try {
        // The name is program text; it is also passed as a regclass literal, so a
        // malformed one is refused by the database instead of changing the statement.
        const data::Result r =
            db().exec(QStringLiteral("SELECT nextval(:seq::regclass) SEQUENCIAL FROM DUAL"),
                      {{QStringLiteral("seq"), name}});
        return r.value(0, 0).toDouble();
    } catch (const std::exception&) {
        // Any exception from the statement, whatever its cause, is reported as a missing sequence
        // under the trimmed name.
        throw Error(QStringLiteral("Sequence ") + name + QStringLiteral(" não existe!"));
    }
}

// Table, column, key column and condition are pasted into the text; only the key is bound.
// Example: key 42 (int) is bound as the text "42". The condition goes on its own line inside
// parentheses, so an OR within it stays confined to it.
data::Statement BuscaValorSql(const QString& table, const QString& column, const QString& keyColumn,
                              const QVariant& keyValue, const QString& condition)
{
    QStringList sql;
    // A text parameter compared with a number column needs the column side cast;
    // comparing as text keeps one statement for every key type.
    sql << QStringLiteral("SELECT ") + column + QStringLiteral(" FROM ") + table + QStringLiteral(" WHERE ") +
               keyColumn + QStringLiteral(" = :1");
    if (!condition.isEmpty()) sql << QStringLiteral("AND (") + condition + u')';
    // An empty key is no key, as the original database read an empty text (null); bound
    // as '' it would match empty texts, or fail against a number column.
    const QString key = keyValue.isNull() ? QString() : variantToText(keyValue);
    // A null or empty key is bound as SQL null; "column = null" is never true, so such a key finds
    // no row and BuscaValor returns an invalid QVariant.
    return {sql.join(u'\n'), {{QStringLiteral("1"), key.isEmpty() ? QVariant() : QVariant(key)}}};
}

QVariant primeiroValor(const data::Result& r)
{
    // The first row's first column, or an invalid QVariant when there is no row; any further rows
    // are ignored.
    return r.isEmpty() ? QVariant() : r.value(0, 0);
}

QVariant BuscaValor(const QString& table, const QString& column, const QString& keyColumn,
                    const QVariant& keyValue, const QString& condition)
{
    const data::Statement s = BuscaValorSql(table, column, keyColumn, keyValue, condition);
    return primeiroValor(db().exec(s.sql, s.params, s.plan));
}

data::Statement LeConfiguracaoSql(const QString& column)
{
    // Reads every row of the configuration table; LeConfiguracao keeps only the first one through
    // primeiroValor.
    return {QStringLiteral("SELECT ") + column + QStringLiteral(" FROM KOLVA.CONFIG_KOLVA"), {}};
}

QVariant LeConfiguracao(const QString& column)
{
    return primeiroValor(db().exec(LeConfiguracaoSql(column).sql));
}

QString NomeEmpresa(double company)
{
    // Zero or a negative code means all companies. An unknown code gives an empty string, and a
    // found name is upper-cased.
    if (company <= 0) return QStringLiteral("<Todas>");
    const data::Result r = db().exec(
        QStringLiteral("select RAZAO_SOCIAL NOME from KOLVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa"),
        {{QStringLiteral("empresa"), company}});
    return r.isEmpty() ? QString() : r.value(0, 0).toString().toUpper();
}

std::optional<QImage> LogotipoEmpresa()
{
    try {
        const data::Result r =
            db().exec(QStringList{QStringLiteral("SELECT LOGOTIPO FROM KOLVA_FIS.EMPRESA"),
                                  QStringLiteral(" WHERE CODIGO_EMPRESA = KOLVA.PKG_KOLVA_GET_EMPRESA()")});
        // A missing row, a null logo, bytes QImage cannot decode, or any exception all give
        // nullopt.
        if (r.isEmpty() || r.isNull(0, 0)) return std::nullopt;
        QImage img;
        if (!img.loadFromData(r.value(0, 0).toByteArray()) || img.isNull()) return std::nullopt;
        return img;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString NomeEstacao()
{
    const QString client = qEnvironmentVariable("ClientName");
    const QString trimmed = client.trimmed();
    // ClientName is used only when, once trimmed, it is non-empty, has at least four characters
    // and is neither "Console" nor "MS Sans Serif", and when it contains no '?' and no U+00FF.
    // Example: "PC1" is too short, so the host name is used. An accepted name is returned
    // untrimmed, in upper case.
    const bool usable = !trimmed.isEmpty() && trimmed != QLatin1StringView("Console") &&
                        trimmed != QLatin1StringView("MS Sans Serif") && trimmed.size() >= 4 &&
                        !client.contains(u'?') && !client.contains(QChar(0x00FF));
    if (usable) return client.toUpper();
    // The computer name, as a 15-character NetBIOS-style name.
    return QSysInfo::machineHostName().left(15).toUpper();
}

bool VerificaPermissao(const QString&, const QString&)
{
    return true;
}

// Shared by LimpaClausulaIn and SubstituiClausulaIn, so both delete with the same statement.
static data::Statement limpaClausulaInSql(int key)
{
    return {QStringLiteral("DELETE FROM KOLVA.CLAUSULA_IN WHERE CHAVE = :Chave"),
            {{QStringLiteral("Chave"), key}}};
}

void LimpaClausulaIn(int key)
{
    const data::Statement s = limpaClausulaInSql(key);
    db().exec(s.sql, s.params);
}

void InsereClausulaIn(int key, const QVariant& value)
{
    QString column;
    // The value's type picks the target column, and each column string also closes the column
    // list. Example: an Int 7 gives "( CHAVE , NUMERO ) VALUES ( :CHAVE , :DADOS )" with DADOS
    // "7". Types not listed, such as qlonglong or bool, throw.
    switch (value.typeId()) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        column = QStringLiteral("NUMERO ) ");
        break;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        column = QStringLiteral("DATA )");
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        column = QStringLiteral("CARACTER ) ");
        break;
    default:
        throw Error(QStringLiteral("Tipo de dado inválido!"));
    }
    QString text = variantToText(value);
    // Byte arrays are decoded as UTF-8 text rather than formatted by variantToText; in all cases
    // an empty text is bound as null.
    if (value.typeId() == QMetaType::QByteArray) text = QString::fromUtf8(value.toByteArray());
    // The session reads dates day first (DateStyle DMY), as the text is written.
    db().exec(
        QStringList{QStringLiteral("INSERT INTO KOLVA.CLAUSULA_IN ( CHAVE , "), column,
                    QStringLiteral("VALUES ( :CHAVE , :DADOS )")},
        {{QStringLiteral("CHAVE"), key}, {QStringLiteral("DADOS"), text.isEmpty() ? QVariant() : text}});
}

} // namespace kolva

namespace kolva {

// Builds an array literal: for example 1, 2.5 and 3 become "{1,2.5,3}", bound as text and cast to
// NUMERIC[] by the database. The reserve allows roughly eight characters per number.
static data::Statement insereNumerosSql(int key, const std::vector<double>& numbers)
{
    QString array;
    array.reserve(qsizetype(numbers.size()) * 8);
    array += u'{';
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) array += u',';
        array += QString::number(numbers[i], 'g', QLocale::FloatingPointShortest);
    }
    array += u'}';
    // One statement; the session's start is read once, not once per row.
    return {QStringLiteral("SELECT KOLVA.CLAUSULA_IN_INSERE_NUMEROS(:CHAVE, CAST(:DADOS AS NUMERIC[]))"),
            {{QStringLiteral("CHAVE"), key}, {QStringLiteral("DADOS"), array}}};
}

void InsereClausulaIn(int key, const std::vector<double>& numbers)
{
    // An empty list sends no statement at all.
    if (numbers.empty()) return;
    const data::Statement s = insereNumerosSql(key, numbers);
    db().exec(s.sql, s.params);
}

void SubstituiClausulaIn(int key, const std::vector<double>& numbers)
{
    // The delete is always sent; the insert is added only for a non-empty list, so an empty list
    // just clears the key.
    std::vector<data::Statement> batch{limpaClausulaInSql(key)};
    if (!numbers.empty()) batch.push_back(insereNumerosSql(key, numbers));
    db().execBatch(batch);
}

} // namespace kolva
