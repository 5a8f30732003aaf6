// The numeric edit box driven by keys, clicks and focus changes in a real window:
// what it shows while edited and while not, the value it reads, and the range check
// that keeps the focus.
#include "NumEdit.h"
#include "lang.h"
#include "ui.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace kolva;

namespace {
// Negative sentinels for placeCaret. AllSelected keeps the selection that entering leaves, and
// AtEnd presses End. Any value of 0 or more is a character position counted from Home.
enum Caret { AllSelected = -1, AtEnd = -2 };

// Counts the focus events a widget receives.
struct FocusEvents : QObject
{
    // Counted separately. eventFilter returns false, so every event still reaches the watched
    // widget.
    int in = 0, out = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::FocusIn) ++in;
        if (e->type() == QEvent::FocusOut) ++out;
        return false;
    }
};
} // namespace

// Each test function gets a fresh window from init: the box, then a plain QLineEdit, with the
// focus on the plain one. cleanup deletes the window, which deletes both children, so no state
// carries over. Portuguese is set so that numbers show a comma for decimals and a dot for
// thousands.
class TstNumEdit : public QObject
{
    Q_OBJECT
    QWidget* m_window = nullptr;
    TNumEdit* m_edit = nullptr;
    QLineEdit* m_other = nullptr;

    // Focus into the box the way Tab does; all text is then selected.
    void enter()
    {
        // Tab from the other field wraps round to the box, the only other focusable child, so the
        // box is entered the way a user tabs into it.
        m_other->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(m_other, Qt::Key_Tab);
        QVERIFY(m_edit->hasFocus());
    }
    void placeCaret(int caret)
    {
        if (caret == AllSelected) return;
        if (caret == AtEnd) return QTest::keyClick(m_edit, Qt::Key_End);
        // A position is reached by Home and then that many Right presses. For example, 3 in "1,25"
        // puts the caret between the 2 and the 5.
        QTest::keyClick(m_edit, Qt::Key_Home);
        for (int i = 0; i < caret; ++i)
            QTest::keyClick(m_edit, Qt::Key_Right);
    }
    // Tab moves to m_other and so runs the box's leave handling, including the range check.
    void leaveByTab() { QTest::keyClick(m_edit, Qt::Key_Tab); }

private slots:
    void init()
    {
        ui::setActiveLanguage(ui::Portuguese);
        m_window = new QWidget;
        auto* layout = new QVBoxLayout(m_window);
        m_edit = new TNumEdit(m_window);
        m_edit->setObjectName(QStringLiteral("edtValor"));
        m_other = new QLineEdit(m_window);
        m_other->setObjectName(QStringLiteral("edtOutro"));
        layout->addWidget(m_edit);
        layout->addWidget(m_other);
        m_window->show();
        m_window->activateWindow();
        // Key and focus events only behave as for a user in the active window, so the test waits
        // for activation before going on.
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_other->setFocus();
    }
    void cleanup()
    {
        delete m_window;
        m_window = nullptr;
    }

    void startsAtZeroRightAligned()
    {
        // By default the box has two places and shows zero as "0,00", right-aligned.
        QCOMPARE(m_edit->text(), QStringLiteral("0,00"));
        QCOMPARE(m_edit->value(), 0.0);
        QVERIFY(m_edit->alignment() & Qt::AlignRight);
    }

