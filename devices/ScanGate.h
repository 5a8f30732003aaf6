#pragma once
// A reader's code belongs to the window it was read for, as a key press belongs to the
// active window. While another modal window is up over that window (a lookup, a question,
// a preview, a message of its own field checks), codes wait here; once the window is no
// longer blocked they go on, in the order they arrived.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QKeyEvent;
class QWidget;

namespace kolva {

class ScanGate : public QObject
{
    Q_OBJECT
public:
    // release gets the held codes, oldest first, when the window is free again.
    ScanGate(QWidget* window, std::function<void(const QStringList& codes)> release);

    // Another modal window than the gate's own is on top.
    bool blocked() const;
    void hold(const QString& code);
    qsizetype held() const { return m_held.size(); }
    // Drops the held codes (the window closes).
    void clear() { m_held.clear(); }
    // On the next turn of the event loop, releases the held codes if the window is free.
    void releaseLater();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void releaseIfFree();

    QPointer<QWidget> m_window;
    std::function<void(const QStringList&)> m_release;
    QStringList m_held;
};

// A keyboard-wedge scanner types far faster than a person: digits a few milliseconds
// apart, then Enter. Such a burst typed into a field of the window other than the one
// meant for it (the keyboard was left on a read-only date, a grid, another field) is
// taken back out of that field and handed over as one code.
class WedgeBurst : public QObject
{
public:
    // applies: whether a burst into this widget is a scan now (the window's mode, the
    // field meant for codes excluded).
    WedgeBurst(QWidget* window, std::function<bool(QWidget* target)> applies,
               std::function<void(const QString& code)> onCode);
    ~WedgeBurst() override;

    // Whether an Enter in w now ends a burst: the window's own Enter handling (the next
    // field) leaves it to this filter.
    bool claimsEnter(QWidget* w) const;

    // Keys further apart than this (ms) are a person typing.
    static constexpr qint64 kGapMs = 30;
    // Fewer digits than this are not a barcode.
    static constexpr int kMinDigits = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static qint64 nowMs();
    bool burstEndsWith(QWidget* w, const QKeyEvent* k) const;
    void reset();
    void restoreTarget();

    QPointer<QWidget> m_window;
    std::function<bool(QWidget*)> m_applies;
    std::function<void(const QString&)> m_onCode;
    QPointer<QWidget> m_target;
    QString m_digits;
    qint64 m_lastKeyAt = 0;
    // The target's text as it was before the burst's first digit.
    bool m_saved = false;
    QString m_textBefore;
    int m_cursorBefore = 0;
    bool m_modifiedBefore = false;
};

} // namespace kolva
