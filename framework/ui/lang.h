#pragma once
// Interface languages: 1 Portuguese, 2 Spanish, 3 English. The host picks one at
// DBSync; framework windows carry their texts in all three.
#include <QHash>
#include <QString>
#include <array>
#include <functional>
#include <initializer_list>

class QWidget;

namespace kolva::ui {

enum Language { Portuguese = 1, Spanish = 2, English = 3 };

int activeLanguage();
void setActiveLanguage(int language); // anything outside 1..3 selects Portuguese

// The text for the active language.
inline QString tr3(const QString& pt, const QString& es, const QString& en)
{
    switch (activeLanguage()) {
    case Spanish:
        return es;
    case English:
        return en;
    default:
        return pt;
    }
}

// The grid layer's own texts (menus, prompts), which an installation may replace
// through the data module's localizer file. Without one, the fallback.
QString gridText(const QString& key, const QString& fallback);
void setGridTextSource(std::function<QString(const QString& key, const QString& fallback)> source);

// A window's texts keyed by control name (or by a string id such as "IDS_0").
class TextTable
{
public:
    struct Entry
    {
        QString key;
        QString pt, es, en;
    };
    TextTable(std::initializer_list<Entry> entries);
    QString text(const QString& key) const; // active language; empty when unknown
    // Sets the caption of every named child of root (buttons, labels, actions, the
    // window itself when its objectName is a key) in the active language.
    void apply(QWidget* root) const;

private:
    QHash<QString, std::array<QString, 3>> m_texts;
};

} // namespace kolva::ui