    void typing_data()
    {
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("caretAfter");
        QTest::addColumn<double>("value");

        // Columns: places, starting value, caret, keys typed one by one, then the text, caret and
        // value expected. Inside full places a digit is inserted and the text is cut back to the
        // places. "1,25" with the caret after the 2 becomes "1,275", then "1,27".
        QTest::newRow("full stop enters the separator") << 2 << 0.0 << int(AllSelected) << "1.5"
                                                        << "1,5" << 3 << 1.5;
        QTest::newRow("comma enters the separator") << 2 << 0.0 << int(AllSelected) << "1,5"
                                                    << "1,5" << 3 << 1.5;
        QTest::newRow("letters and symbols are dropped") << 2 << 0.0 << int(AllSelected) << "1a2 +x3"
                                                         << "123" << 3 << 123.0;
        QTest::newRow("minus gives a negative") << 2 << 12.0 << int(AtEnd) << "-"
                                                << "-12,00" << 6 << -12.0;
        QTest::newRow("minus twice gives it back") << 2 << 12.0 << int(AtEnd) << "--"
                                                   << "12,00" << 5 << 12.0;
        QTest::newRow("minus keeps the caret by its digit") << 2 << 12.0 << 2 << "-"
                                                            << "-12,00" << 3 << -12.0;
        QTest::newRow("minus on zero changes nothing") << 2 << 0.0 << int(AtEnd) << "-"
                                                       << "0,00" << 4 << 0.0;
        QTest::newRow("minus over the whole text starts a negative") << 2 << 12.0 << int(AllSelected) << "-5"
                                                                     << "-5" << 2 << -5.0;
        QTest::newRow("third decimal at the end is refused") << 2 << 1.25 << int(AtEnd) << "3"
                                                             << "1,25" << 4 << 1.25;
        QTest::newRow("digit inside full places takes a place") << 2 << 1.25 << 3 << "7"
                                                                << "1,27" << 4 << 1.27;
        QTest::newRow("digit before the separator is free") << 2 << 1.25 << 1 << "9"
                                                            << "19,25" << 2 << 19.25;
        // In "12,34" with the caret after the 1, the comma moves the caret past the existing
        // separator to position 3. Then 9 gives "12,934", which is cut to "12,93".
        QTest::newRow("second separator jumps past the first") << 2 << 12.34 << 1 << ",9"
                                                               << "12,93" << 4 << 12.93;
        // At position 0 of "-5,00" the digits and the comma are refused. A minus typed there
        // removes the sign instead, so "-3" gives "5,00" and then "35,00".
        QTest::newRow("nothing goes in front of the minus") << 2 << -5.0 << 0 << "3,7"
                                                            << "-5,00" << 0 << -5.0;
        QTest::newRow("minus in front of the minus removes it") << 2 << -5.0 << 0 << "-3"
                                                                << "35,00" << 1 << 35.0;
        QTest::newRow("no separator without decimals") << 0 << 12.0 << int(AtEnd) << ",5"
                                                       << "125" << 3 << 125.0;
        // With no places the box holds at most fifteen digits. With two places the same fifteen
        // are 13 integer digits plus 2 places, so the 6 is refused.
        QTest::newRow("a code of twenty digits keeps fifteen")
            << 0 << 0.0 << int(AllSelected) << "12345678901234567890"
            << "123456789012345" << 15 << 123456789012345.0;
        QTest::newRow("fifteen digits with the places") << 2 << 0.0 << int(AllSelected) << "1234567890123,456"
                                                        << "1234567890123,45" << 16 << 1234567890123.45;
    }
    void typing()
    {
        QFETCH(int, decimals);
        QFETCH(double, start);
        QFETCH(int, caret);
        QFETCH(QString, keys);
        QFETCH(QString, shown);
        QFETCH(int, caretAfter);
        QFETCH(double, value);

        m_edit->setDecimals(decimals);
        m_edit->setValue(start);
        enter();
        placeCaret(caret);
        for (const QChar c : keys)
            QTest::keyClick(m_edit, c.toLatin1());
        QCOMPARE(m_edit->text(), shown);
        QCOMPARE(m_edit->cursorPosition(), caretAfter);
        QCOMPARE(m_edit->value(), value);
        // Typing never moves the focus out of the box.
        QVERIFY(m_edit->hasFocus());
    }

    void nothingGoesInFrontOfALoneMinus()
    {
        // A negative number begun but without digits yet: a digit typed before the sign
        // would leave "5-".
        enter();
        QTest::keyClick(m_edit, '-');
        QCOMPARE(m_edit->text(), QStringLiteral("-"));
        QTest::keyClick(m_edit, Qt::Key_Home);
        QTest::keyClick(m_edit, '5');
        // A 5 typed at Home is refused and "-" stays. At End the same digit goes in and gives -5.
        QCOMPARE(m_edit->text(), QStringLiteral("-"));
        QTest::keyClick(m_edit, Qt::Key_End);
        QTest::keyClick(m_edit, '5');
        QCOMPARE(m_edit->text(), QStringLiteral("-5"));
        QCOMPARE(m_edit->value(), -5.0);
    }

