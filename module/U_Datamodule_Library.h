#pragma once
#include <QLocale>
#include <optional>
// The module's data module: the one database connection "Data_Base" and the
// translators of the windows' built-in texts.
#include "connection.h"

#include <QHash>
#include <QObject>
#include <QStringList>

class QTranslator;

namespace kolva {

class TDataModule_Library : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule_Library(QObject* owner = nullptr);
    ~TDataModule_Library() override;

    data::Connection Database1;
    // NAME=VALUE lines. Replaced whole by DBSync with the host's hand-over; before
    // that, only what an own login needs.
    QStringList params;
    QString param(const QString& key) const;

    // Reads the host's hand-over rows ("*BDE*" + key) in position order, deletes them
    // and returns the parameter lines joined by line breaks.
    QString LeParametrosSessao();
    // Makes `company` the session's current company.
    void SetEmpresa(double company);
    // Language selection for the module's windows and Qt's own dialogs.
    void setLanguage(int language);

    // Texts of the grid layer, loaded from "traducaodevexpress.ini" beside the host
    // executable when that file exists.
    bool localizerActive() const { return m_localizerActive; }
    QString gridText(const QString& key, const QString& fallback) const;
    // Loads a localizer file: sections are languages in file order; the second
    // language is used, or the last when there is only one.
    bool loadLocalizer(const QString& path);

private:
    void DataModuleCreate();
    void Database1AfterConnect(data::Connection& c);
    void ownLogin(data::Connection& c);

    bool m_localizerActive = false;
    QHash<QString, QString> m_gridTexts;
    QTranslator* m_qtTranslator = nullptr;
    // The host's default locale, given back when the module goes.
    std::optional<QLocale> m_hostLocale;
};

// The value of the first NAME=VALUE line whose name is key (names compare without
// regard to case); empty when there is none.
QString paramValue(const QStringList& lines, const QString& key);
// A localizer file's texts: sections are languages in file order; the second language,
// or the last when there is only one. Lines are "key=text"; ";" starts a comment.
// Nothing when the file has no section.
std::optional<QHash<QString, QString>> parseLocalizer(const QByteArray& text);

// The module-wide data module, or null before start-up and after LibExit.
TDataModule_Library* DataModule_Library();
// Its connection; throws when the data module is gone.
data::Connection& db();

} // namespace kolva
