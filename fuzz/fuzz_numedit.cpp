// The number field under any sequence of keys: typing, deleting, moving, selecting,
// pasting, undoing and leaving. While it has the focus its text is always a plain
// number with at most the field's places; its value is always a finite number.
#include "NumEdit.h"
#include "fuzz.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>

namespace {

QApplication* app = nullptr;

struct Key
{
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
};

const Key kKeys[] = {
    {Qt::Key_0, {}, "0"},
    {Qt::Key_1, {}, "1"},
    {Qt::Key_5, {}, "5"},
    {Qt::Key_9, {}, "9"},
    {Qt::Key_Comma, {}, ","},
    {Qt::Key_Period, {}, "."},
    {Qt::Key_Minus, {}, "-"},
    {Qt::Key_Plus, {}, "+"},
    {Qt::Key_A, {}, "a"},
    {Qt::Key_Space, {}, " "},
    {Qt::Key_Backspace, {}, ""},
    {Qt::Key_Delete, {}, ""},
    {Qt::Key_Left, {}, ""},
    {Qt::Key_Right, {}, ""},
    {Qt::Key_Home, {}, ""},
    {Qt::Key_End, {}, ""},
    {Qt::Key_Left, Qt::ShiftModifier, ""},
    {Qt::Key_Right, Qt::ShiftModifier, ""},
    {Qt::Key_Home, Qt::ShiftModifier, ""},
    {Qt::Key_A, Qt::ControlModifier, "\x01"},
    {Qt::Key_Z, Qt::ControlModifier, "\x1a"},
    {Qt::Key_Y, Qt::ControlModifier, "\x19"},
    {Qt::Key_X, Qt::ControlModifier, "\x18"},
    {Qt::Key_V, Qt::ControlModifier, "\x16"},
    {Qt::Key_Return, {}, "\r"},
};
constexpr int kKeyCount = int(sizeof kKeys / sizeof kKeys[0]);

void press(QWidget* w, const Key& k)
{
    QKeyEvent down(QEvent::KeyPress, k.key, k.mods, QString::fromLatin1(k.text));
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, k.key, k.mods, QString::fromLatin1(k.text));
    QApplication::sendEvent(w, &up);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = new QApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 400) return 0;
    // The clipboard belongs to the process: an input starts with an empty one, so a
    // failing input fails again when run alone.
    QApplication::clipboard()->clear();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new kolva::TNumEdit(&window);
    auto* other = new QLineEdit(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    const int places = data[0] % 5;
    edit->setDecimals(places);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus(Qt::TabFocusReason);

    const QRegularExpression plain(places > 0 ? QStringLiteral("^-?[0-9]*(,[0-9]{0,%1})?$").arg(places)
                                              : QStringLiteral("^-?[0-9]*$"));
    // KOLVA_FUZZ_TRACE=1 prints each key and the text after it, to read a failing input.
    static const bool trace = qEnvironmentVariableIsSet("KOLVA_FUZZ_TRACE");
    for (size_t i = 1; i < size; ++i) {
        const uint8_t b = data[i];
        if (b >= 0xF0) {
            // Something else on the clipboard: the next bytes, up to a NUL.
            size_t end = i + 1;
            while (end < size && data[end] != 0)
                ++end;
            QApplication::clipboard()->setText(QString::fromUtf8(reinterpret_cast<const char*>(data + i + 1),
                                                                 static_cast<qsizetype>(end - i - 1)));
            i = end;
            continue;
        }
        if (b >= 0xE0) {
            // Leave the field and come back.
            (b & 1 ? other : edit)->setFocus(Qt::TabFocusReason);
            continue;
        }
        press(edit, kKeys[b % kKeyCount]);
        if (trace)
            std::fprintf(stderr, "key %d -> \"%s\" (%s) sel %d at %d/%d clipboard %s\n", b % kKeyCount,
                         qPrintable(edit->text()), edit->text().toUtf8().toHex(' ').constData(),
                         int(edit->hasSelectedText()), edit->cursorPosition(), edit->selectionStart(),
                         QApplication::clipboard()->text().toUtf8().toHex(' ').constData());
        fuzz::check(std::isfinite(edit->value()), "the value is a finite number", edit->text());
        if (edit->hasFocus())
            fuzz::check(plain.match(edit->text()).hasMatch(), "while editing the text is a plain number",
                        edit->text());
    }
    return 0;
}