    void redoLeavesNoSelectionThatStartsNowhere()
    {
        // Redo over the field's own edits left QLineEdit with a selection starting at -1
        // and the caret past the end: a paste then went in unchecked and the next digit
        // came after a blank (",00 0").
        m_edit->setDecimals(3);
        enter();
        const auto ctrl = [this](Qt::Key k) { QTest::keyClick(m_edit, k, Qt::ControlModifier); };
        QTest::keyClick(m_edit, Qt::Key_Home, Qt::ShiftModifier);
        ctrl(Qt::Key_Z);
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QTest::keyClick(m_edit, '5');
        QTest::keyClick(m_edit, Qt::Key_Delete);
        QTest::keyClick(m_edit, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(m_edit, ',');
        QTest::keyClick(m_edit, '.');
        ctrl(Qt::Key_X);
        ctrl(Qt::Key_Z);
        ctrl(Qt::Key_A);
        QTest::keyClick(m_edit, Qt::Key_Left, Qt::ShiftModifier);
        ctrl(Qt::Key_Y);
        // After the redo, any selection starts inside the text and the caret lies within it.
        QVERIFY(!m_edit->hasSelectedText() || m_edit->selectionStart() >= 0);
        QVERIFY(m_edit->cursorPosition() <= m_edit->text().size());
        QApplication::clipboard()->setText(QStringLiteral("Bho%\x01"));
        ctrl(Qt::Key_V);
        QTest::keyClick(m_edit, '0');
        static const QRegularExpression plain(QStringLiteral("^-?[0-9]*(,[0-9]{0,3})?$"));
        // Whatever the clipboard held, the text is still a plain number: an optional minus,
        // digits, and at most three places after one comma.
        QVERIFY2(plain.match(m_edit->text()).hasMatch(), qPrintable(m_edit->text()));
    }

    void separatorCutsTheTextPastThePlaces()
    {
        // "12345" with the caret after the 1: the separator leaves two places behind it.
        enter();
        QTest::keyClicks(m_edit, QStringLiteral("12345"));
        placeCaret(1);
        QTest::keyClick(m_edit, ',');
        // The comma makes "1,2345", which is cut to two places as "1,23", with the caret just
        // after the separator.
        QCOMPARE(m_edit->text(), QStringLiteral("1,23"));
        QCOMPARE(m_edit->cursorPosition(), 2);
        QCOMPARE(m_edit->value(), 1.23);
    }

    void backspace_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("caretAfter");

        // Examples on "1,25": with the caret at 3, only the 2 goes, giving "1,5". At the end the 5
        // goes, giving "1,2". With the caret at 2 the separator itself goes and the digits join as
        // "125". In "12,50" with the caret at 2, the 2 goes and leaves "1,50".
        QTest::newRow("inside full places only the digit left of the caret") << 1.25 << 3 << "1,5" << 2;
        QTest::newRow("at the end of full places") << 1.25 << int(AtEnd) << "1,2" << 3;
        QTest::newRow("the separator itself") << 1.25 << 2 << "125" << 1;
        QTest::newRow("in the integer part") << 12.5 << 2 << "1,50" << 1;
    }
    void backspace()
    {
        QFETCH(double, start);
        QFETCH(int, caret);
        QFETCH(QString, shown);
        QFETCH(int, caretAfter);

        m_edit->setValue(start);
        enter();
        placeCaret(caret);
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QCOMPARE(m_edit->text(), shown);
        QCOMPARE(m_edit->cursorPosition(), caretAfter);
    }

    void shownWithSeparatorsOnlyWhenNotFocused_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<bool>("separator");
        QTest::addColumn<QString>("unfocused");
        QTest::addColumn<QString>("focused");

