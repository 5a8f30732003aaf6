/*
 * Implements the module's data module: the global instance and its connection, lookups in
 * NAME=VALUE parameter lines, reading and consuming the host's hand-over rows, the connection
 * hooks, and the texts and locale of the windows. The params list is shared state: ownLogin and
 * Database1AfterConnect both read it, so DBSync's replacement of it decides how the module logs in
 * and which role and company the session gets. The constructor installs the connection hooks
 * before DataModuleCreate runs. The destructor undoes what setLanguage and loadLocalizer
 * installed, and detaches rather than closes the connection.
 */
#include "U_Datamodule_Library.h"
#include "lang.h"
#include "module_globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTextStream>
#include <QTranslator>

namespace kolva {

TDataModule_Library* DataModule_Library()
{
    return globals().DataModule_Library;
}

data::Connection& db()
{
    TDataModule_Library* dm = DataModule_Library();
    // The accessor returns null when the globals hold no data module, so callers get an exception
    // here rather than a null dereference.
    if (!dm) throw Error(QStringLiteral("O módulo de dados não está carregado."));
    return dm->Database1;
}

TDataModule_Library::TDataModule_Library(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DataModule_Library"));
    // Only what an own login needs; DBSync replaces the list with the host's.
    params << QStringLiteral("DEFAULT COMPANY=1");
    // Both hooks capture this; they live in Database1, a member, so they cannot outlive the object
    // they call into.
    Database1.onDemandLogin = [this](data::Connection& c) { ownLogin(c); };
    Database1.afterConnect = [this](data::Connection& c) { Database1AfterConnect(c); };
    DataModuleCreate();
}

TDataModule_Library::~TDataModule_Library()
{
    // The grid source is a lambda capturing this, so it is cleared here; otherwise the grid layer
    // could call gridText on a destroyed object.
    if (m_qtTranslator) QCoreApplication::removeTranslator(m_qtTranslator);
    if (m_hostLocale) QLocale::setDefault(*m_hostLocale);
    if (m_localizerActive) ui::setGridTextSource({});
    // Detach, never close the host's session.
    Database1.detach();
}

QString paramValue(const QStringList& lines, const QString& key)
{
    // The first matching line wins, and a line with no '=' is skipped; the value keeps any later
    // '=', so "PASSWORD=a=b" with key "password" gives "a=b".
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return {};
}

QString TDataModule_Library::param(const QString& key) const
{
    return paramValue(params, key);
}

QString TDataModule_Library::LeParametrosSessao()
{
    // Once per load: not worth a prepared statement each. Read and taken away in one round
    // trip, together (one implicit transaction).
    const std::vector<data::Result> both = Database1.execBatch(
        {{QStringLiteral("select * from kolva.kolva_session where name like '*BDE*%' order by n_value"),
          {},
          data::Plan::PerExecution},
         {QStringLiteral("delete from kolva.kolva_session where name like '*BDE*%'"),
          {},
          data::Plan::PerExecution}});
    // Only the select's result is used; the delete in the same batch takes the rows away, so a
    // second load finds none from this round.
    const data::Result& r = both.front();
    QStringList lines;
    const int cName = r.columnIndex(QStringLiteral("name"));
    const int cValue = r.columnIndex(QStringLiteral("c_value"));
    for (int i = 0; i < r.rowCount(); ++i) {
        QString name = r.text(i, cName);
        // The prefix is stripped from the name, so the row ('*BDE*LANGUAGE', '2') becomes the line
        // "LANGUAGE=2"; rows come in n_value order, matching the positions the host writes.
        name.remove(QStringLiteral("*BDE*"));
        lines << name + u'=' + r.text(i, cValue);
    }
    return lines.join(u'\n');
}

void TDataModule_Library::SetEmpresa(double company)
{
    // Uses the connection's default plan, unlike the per-execution plans that
    // Database1AfterConnect asks for.
    Database1.exec(QStringLiteral("select kolva.pkg_kolva_set_empresa(:empresa)"),
                   {{QStringLiteral("empresa"), company}});
}

static QString conninfoQuote(const QString& v)
{
    QString s = v;
    // Backslashes are doubled before quotes are escaped; in the other order the backslash added
    // for a quote would itself be doubled. For example, a'b\c becomes 'a\'b\\c'.
    s.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + s + u'\'';
}

// An own login: the connection's parameter lines name the server, database and user;
// what they leave out comes from libpq's environment (PGHOST, PGSERVICE, ~/.pgpass).
void TDataModule_Library::ownLogin(data::Connection& c)
{
    QStringList parts;
    const struct
    {
        const char* key;
        const char* libpq;
    } map[] = {
        {"SERVER NAME", "host"}, {"PORT", "port"},         {"DATABASE NAME", "dbname"},
        {"USER NAME", "user"},   {"PASSWORD", "password"}, {"SERVICE", "service"},
    };
    // Only non-empty parameters become keywords; for example, SERVER NAME=db1 and USER NAME=x give
    // "host='db1' user='x' application_name='kolva_requisicao'", and libpq's environment fills in
    // the rest.
    for (const auto& m : map) {
        const QString v = param(QString::fromLatin1(m.key));
        if (!v.isEmpty()) parts << QString::fromLatin1(m.libpq) + u'=' + conninfoQuote(v);
    }
    parts << QStringLiteral("application_name='kolva_requisicao'");
    c.open(parts.join(u' '));
}

void TDataModule_Library::Database1AfterConnect(data::Connection& c)
{
    // The role's rights come with membership; no password travels in SQL.
    QString role = param(QStringLiteral("ROLE NAME"));
    if (role.isEmpty()) role = QStringLiteral("kolva_user");
    // The role is quoted as an identifier with its inner double quotes doubled, so a"b becomes
    // "a""b"; SET ROLE takes no bind parameters, hence the direct text.
    const QString quoted = u'"' + QString(role).replace(u'"', QStringLiteral("\"\"")) + u'"';
    c.execDirect(QStringLiteral("SET ROLE ") + quoted);
    c.exec(QStringLiteral("select kolva.set_nls_parameters()"), {}, data::Plan::PerExecution);
    bool ok = false;
    double company = param(QStringLiteral("DEFAULT COMPANY")).trimmed().toDouble(&ok);
    // A missing or non-numeric DEFAULT COMPANY falls back to company 1, the same value the
    // constructor seeds.
    if (!ok) company = 1;
    c.exec(QStringLiteral("select kolva.pkg_kolva_set_empresa(:empresa)"),
           {{QStringLiteral("empresa"), company}}, data::Plan::PerExecution);
}

void TDataModule_Library::DataModuleCreate()
{
    // The directory is that of the running executable (the host), not of the module library.
    const QString dir = QCoreApplication::applicationDirPath();
    const QString path = QDir(dir).filePath(QStringLiteral("traducaodevexpress.ini"));
    if (QFile::exists(path)) loadLocalizer(path);
}

std::optional<QHash<QString, QString>> parseLocalizer(const QByteArray& text)
{
    QTextStream in(text);
    in.setEncoding(QStringConverter::Utf8);
    QList<QHash<QString, QString>> languages;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Lines before the first section header hold no language and are dropped by the check
        // below.
        if (line.isEmpty() || line.startsWith(u';')) continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            languages.append(QHash<QString, QString>());
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // A line that starts with '=' or has none is skipped; a repeated key within a section
        // keeps its last text.
        if (eq <= 0 || languages.isEmpty()) continue;
        languages.last().insert(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
    if (languages.isEmpty()) return std::nullopt;
    // With sections [pt], [es] and [en] the second, [es], is chosen; a file whose sections hold no
    // keys yields an empty table, not nothing, so every lookup falls back.
    return languages.size() > 1 ? languages.at(1) : languages.last();
}

bool TDataModule_Library::loadLocalizer(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    std::optional<QHash<QString, QString>> texts = parseLocalizer(f.readAll());
    if (!texts) return false;
    // A later load replaces the whole table.
    m_gridTexts = std::move(*texts);
    m_localizerActive = true;
    ui::setGridTextSource(
        [this](const QString& key, const QString& fallback) { return gridText(key, fallback); });
    return true;
}

QString TDataModule_Library::gridText(const QString& key, const QString& fallback) const
{
    if (!m_localizerActive) return fallback;
    return m_gridTexts.value(key, fallback);
}

void TDataModule_Library::setLanguage(int language)
{
    ui::setActiveLanguage(language);
    // Calendars, month names and number formats in the same language.
    if (!m_hostLocale) m_hostLocale = QLocale();
    // Any language other than Spanish or English gets Brazilian Portuguese.
    QLocale::setDefault(ui::activeLanguage() == ui::Spanish ? QLocale(QLocale::Spanish, QLocale::Spain)
                        : ui::activeLanguage() == ui::English
                            ? QLocale(QLocale::English, QLocale::UnitedStates)
                            : QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Qt's own dialogs (file, print, colour) in the host's language.
    if (m_qtTranslator) {
        // The previous translator is removed and deleted before a new one loads, so at most one of
        // this module's translators is installed.
        QCoreApplication::removeTranslator(m_qtTranslator);
        delete m_qtTranslator;
        m_qtTranslator = nullptr;
    }
    const QString file = ui::activeLanguage() == ui::Spanish   ? QStringLiteral("qtbase_es")
                         : ui::activeLanguage() == ui::English ? QStringLiteral("qtbase_en")
                                                               : QStringLiteral("qtbase_pt_BR");
    auto* t = new QTranslator(this);
    if (t->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(t);
        m_qtTranslator = t;
    } else {
        // When no translation file is found, no translator is installed and Qt's dialogs keep
        // their built-in texts.
        delete t;
    }
}

} // namespace kolva
