/*
 * Keeps the active interface language and the grid-text source as process-wide state, and puts
 * per-window text tables onto widgets. TextTable::text picks one of three slots by the language
 * read at call time, so setActiveLanguage must run before apply for captions to match. apply walks
 * every named child of the root and sets its caption by widget kind.
 */
#include "lang.h"

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>

namespace kolva::ui {

static int g_language = Portuguese;

int activeLanguage()
{
    return g_language;
}

static std::function<QString(const QString&, const QString&)> g_gridTexts;

QString gridText(const QString& key, const QString& fallback)
{
    // With no source installed, the caller's fallback is the text.
    return g_gridTexts ? g_gridTexts(key, fallback) : fallback;
}

void setGridTextSource(std::function<QString(const QString&, const QString&)> source)
{
    g_gridTexts = std::move(source);
}

void setActiveLanguage(int language)
{
    // Out-of-range values such as 0 or 4 become Portuguese, so text's index (language minus one)
    // always stays within 0..2.
    g_language = (language >= Portuguese && language <= English) ? language : Portuguese;
}

TextTable::TextTable(std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries)
        m_texts.insert(e.key, {e.pt, e.es, e.en});
}

QString TextTable::text(const QString& key) const
{
    const auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd()) return {};
    const auto& t = *it;
    const int i = activeLanguage() - 1;
    // Example: Spanish gives i = 1; an entry whose Spanish text is empty returns its Portuguese
    // text.
    return t[i].isEmpty() ? t[0] : t[i];
}

void TextTable::apply(QWidget* root) const
{
    if (m_texts.contains(root->objectName())) root->setWindowTitle(text(root->objectName()));
    for (QObject* o : root->findChildren<QObject*>()) {
        const QString name = o->objectName();
        // Unnamed objects and names absent from the table keep their current caption rather than
        // getting text's empty result.
        if (name.isEmpty() || !m_texts.contains(name)) continue;
        const QString t = text(name);
        if (auto* b = qobject_cast<QAbstractButton*>(o))
            b->setText(t);
        else if (auto* a = qobject_cast<QAction*>(o))
            a->setText(t);
        else if (auto* l = qobject_cast<QLabel*>(o))
            l->setText(t);
        else if (auto* g = qobject_cast<QGroupBox*>(o))
            g->setTitle(t);
    }
}

} // namespace kolva::ui