        // Unfocused, the text is rounded to the places and grouped by dots when the separator is
        // on, for example 1234567.891 as "1.234.567,89". Focused, the same number shows without
        // grouping and all selected. With no places, 1234.6 rounds to "1235".
        QTest::newRow("thousands") << 1234.56 << 2 << true << "1.234,56"
                                   << "1234,56";
        QTest::newRow("millions, rounded to the places") << 1234567.891 << 2 << true << "1.234.567,89"
                                                         << "1234567,89";
        QTest::newRow("negative") << -1234.5 << 2 << true << "-1.234,50"
                                  << "-1234,50";
        QTest::newRow("no separator wanted") << 1234.56 << 2 << false << "1234,56"
                                             << "1234,56";
        QTest::newRow("no decimals") << 1234.6 << 0 << true << "1.235"
                                     << "1235";
        QTest::newRow("three decimals") << 0.5 << 3 << true << "0,500"
                                        << "0,500";
        QTest::newRow("small") << 999.0 << 2 << true << "999,00"
                               << "999,00";
    }
    void shownWithSeparatorsOnlyWhenNotFocused()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(bool, separator);
        QFETCH(QString, unfocused);
        QFETCH(QString, focused);

        m_edit->setDecimals(decimals);
        m_edit->setShowSeparator(separator);
        m_edit->setValue(value);
        QCOMPARE(m_edit->text(), unfocused);

        enter();
        QCOMPARE(m_edit->text(), focused);
        QCOMPARE(m_edit->selectedText(), focused);

        leaveByTab();
        QVERIFY(m_other->hasFocus());
        QCOMPARE(m_edit->text(), unfocused);
        // What is shown reads back as the number.
        QCOMPARE(m_edit->value(), QString::number(value, 'f', decimals).toDouble());
    }

    void typedNumberIsShownFormattedAfterLeaving()
    {
        QSignalSpy changed(m_edit, &TNumEdit::valueChanged);
        QSignalSpy exited(m_edit, &QLineEdit::editingFinished);
        enter();
        QTest::keyClicks(m_edit, QStringLiteral("1234.5"));
        // A full stop types the comma separator. Leaving formats the text to "1.234,50", with
        // places and grouping.
        QCOMPARE(m_edit->text(), QStringLiteral("1234,5"));
        leaveByTab();

        QVERIFY(m_other->hasFocus());
        QCOMPARE(m_edit->text(), QStringLiteral("1.234,50"));
        QCOMPARE(m_edit->value(), 1234.5);
        // Tab ends the edit once, and valueChanged last carried 1234.5.
        QCOMPARE(exited.count(), 1);
        QVERIFY(!changed.isEmpty());
        QCOMPARE(changed.last().at(0).toDouble(), 1234.5);
        // Leaving only changes the look: no further change of value.
        const auto count = changed.count();
        // Entering again only drops the grouping. No further valueChanged fires, since the value
        // itself is unchanged.
        enter();
        QCOMPARE(m_edit->text(), QStringLiteral("1234,50"));
        QCOMPARE(changed.count(), count);
    }

    void valueSetWhileFocusedIsSelected()
    {
        QSignalSpy changed(m_edit, &TNumEdit::valueChanged);
        enter();
        QTest::keyClick(m_edit, Qt::Key_End);
        // While focused, setValue rounds 3.14159 to "3,14", selects all of it, and emits
        // valueChanged once.
        m_edit->setValue(3.14159);
        QCOMPARE(m_edit->text(), QStringLiteral("3,14"));
        QCOMPARE(m_edit->selectedText(), QStringLiteral("3,14"));
        QCOMPARE(m_edit->value(), 3.14);
        QCOMPARE(changed.count(), 1);
        // Changing the places re-renders the text as "3,1400" and keeps it all selected. The typed
        // 8 therefore replaces everything and the value becomes 8.
        m_edit->setDecimals(4);
        QCOMPARE(m_edit->text(), QStringLiteral("3,1400"));
        QTest::keyClicks(m_edit, QStringLiteral("8"));
        QCOMPARE(m_edit->value(), 8.0);
    }

    void textSetFromOutsideGetsTheSameLook()
    {
        // Text set from outside is read as a number and shown as setValue would show it unfocused,
        // with places and grouping.
        m_edit->setText(QStringLiteral("98765,4"));
        QCOMPARE(m_edit->text(), QStringLiteral("98.765,40"));
        QCOMPARE(m_edit->value(), 98765.4);
    }

    void clickIntoTheBoxSelectsEverything()
    {
        m_edit->setValue(1234.56);
        // The first click into the box selects everything, as Tab does, so the 7 replaces the
        // whole text.
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, QPoint(5, m_edit->height() / 2));
        QVERIFY(m_edit->hasFocus());
        QCOMPARE(m_edit->selectedText(), QStringLiteral("1234,56"));
        QTest::keyClicks(m_edit, QStringLiteral("7"));
        QCOMPARE(m_edit->text(), QStringLiteral("7"));
        // Once inside, a click places the caret as usual.
        QTest::mouseClick(m_edit, Qt::LeftButton, {}, QPoint(m_edit->width() - 2, m_edit->height() / 2));
        QVERIFY(!m_edit->hasSelectedText());
    }

    void lengthLimitBindsTypingNotValues()
    {
        // maxLength binds only what is typed or pasted. setValue(123456) still shows in full, both
        // "123.456,00" and focused "123456,00". Typing over the selection stops at four
        // characters.
        m_edit->setMaxLength(4);
        m_edit->setValue(123456);
        QCOMPARE(m_edit->text(), QStringLiteral("123.456,00"));
        enter();
        QCOMPARE(m_edit->text(), QStringLiteral("123456,00"));
        QTest::keyClicks(m_edit, QStringLiteral("123456"));
        QCOMPARE(m_edit->text(), QStringLiteral("1234"));

        // Pasting, by key or from the menu, fills only the room left.
        QApplication::clipboard()->setText(QStringLiteral("98765"));
        QTest::keyClick(m_edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        // Ctrl+V over the whole selection keeps only the first four clipboard characters.
        QCOMPARE(m_edit->text(), QStringLiteral("9876"));

        // Two backspaces leave "98", so the menu paste has room for two characters and gives
        // "9898".
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        // A keyboard-reason context menu event opens the box's menu as the active popup. Its Paste
        // action is found by text, so it runs the same paste path as the key.
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(2, 2),
                                  m_edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(m_edit, &menuKey);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QAction* paste = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().contains(QStringLiteral("Paste"))) paste = a;
        QVERIFY(paste);
        paste->trigger();
        menu->close();
        QCOMPARE(m_edit->text(), QStringLiteral("9898"));
        QCOMPARE(m_edit->value(), 9898.0);
    }

    // A paste goes in only when the field still holds a plain number afterwards; a
    // number copied as shown comes in without its group separators.
    void pasteKeepsAPlainNumber_data()
    {
        QTest::addColumn<QString>("before"); // typed after entering (all selected)
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("after");

        // "before" is typed over the selection left by entering, so an empty before keeps "0,00".
        // In the last row the twenty-digit paste is refused and "0,00" stays.
        QTest::newRow("over everything") << "" << int(AllSelected) << "12,5"
                                         << "12,5";
        QTest::newRow("as shown") << "" << int(AllSelected) << "1.234,56"
                                  << "1234,56";
        QTest::newRow("point as the decimal") << "" << int(AllSelected) << "7.25"
                                              << "7,25";
        QTest::newRow("spaces and line break") << "" << int(AllSelected) << " 42\r\n"
                                               << "42";
        // "19" with the caret after the 1, pasted with "55", gives "1559".
        QTest::newRow("digits in the middle") << "19" << 1 << "55"
                                              << "1559";
        QTest::newRow("text refused") << "19" << int(AtEnd) << "abc"
                                      << "19";
        QTest::newRow("sign in the middle refused") << "159," << int(AtEnd) << "-24,5"
                                                    << "159,";
        QTest::newRow("second decimal point refused") << "1,5" << int(AtEnd) << "2,5"
                                                      << "1,5";
        QTest::newRow("too many places refused") << "1," << int(AtEnd) << "123"
                                                 << "1,";
        QTest::newRow("quote and semicolon refused") << "3" << int(AtEnd) << "';--"
                                                     << "3";
        QTest::newRow("more digits than it holds refused") << "" << int(AllSelected) << "12345678901234567890"
                                                           << "0,00";
    }
    void pasteKeepsAPlainNumber()
    {
        QFETCH(QString, before);
        QFETCH(int, caret);
        QFETCH(QString, clipboard);
        QFETCH(QString, after);
        m_edit->setDecimals(2);
        enter();
        QTest::keyClicks(m_edit, before);
        placeCaret(caret);
        QApplication::clipboard()->setText(clipboard);
        QTest::keyClick(m_edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(m_edit->text(), after);
    }

    void rangeIsCheckedOnLeaving_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message"); // empty: the field is left

        // A minimum and maximum both 0 mean no range. The bounds are inclusive. "5-" and "12-"
        // become -5 and -12, because a trailing minus negates.
        QTest::newRow("no range") << 0.0 << 0.0 << "999999"
                                  << "tab"
                                  << "";
        QTest::newRow("above by tab") << 1.0 << 100.0 << "150"
                                      << "tab"
                                      << "O valor deve estar entre 1,00 e 100,00.";
        QTest::newRow("above by click") << 1.0 << 100.0 << "150"
                                        << "click"
                                        << "entre 1,00 e 100,00";
        QTest::newRow("above by program") << 1.0 << 100.0 << "150"
                                          << "program"
                                          << "entre 1,00 e 100,00";
        QTest::newRow("below") << 1.0 << 100.0 << "0,5"
                               << "tab"
                               << "entre 1,00 e 100,00";
        QTest::newRow("on the upper bound") << 1.0 << 100.0 << "100"
                                            << "tab"
                                            << "";
        QTest::newRow("on the lower bound") << 1.0 << 100.0 << "1"
                                            << "tab"
                                            << "";
        QTest::newRow("negative inside") << -10.0 << 10.0 << "5-"
                                         << "click"
                                         << "";
        QTest::newRow("negative below") << -10.0 << 10.0 << "12-"
                                        << "tab"
                                        << "entre -10,00 e 10,00";
        // The numbers in the message use the same places and grouping as the box, so 5000 appears
        // as "5.000,00".
        QTest::newRow("thousands in the message") << 0.0 << 5000.0 << "5000,01"
                                                  << "tab"
                                                  << "entre 0,00 e 5.000,00";
    }
    void rangeIsCheckedOnLeaving()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(QString, keys);
        QFETCH(QString, how);
        QFETCH(QString, message);

        m_edit->setMinValue(min);
        m_edit->setMaxValue(max);
        QSignalSpy exited(m_edit, &QLineEdit::editingFinished);
        enter();
        QTest::keyClicks(m_edit, keys);
        const QString typed = m_edit->text();
        // The filter goes on only after typing, so it counts just the focus events caused by the
        // attempt to leave.
        FocusEvents other;
        m_other->installEventFilter(&other);

        ui::Script script;
        // The script answers, with Ok, only the warning carrying the expected text. Rows without a
        // message script no answer, and script.verify() must come back empty in every case.
        if (!message.isEmpty()) script.answer(message, QMessageBox::Ok);
        // All three ways of leaving run the range check: Tab, a mouse click on the other field,
        // and a focus change made in code.
        if (how == "tab")
            leaveByTab();
        else if (how == "click")
            QTest::mouseClick(m_other, Qt::LeftButton);
        else
            m_other->setFocus(Qt::OtherFocusReason);
        QVERIFY2(script.verify().isEmpty(), qPrintable(script.verify().join('\n')));

        // In range, the focus moves on and editingFinished fires exactly once.
        if (message.isEmpty()) {
            QVERIFY(m_other->hasFocus());
            QCOMPARE(exited.count(), 1);
            return;
        }
        QCOMPARE(script.messages.size(), 1);
        // The out-of-range message uses the caption of a warning box.
        QCOMPARE(script.messages.first().caption, ui::dlgCaption(ui::DlgType::Warning));
        // The focus never left: the box still shows what was typed, all selected, its
        // exit did not run, and the other field was neither entered nor left.
        QVERIFY(m_edit->hasFocus());
        QCOMPARE(QApplication::focusWidget(), m_edit);
        QCOMPARE(m_edit->text(), typed);
        QCOMPARE(m_edit->selectedText(), typed);
        // A message box that really comes up takes the keyboard from the window, and
        // QLineEdit calls that the end of the edit; answered in place, nothing leaves it.
        const int byTheBox = script.loop() == ui::Script::Loop::Real ? 1 : 0;
        QCOMPARE(exited.count(), byTheBox);
        QCOMPARE(other.in, 0);
        QCOMPARE(other.out, 0);

        // Corrected, it lets go.
        QTest::keyClicks(m_edit, QStringLiteral("10"));
        leaveByTab();
        QVERIFY(m_other->hasFocus());
        QCOMPARE(m_edit->text(), QStringLiteral("10,00"));
        QCOMPARE(exited.count(), byTheBox + 1);
    }

    void ownOutOfRangeHandlerReplacesTheWarning()
    {
        int calls = 0;
        m_edit->setMinValue(1);
        m_edit->setMaxValue(10);
        // An onOutOfRange handler replaces the message box. It is called once with the box still
        // holding 50, and ending it with abortSilently keeps the focus without any message.
        m_edit->onOutOfRange = [&calls](TNumEdit* sender) {
            ++calls;
            QCOMPARE(sender->value(), 50.0);
            abortSilently(); // a handler that ends with the silent abort
        };
        ui::Script script; // no message expected
        enter();
        QTest::keyClicks(m_edit, QStringLiteral("50"));
        leaveByTab();
        QCOMPARE(calls, 1);
        QVERIFY(m_edit->hasFocus());
        QVERIFY(script.verify().isEmpty());
        QVERIFY(script.messages.isEmpty());
    }

    void closingTheWindowIsNotLeavingTheField()
    {
        m_edit->setMinValue(1);
        m_edit->setMaxValue(10);
        ui::Script script; // no message expected
        enter();
        QTest::keyClicks(m_edit, QStringLiteral("50"));
        // Hiding the window is not leaving the field. No range warning comes up, even though 50 is
        // above the maximum, and the text shows "50,00", formatted to the places.
        m_window->hide();
        QVERIFY(script.messages.isEmpty());
        QCOMPARE(m_edit->text(), QStringLiteral("50,00"));
    }
};

QTEST_MAIN(TstNumEdit)
#include "tst_numedit.moc"
