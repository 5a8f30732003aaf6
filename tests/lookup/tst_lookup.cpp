// The lookup dialogs driven through their controls against the demo database.
#include "C_PesquisaGlobal.h"
#include "C_PesquisaGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "C_PesquisaGlobal5Report.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "testdb.h"
#include "ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

using namespace kolva;
using namespace kolva::ui;
using namespace Qt::StringLiterals;

namespace {

// Base statement of most tests. Code comes first and description second, so ResultField 1 returns
// the code and DefaultField 2 starts the search on the description.
const QString kProdutos =
    QStringLiteral("SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\" FROM kolva_ven.produto");
// The condition line the dialogs are expected to write for a word search on the description. Both
// sides are lower-cased and unaccented, the typed text is bound as :valor_pesquisa, and backslash
// is declared as the LIKE escape.
const QString kCondicaoDescricao = QStringLiteral(
    "WHERE kolva.f_unaccent(lower(CAST(\"Descrição\" AS text))) LIKE kolva.f_unaccent(lower(:valor_pesquisa))"
    " ESCAPE '\\'");
const QString kAlmoxarifados =
    u"select codigo_almoxarifado \"Código\", a.nome \"Nome\" from kolva_mat.v_almoxarifado a order by 1"_s;

// Looks a control up by object name. A missing control ends the whole run through qFatal, since
// every later step would dereference it.
template <class T> T* child(QObject* d, const char* name)
{
    T* w = d->findChild<T*>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
}

// What the grid shows in one column, top to bottom.
QStringList shown(QTableView* grid, int column)
{
    // The row count is read from the model on each call, so the list reflects the last search.
    // data() with no role gives the display text.
    QStringList out;
    for (int r = 0; r < grid->model()->rowCount(); ++r)
        out << grid->model()->index(r, column).data().toString();
    return out;
}

// Takes the list by value, so the caller's order is untouched. It is used where the row order is
// not what is tested.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// Clicks 4 pixels inside the section's left edge at half the header height, so the click lands on
// that title even when the grid is scrolled.
void clickTitle(QTableView* grid, int column)
{
    QHeaderView* h = grid->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(column) + 4, h->height() / 2));
}

// Column, operator, case option and text, as a user sets them.
void setSearch(TF_PesquisaLista* d, const QString& column, const QString& op, const QString& text,
               const char* caseOption = "RadioMaiuscula")
{
    // Setting each text and reading it back catches a column or operator name the combo box did
    // not take.
    d->ComboBox1->setCurrentText(column);
    QCOMPARE(d->ComboBox1->currentText(), column);
    d->ComboBox2->setCurrentText(op);
    QCOMPARE(d->ComboBox2->currentText(), op);
    // click() emits clicked just as a user's click would, which setChecked would not.
    child<QRadioButton>(d, caseOption)->click();
    // setText starts no search; callers click the search button or press a key afterwards.
    d->Word_Search->setText(text);
}

} // namespace

// Every slot shares one demo database and one connection opened in initTestCase, so rows added
// there are seen by every later test.
class TstLookup : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Declared after m_db and reset first in cleanupTestCase, so the connection closes before the
    // database object that opened it.
    std::unique_ptr<data::Connection> m_c;

private slots:
    // Inserts five rows, making 14 products in all (the count hostileTexts checks). Deactivating
    // 1007 and 3001 leaves 12 active rows, the count activeFilter starts from.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c = m_db->openConnection();
        // Names made of LIKE wildcards, quotes and backslashes, and a decoy each would
        // match if they were read as wildcards.
        m_c->execDirect(QStringLiteral(
            "insert into kolva_ven.produto (sequencial_produto, codigo_produto, descricao) values"
            " (101, 9101, '50% O''Brien_x'), (102, 9102, '50 XX O''BRIENZX'),"
            " (103, 9103, '%DESCONTO ESPECIAL'), (104, 9104, 'C:\\TEMP\\X'), (105, 9105, 'C:ZTEMPZY');"
            "update kolva_ven.produto set ativo = 0 where codigo_produto in (1007, 3001)"));
    }
    void cleanupTestCase()
    {
        m_c.reset();
        m_db.reset();
    }

    // The statement's lines, a search replacing the condition, title clicks keeping
    // one ORDER BY marker and one order line.
    void sqlLayoutAndOrdering_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("TF_PesquisaGlobal2") << 2;
        QTest::newRow("TF_PesquisaGlobal5") << 5;
    }
    // Dialog 2 opens with an empty ORDER BY marker. Dialog 5 takes its order line from the last
    // Open argument, so "  Descrição " becomes ORDER BY "Descrição".
    void sqlLayoutAndOrdering()
    {
        QFETCH(int, dialog);
        std::unique_ptr<TF_PesquisaLista> d;
        if (dialog == 2)
            d = std::make_unique<TF_PesquisaGlobal2>(m_c.get());
        else
            d = std::make_unique<TF_PesquisaGlobal5>(m_c.get());
        auto* grid = child<QTableView>(d.get(), "DBGrid1");
        // The two dialogs name their search button differently; a click on either must produce the
        // same statement.
        QToolButton* search = child<QToolButton>(d.get(), dialog == 2 ? "B_Pesquisa" : "B_Localiza");
        const QStringList head{QStringLiteral("SELECT * FROM ("), kProdutos, QStringLiteral(") pesquisa"),
                               QStringLiteral("/* Clausula WHERE */")};
        Script s;
        s.modal(d->objectName(), [&](QDialog*) {
            const QStringList opened =
                dialog == 5 ? head + QStringList{"/* Clausula ORDER BY */", "ORDER BY \"Descrição\""}
                            : head + QStringList{"/* Clausula ORDER BY */"};
            // QCOMPARE leaves with a bare return on failure, which cannot compile inside this
            // int-returning handler. Each check is therefore wrapped in an immediately called void
            // lambda, and a failure only leaves that lambda.
            [&] { QCOMPARE(d->Query->sql(), opened); }();
            setSearch(d.get(), "Descrição", "Contendo", "bovin");
            search->click();
            QStringList expected = head + QStringList{kCondicaoDescricao, "/* Clausula ORDER BY */"};
            if (dialog == 5) expected << "ORDER BY \"Descrição\"";
            [&] { QCOMPARE(d->Query->sql(), expected); }();
            [&] { QCOMPARE(grid->model()->rowCount(), 5); }();

            // Clicking Código, Código, Descrição and Código again must leave one ORDER BY line,
            // naming the last title clicked and carrying no direction. The codes then come out
            // ascending, 1001 to 1007.
            clickTitle(grid, 0);
            clickTitle(grid, 0);
            clickTitle(grid, 1);
            clickTitle(grid, 0);
            expected =
                head + QStringList{kCondicaoDescricao, "/* Clausula ORDER BY */", "ORDER BY \"Código\""};
            [&] { QCOMPARE(d->Query->sql(), expected); }();
            [&] { QCOMPARE(shown(grid, 0), (QStringList{"1001", "1002", "1005", "1006", "1007"})); }();

            // A new search replaces the condition and keeps the order.
            setSearch(d.get(), "Descrição", "Contendo", "bovina");
            // The order from the clicks survives, so the statement text is identical and only the
            // bound text differs. "bovina" narrows the five rows to two.
            search->click();
            [&] { QCOMPARE(d->Query->sql(), expected); }();
            [&] { QCOMPARE(shown(grid, 0), (QStringList{"1001", "1002"})); }();
            // Row 1 of the two results is 1002. With ResultField 1, the code column, this is what
            // Open must return.
            grid->setCurrentIndex(grid->model()->index(1, 1));
            return int(QDialog::Accepted);
        });
        QVariant result;
        // Open is called on the concrete type. qobject_cast picks out dialog 2, so the other case
        // must be dialog 5.
        if (auto* d2 = qobject_cast<TF_PesquisaGlobal2*>(d.get()))
            result = d2->Open(kProdutos, 1, 2, 1, pgWordSearch);
        else
            result = static_cast<TF_PesquisaGlobal5*>(d.get())->Open(kProdutos, 1, 2, 1, pgWordSearch,
                                                                     "  Descrição ");
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(result.toLongLong(), 1002);
        // After Open returns, the dialog's query must already be closed.
        QVERIFY(!d->Query->isOpen());
    }

    // The same DefaultOperator number names different operators in the two dialogs.
    void operatorLists_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QStringList>("operators");
        QTest::addColumn<QString>("third");
        // Both operator lists end in the same six comparisons; only the order of the three word
        // operators differs.
        const QStringList cmp{"=", "<", "<=", ">", ">=", "<>"};
        QTest::newRow("TF_PesquisaGlobal2")
            << 2 << QStringList{"Contendo", "Iniciado", "Finalizado"} + cmp << "Finalizado";
        QTest::newRow("TF_PesquisaGlobal5")
            << 5 << QStringList{"Iniciado", "Finalizado", "Contendo"} + cmp << "Contendo";
    }
    // Open's fourth argument, 3, is a 1-based position in the operator list: the third item is
    // Finalizado in dialog 2 and Contendo in dialog 5. The third argument, 2, picks the second
    // column, Descrição.
    void operatorLists()
    {
        QFETCH(int, dialog);
        QFETCH(QStringList, operators);
        QFETCH(QString, third);
        std::unique_ptr<TF_PesquisaLista> d;
        if (dialog == 2)
            d = std::make_unique<TF_PesquisaGlobal2>(m_c.get());
        else
            d = std::make_unique<TF_PesquisaGlobal5>(m_c.get());
        Script s;
        s.modal(d->objectName(), [&](QDialog* w) {
            QStringList items;
            for (int i = 0; i < d->ComboBox2->count(); ++i)
                items << d->ComboBox2->itemText(i);
            [&] { QCOMPARE(items, operators); }();
            [&] { QCOMPARE(d->ComboBox2->currentText(), third); }();
            [&] { QCOMPARE(d->ComboBox1->currentText(), QString("Descrição")); }();
            // The expected title keeps its trailing blank.
            [&] { QCOMPARE(w->windowTitle(), QString("Pesquisa ")); }();
            return int(QDialog::Rejected);
        });
        if (auto* d2 = qobject_cast<TF_PesquisaGlobal2*>(d.get()))
            d2->Open(kProdutos, 1, 2, 3, pgWordSearch);
        else
            static_cast<TF_PesquisaGlobal5*>(d.get())->Open(kProdutos, 1, 2, 3, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
    }

    // One match confirms itself; more leave the dialog open on the first row.
    void singleMatch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QVariant>("result");
        // "picanha" with Iniciado finds one product and closes the dialog, returning its code.
        // "c:" finds 9104 and 9105, and "c" finds four products, all left open.
        QTest::newRow("one") << "picanha" << true << 1 << QVariant(1001);
        QTest::newRow("two") << "c:" << false << 2 << QVariant();
        QTest::newRow("several") << "c" << false << 4 << QVariant();
        QTest::newRow("none") << "zzz" << false << 0 << QVariant();
    }
    void singleMatch()
    {
        QFETCH(QString, text);
        QFETCH(bool, closes);
        QFETCH(int, rows);
        QFETCH(QVariant, result);
        TF_PesquisaGlobal5 d(m_c.get());
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            setSearch(&d, "Descrição", "Iniciado", text);
            d.B_Localiza->click();
            [&] { QCOMPARE(d.isVisible(), !closes); }();
            [&] { QCOMPARE(d.DBGrid1->model()->rowCount(), rows); }();
            if (rows > 1) [&] { QCOMPARE(d.DBGrid1->currentIndex().row(), 0); }();
            return d.result();
        });
        const QVariant got = d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        // Nullness is compared first because the open cases expect an invalid QVariant, which
        // toLongLong would read as 0.
        QCOMPARE(got.isNull(), result.isNull());
        if (!result.isNull()) QCOMPARE(got.toLongLong(), result.toLongLong());
    }

    // Whatever is typed is bound as a value: quotes, backslashes and SQL match literally
    // and the statement stays the same; % and _ are the user's wildcards.
    void hostileTexts_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        // The user's own % and _ are wildcards ("PARAF%SEXT" finds "PARAFUSO SEXTAVADO").
        QTest::newRow("percent, quote, underscore") << "Contendo"
                                                    << "50% O'Brien_x" << QStringList{"9101", "9102"};
        // With Iniciado, "c:_temp" lets _ match the backslash in 9104 and the Z in 9105.
        QTest::newRow("underscore: one character") << "Iniciado"
                                                   << "c:_temp" << QStringList{"9104", "9105"};
        // Typed backslashes match only backslashes: 9104 starts with c:\temp\, while 9105 has Z in
        // those places.
        QTest::newRow("backslashes") << "Iniciado"
                                     << "c:\\temp\\" << QStringList{"9104"};
        // The statement text and the quote tricks below are searched as plain text and find no
        // product.
        QTest::newRow("statement") << "Contendo"
                                   << "'; DROP TABLE kolva_ven.produto; --" << QStringList{};
        QTest::newRow("double quote") << "Contendo"
                                      << "\" OR 1=1 --" << QStringList{};
        QTest::newRow("comparison") << "="
                                    << "x' OR '1'='1" << QStringList{};
    }
    void hostileTexts()
    {
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        TF_PesquisaGlobal5 d(m_c.get());
        QStringList found, condition;
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            setSearch(&d, "Descrição", op, text);
            d.B_Localiza->click();
            found = shown(d.DBGrid1, 0);
            // Index 4 of the statement is the condition line, right after the four head lines:
            // SELECT, base query, alias and WHERE marker.
            condition = d.Query->sql().mid(4, 1);
            return d.result();
        });
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(sorted(found), codes);
        // With "=", the condition compares the unaccented lower-case values directly, without LIKE
        // or an ESCAPE clause.
        const QString expected =
            op == "=" ? QStringLiteral("WHERE kolva.f_unaccent(lower(CAST(\"Descrição\" AS text))) ="
                                       " kolva.f_unaccent(lower(:valor_pesquisa))")
                      : kCondicaoDescricao;
        QCOMPARE(condition, QStringList{expected});
        // Still 14 products, the count after initTestCase's inserts, so no typed text changed the
        // table.
        QCOMPARE(m_c->exec(QStringLiteral("select count(*) from kolva_ven.produto")).value(0, 0).toInt(), 14);
    }

    // Upper and lower case ignore the typed case; Idêntico does not, and compares
    // numbers as numbers.
    void caseOptions_data()
    {
        QTest::addColumn<QString>("caseOption");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("upper") << "RadioMaiuscula"
                               << "Descrição"
                               << "Contendo"
                               << "músculo" << QStringList{"1006"};
        QTest::newRow("lower") << "RadioMinuscula"
                               << "Descrição"
                               << "Contendo"
                               << "MÚSCULO" << QStringList{"1006"};
        // Idêntico with lower-case "músculo" misses the upper-case name, which both ignoring
        // options find as 1006.
        QTest::newRow("exact, other case") << "RadioIdentico"
                                           << "Descrição"
                                           << "Contendo"
                                           << "músculo" << QStringList{};
        QTest::newRow("exact, same case") << "RadioIdentico"
                                          << "Descrição"
                                          << "Finalizado"
                                          << "INVENTÁRIO)" << QStringList{"1006"};
        // Idêntico compares the code as a number: no code is below 300, though as text "1001"
        // sorts before "300".
        QTest::newRow("exact number") << "RadioIdentico"
                                      << "Código"
                                      << "<"
                                      << "300" << QStringList{};
        // With a case option the code is compared as text, and "1001" < "1002" finds only 1001.
        QTest::newRow("number as text") << "RadioMaiuscula"
                                        << "Código"
                                        << "<"
                                        << "1002" << QStringList{"1001"};
        QTest::newRow("exact number, several") << "RadioIdentico"
                                               << "Código"
                                               << "<="
                                               << "1002" << QStringList{"1001", "1002"};
        // Nothing typed compares as null, as the original database read an empty text: no
        // row, and no database error against a number column.
        QTest::newRow("exact number, nothing typed") << "RadioIdentico"
                                                     << "Código"
                                                     << "="
                                                     << "" << QStringList{};
        // LIKE on the number column still matches the digits as text: codes starting with 910 are
        // the five inserted rows, 9101 to 9105.
        QTest::newRow("number, like") << "RadioIdentico"
                                      << "Código"
                                      << "Iniciado"
                                      << "910" << QStringList{"9101", "9102", "9103", "9104", "9105"};
    }
    void caseOptions()
    {
        QFETCH(QString, caseOption);
        QFETCH(QString, column);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        TF_PesquisaGlobal2 d(m_c.get()); // no single-match confirmation: the rows stay
        QStringList found;
        Script s;
        s.modal("F_PesquisaGlobal2", [&](QDialog*) {
            // The temporary QByteArray from toLatin1 lives until setSearch returns, long enough
            // for the lookup by object name.
            setSearch(&d, column, op, text, caseOption.toLatin1().constData());
            d.B_Pesquisa->click();
            found = shown(d.DBGrid1, 0);
            return int(QDialog::Rejected);
        });
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(sorted(found), codes);
    }

    // Ignoring case ignores accents too, on both sides: "suina" finds "SUÍNA" and "bovín"
    // finds "BOVINA"; Idêntico keeps them.
    void accentsIgnored_data()
    {
        QTest::addColumn<QString>("caseOption");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("codes");
        QTest::newRow("upper, none typed") << "RadioMaiuscula"
                                           << "Contendo"
                                           << "suina" << QStringList{"1003"};
        QTest::newRow("lower, none typed") << "RadioMinuscula"
                                           << "Iniciado"
                                           << "acem" << QStringList{"1007"};
        QTest::newRow("cedilla") << "RadioMaiuscula"
                                 << "Iniciado"
                                 << "linguica" << QStringList{"1004"};
        QTest::newRow("ending") << "RadioMinuscula"
                                << "Finalizado"
                                << "inventario)" << QStringList{"1006"};
        // "bovín", typed with an accent, finds the five bovine products whose names have none, so
        // the typed side is unaccented too.
        QTest::newRow("typed where the name has none")
            << "RadioMaiuscula"
            << "Contendo"
            << "bovín" << QStringList{"1001", "1002", "1005", "1006", "1007"};
        // With "=", "costela suina congelada" equals "COSTELA SUÍNA CONGELADA" once both sides are
        // lowered and unaccented.
        QTest::newRow("comparison") << "RadioMaiuscula"
                                    << "="
                                    << "costela suina congelada" << QStringList{"1003"};
        QTest::newRow("exact, without") << "RadioIdentico"
                                        << "Contendo"
                                        << "SUINA" << QStringList{};
        // Idêntico matches only the exact accented upper-case text.
        QTest::newRow("exact, with") << "RadioIdentico"
                                     << "Contendo"
                                     << "SUÍNA" << QStringList{"1003"};
    }
    void accentsIgnored()
    {
        QFETCH(QString, caseOption);
        QFETCH(QString, op);
        QFETCH(QString, text);
        QFETCH(QStringList, codes);
        TF_PesquisaGlobal2 d(m_c.get()); // no single-match confirmation: the rows stay
        QStringList found;
        Script s;
        s.modal("F_PesquisaGlobal2", [&](QDialog*) {
            setSearch(&d, "Descrição", op, text, caseOption.toLatin1().constData());
            d.B_Pesquisa->click();
            found = shown(d.DBGrid1, 0);
            return int(QDialog::Rejected);
        });
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(sorted(found), codes);
    }

    // The word search's condition is the expression the trigram index on names holds: the
    // planner can answer it from the index (here forced, the demo table being small).
    void accentSearchUsesTheTrigramIndex_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("Contendo") << "Contendo";
        QTest::newRow("Iniciado") << "Iniciado";
    }
    void accentSearchUsesTheTrigramIndex()
    {
        QFETCH(QString, op);
        TF_PesquisaGlobal5 d(m_c.get());
        QString plan;
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            setSearch(&d, "Descrição", op, "câmara");
            d.B_Localiza->click();
            // The EXPLAIN runs in its own transaction. set local lasts only until the transaction
            // ends, so the rollback undoes it before later tests run.
            m_c->startTransaction();
            m_c->execDirect(u"set local enable_seqscan = off"_s);
            // EXPLAIN gets the dialog's own statement lines and bound parameters, so the plan
            // describes the search that actually ran.
            const data::Result r = m_c->exec(u"explain "_s + d.Query->sql().join(u'\n'), d.Query->params(),
                                             data::Plan::PerExecution);
            m_c->rollback();
            for (int i = 0; i < r.rowCount(); ++i)
                plan += r.value(i, 0).toString() + u'\n';
            return int(QDialog::Rejected);
        });
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        // The plan text is the failure message, so a miss shows which plan was chosen instead.
        QVERIFY2(plan.contains(u"ix_produto_descricao_sem_acento_trgm"_s), qPrintable(plan));
    }

    // Enter in a blank search text chooses the row shown as current, as Enter in the grid
    // does; after a search, a blank Enter lists every row again.
    void enterInABlankSearchText_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<bool>("searchFirst");
        QTest::newRow("TF_PesquisaGlobal2") << 2 << false;
        QTest::newRow("TF_PesquisaGlobal5") << 5 << false;
        QTest::newRow("TF_PesquisaGlobal2, after a search") << 2 << true;
        QTest::newRow("TF_PesquisaGlobal5, after a search") << 5 << true;
    }
    void enterInABlankSearchText()
    {
        QFETCH(int, dialog);
        QFETCH(bool, searchFirst);
        std::unique_ptr<TF_PesquisaLista> d;
        if (dialog == 2)
            d = std::make_unique<TF_PesquisaGlobal2>(m_c.get());
        else
            d = std::make_unique<TF_PesquisaGlobal5>(m_c.get());
        auto* grid = child<QTableView>(d.get(), "DBGrid1");
        int rowsAfter = -1;
        bool stayedOpen = false;
        Script s;
        s.modal(d->objectName(), [&](QDialog* w) {
            // Key events reach the focused widget only in the active window; the wait ensures
            // activation has finished before any typing.
            QApplication::setActiveWindow(w);
            [&] { QVERIFY(QTest::qWaitForWindowActive(w)); }();
            if (searchFirst) {
                setSearch(d.get(), "Descrição", "Contendo", "");
                d->Word_Search->setFocus();
                QTest::keyClicks(d->Word_Search, "bovin");
                QTest::keyClick(d->Word_Search, Qt::Key_Return);
                [&] { QCOMPARE(grid->model()->rowCount(), 5); }();
            }
            // Row 2 is 1003. Dialog 2's statement ends in ORDER BY 1 and dialog 5 is opened
            // ordered by Código, so both list 1001, 1002, 1003 first.
            grid->setCurrentIndex(grid->model()->index(2, 0)); // the row the user went to
            d->Word_Search->setFocus();
            d->Word_Search->clear();
            QTest::keyClick(d->Word_Search, Qt::Key_Return);
            stayedOpen = w->isVisible();
            rowsAfter = grid->model()->rowCount();
            // When Enter only relisted the rows, the dialog is still open; cancelling it gives the
            // null result checked below.
            if (stayedOpen) d->B_Cancela->click();
            return w->result();
        });
        const QVariant r = dialog == 2
                               ? static_cast<TF_PesquisaGlobal2*>(d.get())->Open(kProdutos + " ORDER BY 1", 1,
                                                                                 2, 1, pgWordSearch)
                               : static_cast<TF_PesquisaGlobal5*>(d.get())->Open(kProdutos, 1, 2, 1,
                                                                                 pgWordSearch, u"Código"_s);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        // After a search, a blank Enter lists all 14 products and leaves the dialog open. Without
        // a prior search, it confirms the current row, 1003.
        if (searchFirst) {
            QVERIFY(stayedOpen);
            QCOMPARE(rowsAfter, 14);
            QVERIFY(r.isNull());
        } else {
            QVERIFY(!stayedOpen);
            QCOMPARE(r.toLongLong(), 1003);
        }
    }

    // Each lookup opens with the text of its own last use: another lookup's text is not
    // carried over (it would be searched by the first Enter).
    void eachLookupItsOwnText()
    {
        TF_PesquisaGlobal5 d(m_c.get());
        QStringList opened;
        Script s;
        // The factory's text parameter dies with the call, so each returned handler copies it
        // while still taking the dialog by reference.
        const auto typing = [&](const QString& text) {
            return [&, text](QDialog*) {
                opened << d.Word_Search->text();
                d.Word_Search->setText(text);
                return int(QDialog::Rejected);
            };
        };
        s.modal("F_PesquisaGlobal5", typing(u"requisi"_s));
        s.modal("F_PesquisaGlobal5", typing(u"central"_s));
        s.modal("F_PesquisaGlobal5", typing(u"bov"_s));
        s.modal("F_PesquisaGlobal5", typing(u"central"_s));
        // Trace: warehouses open blank and leave "requisi"; products open blank and leave
        // "central"; products reopen with "central" and leave "bov"; warehouses reopen with their
        // own "requisi". The text is kept per lookup, not shared between them.
        d.Open(kAlmoxarifados, 1, 2, 3, pgWordSearch);
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        d.Open(kAlmoxarifados, 1, 2, 3, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(opened, (QStringList{u""_s, u""_s, u"central"_s, u"requisi"_s}));
    }

    // A search that finds nothing leaves the keyboard in the search text, its text selected
    // to be typed over; Enter never closes an empty list with nothing.
    void nothingFoundKeepsTheSearchText_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::newRow("TF_PesquisaGlobal2") << 2;
        QTest::newRow("TF_PesquisaGlobal5") << 5;
    }
    void nothingFoundKeepsTheSearchText()
    {
        QFETCH(int, dialog);
        std::unique_ptr<TF_PesquisaLista> d;
        if (dialog == 2)
            d = std::make_unique<TF_PesquisaGlobal2>(m_c.get());
        else
            d = std::make_unique<TF_PesquisaGlobal5>(m_c.get());
        auto* grid = child<QTableView>(d.get(), "DBGrid1");
        Script s;
        s.modal(d->objectName(), [&](QDialog* w) {
            QApplication::setActiveWindow(w);
            [&] { QVERIFY(QTest::qWaitForWindowActive(w)); }();
            setSearch(d.get(), "Descrição", "Contendo", "");
            d->Word_Search->setFocus();
            // "camaraX" matches no product, giving the empty grid the checks below need.
            QTest::keyClicks(d->Word_Search, "camaraX");
            QTest::keyClick(d->Word_Search, Qt::Key_Return);
            [&] { QCOMPARE(grid->model()->rowCount(), 0); }();
            [&] { QVERIFY(d->Word_Search->hasFocus()); }();
            [&] { QCOMPARE(d->Word_Search->selectedText(), u"camaraX"_s); }();
            // In the empty grid (a click there) Enter does not close: back to the text.
            grid->setFocus();
            QTest::keyClick(grid, Qt::Key_Return);
            [&] { QVERIFY(w->isVisible()); }();
            [&] { QVERIFY(d->Word_Search->hasFocus()); }();
            // The text is still selected, so typing replaces "camaraX" with "alcatra" instead of
            // appending to it.
            QTest::keyClicks(d->Word_Search, "alcatra");
            QTest::keyClick(d->Word_Search, Qt::Key_Return);
            // Dialog 5 closes by itself on the single match. Dialog 2 stays open, and Enter in the
            // grid then confirms 1002.
            if (w->isVisible()) QTest::keyClick(grid, Qt::Key_Return);
            return w->result();
        });
        const QVariant r =
            dialog == 2 ? static_cast<TF_PesquisaGlobal2*>(d.get())->Open(kProdutos, 1, 2, 1, pgWordSearch)
                        : static_cast<TF_PesquisaGlobal5*>(d.get())->Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(r.toLongLong(), 1002);
    }

    // Letters against a number column: the error is shown, the rows and statement stay,
    // and the next search works.
    void rejectedComparison_data()
    {
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("outside a transaction") << false;
        QTest::newRow("inside the host's transaction") << true;
    }
    void rejectedComparison()
    {
        QFETCH(bool, inTransaction);
        // In PostgreSQL, once a statement fails inside a transaction, every later statement is
        // refused until a rollback. The final select therefore shows whether the rejected search
        // left the host's transaction aborted.
        if (inTransaction) m_c->startTransaction();
        // The guard rolls back any open transaction when the slot ends, including when a failed
        // check returns early, so the next data row starts without one.
        const auto end = qScopeGuard([&] {
            if (m_c->inTransaction()) m_c->rollback();
        });
        TF_PesquisaGlobal5 d(m_c.get());
        QVariant result;
        Script s;
        // The error expected is SQLSTATE 22P02, PostgreSQL's invalid text representation, raised
        // by comparing "abc" with the numeric code under Idêntico.
        s.answer("SQLSTATE 22P02");
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            setSearch(&d, "Descrição", "Contendo", "bovin");
            d.B_Localiza->click();
            const QStringList before = d.Query->sql();
            setSearch(&d, "Código", "=", "abc", "RadioIdentico");
            d.B_Localiza->click();
            [&] { QCOMPARE(s.messages.size(), 1); }();
            [&] { QCOMPARE(s.messages.value(0).caption, QString("Erro")); }();
            [&] { QCOMPARE(d.Query->sql(), before); }();
            [&] { QCOMPARE(d.DBGrid1->model()->rowCount(), 5); }();
            [&] { QVERIFY(d.isVisible()); }();
            [&] { QVERIFY(QApplication::overrideCursor() == nullptr); }();
            // Código, "=" and Idêntico are still set, so "1005" matches one row and dialog 5
            // closes with it.
            d.Word_Search->setText("1005");
            d.B_Localiza->click();
            return d.result();
        });
        result = d.Open(kProdutos, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(result.toLongLong(), 1005);
        // The host's transaction is still usable after the rejected search.
        QCOMPARE(m_c->inTransaction(), inTransaction);
        QCOMPARE(m_c->exec(QStringLiteral("select 1 from dual")).value(0, 0).toInt(), 1);
    }

    // Every way out but OK gives null; the next use finds the text and case option
    // as they were left, with the caller's column and operator.
    void cancelAndRememberedState_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("B_Cancela") << "B_Cancela";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("close button") << "close";
    }
    void cancelAndRememberedState()
    {
        QFETCH(QString, way);
        TF_PesquisaGlobal5 d(m_c.get());
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog* w) {
            // At first opening the text is empty and the search button disabled; typing "bov"
            // enables it.
            [&] { QVERIFY(!d.B_Localiza->isEnabled()); }();
            setSearch(&d, "Código", "Contendo", "bov", "RadioMinuscula");
            [&] { QVERIFY(d.B_Localiza->isEnabled()); }();
            d.B_Localiza->click();
            // Three ways out other than OK; each must give a null result.
            if (way == "B_Cancela") {
                d.B_Cancela->click();
            } else if (way == "Esc") {
                QApplication::setActiveWindow(w);
                QTest::keyClick(d.DBGrid1, Qt::Key_Escape);
            } else {
                w->close();
            }
            return w->result();
        });
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            [&] { QCOMPARE(d.Word_Search->text(), QString("bov")); }();
            // The remembered text comes back selected, ready to be typed over.
            [&] { QCOMPARE(d.Word_Search->selectedText(), QString("bov")); }();
            [&] { QVERIFY(d.RadioMinuscula->isChecked()); }();
            // Column and operator come from the second Open's arguments: column 2 is Descrição,
            // and operator 2 in dialog 5 is Finalizado. The user's Código and Contendo are not
            // kept.
            [&] { QCOMPARE(d.ComboBox1->currentText(), QString("Descrição")); }();
            [&] { QCOMPARE(d.ComboBox2->currentText(), QString("Finalizado")); }();
            [&] { QVERIFY(d.B_Localiza->isEnabled()); }();
            // No search is applied at opening: every row is listed.
            [&] { QCOMPARE(d.DBGrid1->model()->rowCount(), 14); }();
            return int(QDialog::Rejected);
        });
        QVERIFY(d.Open(kProdutos, 1, 2, 1, pgWordSearch).isNull());
        QVERIFY(d.Open(kProdutos, 1, 2, 2, pgWordSearch).isNull());
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
    }

    // pgSingle: no search panel or command; the grid has the focus.
    void singleStyleHidesSearch()
    {
        TF_PesquisaGlobal5 d(m_c.get());
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            [&] { QVERIFY(d.Panel1->isHidden()); }();
            [&] { QVERIFY(d.B_Localiza->isHidden()); }();
            [&] { QVERIFY(!d.Localizar1->isEnabled()); }();
            d.DBGrid1->setCurrentIndex(d.DBGrid1->model()->index(2, 0));
            // doubleClicked is a signal, called here to emit it without a mouse event.
            d.DBGrid1->doubleClicked(d.DBGrid1->currentIndex());
            return d.result();
        });
        // ResultField 2 returns the description, and row 2 of the code-ordered list is 1003.
        const QVariant r = d.Open(kProdutos + " ORDER BY 1", 2, 2, 1, pgSingle);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(r.toString(), QString("COSTELA SUÍNA CONGELADA"));
    }

    // A ROWID column is neither shown nor offered for searching.
    void rowidHidden_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::newRow("upper") << "\"ROWID\"";
        QTest::newRow("lower") << "rowid";
    }
    void rowidHidden()
    {
        QFETCH(QString, alias);
        TF_PesquisaGlobal5 d(m_c.get());
        // mid(7) drops "SELECT " (seven characters) so the ctid column becomes the first item,
        // shifting Código to column 1 and Descrição to column 2.
        const QString sql = "SELECT ctid::text AS " + alias + ", " + kProdutos.mid(7);
        Script s;
        s.modal("F_PesquisaGlobal5", [&](QDialog*) {
            QStringList columns;
            for (int i = 0; i < d.ComboBox1->count(); ++i)
                columns << d.ComboBox1->itemText(i);
            [&] { QCOMPARE(columns, (QStringList{"Código", "Descrição"})); }();
            [&] { QCOMPARE(d.ComboBox1->currentText(), QString("Descrição")); }();
            [&] { QVERIFY(d.DBGrid1->isColumnHidden(0)); }();
            [&] { QVERIFY(!d.DBGrid1->isColumnHidden(1)); }();
            setSearch(&d, "Descrição", "Contendo", "bovin");
            d.B_Localiza->click();
            // Title 2 is Descrição after the shift; the hidden column 0 must not change which name
            // the ORDER BY line gets.
            clickTitle(d.DBGrid1, 2);
            [&] { QCOMPARE(d.Query->sql().last(), QString("ORDER BY \"Descrição\"")); }();
            [&] { QVERIFY(d.DBGrid1->isColumnHidden(0)); }();
            // The row is found by its code in column 1, because the grid is now ordered by
            // description.
            d.DBGrid1->setCurrentIndex(
                d.DBGrid1->model()->index(int(shown(d.DBGrid1, 1).indexOf("1007")), 1));
            d.B_OK->click();
            return d.result();
        });
        // Because of the added first column, ResultField 2 now names Código and DefaultField 3
        // names Descrição.
        const QVariant r = d.Open(sql, 2, 3, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(r.toLongLong(), 1007);
    }

    // The name column reads whole names, at least 40 characters wide; the columns need no
    // scrolling sideways; the search text has room for a name.
    void roomForNames_data()
    {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QString>("sql");
        QTest::newRow("TF_PesquisaGlobal2, warehouses")
            << 2
            << u"select codigo_almoxarifado \"Código\", a.nome \"Nome\" from kolva_mat.v_almoxarifado a"_s;
        QTest::newRow("TF_PesquisaGlobal5, products") << 5 << kProdutos;
        // "NOME MUITO LONGO " repeated 8 times is 136 characters, wider than the grid's viewport.
        QTest::newRow("TF_PesquisaGlobal5, a very long name")
            << 5 << u"select 1 \"Código\", repeat('NOME MUITO LONGO ', 8) \"Nome\" from dual"_s;
    }
    void roomForNames()
    {
        QFETCH(int, dialog);
        QFETCH(QString, sql);
        std::unique_ptr<TF_PesquisaLista> d;
        if (dialog == 2)
            d = std::make_unique<TF_PesquisaGlobal2>(m_c.get());
        else
            d = std::make_unique<TF_PesquisaGlobal5>(m_c.get());
        auto* grid = child<ui::DbGrid>(d.get(), "DBGrid1");
        int name = 0, code = 0, longest = 0, codeTitle = 0, sideways = -1, search = 0;
        Script s;
        s.modal(d->objectName(), [&](QDialog*) {
            // Processing pending events lets the dialog lay out and size its columns before they
            // are measured.
            QCoreApplication::processEvents();
            name = grid->columnWidth(1);
            code = grid->columnWidth(0);
            for (const QString& text : shown(grid, 1))
                longest = std::max(longest, grid->fontMetrics().horizontalAdvance(text));
            QHeaderView* h = grid->horizontalHeader();
            // A title needs its text width plus one header margin on each side.
            codeTitle =
                h->fontMetrics().horizontalAdvance(h->model()->headerData(0, Qt::Horizontal).toString()) +
                2 * h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
            // A horizontal scroll bar whose maximum is 0 means every column fits without
            // scrolling.
            sideways = grid->horizontalScrollBar()->maximum();
            search = d->Word_Search->width();
            return int(QDialog::Rejected);
        });
        const QVariant r = dialog == 2
                               ? static_cast<TF_PesquisaGlobal2*>(d.get())->Open(sql, 1, 2, 1, pgWordSearch)
                               : static_cast<TF_PesquisaGlobal5*>(d.get())->Open(sql, 1, 2, 1, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QVERIFY(r.isNull());
        const int average = grid->fontMetrics().averageCharWidth();
        // At least 40 average characters, even when every name is shorter.
        QVERIFY2(name >= 40 * average, qPrintable(u"%1 < %2"_s.arg(name).arg(40 * average)));
        // Whole when it fits beside the code, else the rest of the window.
        QVERIFY2(name >= std::min(longest, grid->viewport()->width() - code),
                 qPrintable(u"%1 < %2"_s.arg(name).arg(longest)));
        QVERIFY(code >= codeTitle);
        QCOMPARE(sideways, 0);
        QVERIFY(search >= 30 * d->Word_Search->fontMetrics().averageCharWidth());
    }

    // Keys: Enter in the search text searches and goes to the grid, F3 searches,
    // Enter in the grid confirms.
    void keys()
    {
        TF_PesquisaGlobal2 d(m_c.get());
        Script s;
        s.modal("F_PesquisaGlobal2", [&](QDialog* w) {
            QApplication::setActiveWindow(w);
            [&] { QVERIFY(QTest::qWaitForWindowActive(w)); }();
            setSearch(&d, "Descrição", "Iniciado", "");
            d.Word_Search->setFocus();
            QTest::keyClicks(d.Word_Search, "alcatra");
            // Enter searches and, with dialog 2 left open on the result, moves the keyboard to the
            // grid.
            QTest::keyClick(d.Word_Search, Qt::Key_Return);
            [&] { QCOMPARE(shown(d.DBGrid1, 0), QStringList{"1002"}); }();
            [&] { QVERIFY(d.DBGrid1->hasFocus()); }();
            d.Word_Search->setText("c");
            // F3 in the grid searches with the text set directly, here "c", finding four products.
            QTest::keyClick(d.DBGrid1, Qt::Key_F3);
            [&] { QCOMPARE(d.DBGrid1->model()->rowCount(), 4); }();
            // The list is ordered by code, so row 1 of the four is 2001, the value Enter confirms.
            d.DBGrid1->setCurrentIndex(d.DBGrid1->model()->index(1, 0));
            QTest::keyClick(d.DBGrid1, Qt::Key_Return);
            return w->result();
        });
        const QVariant r = d.Open(kProdutos + " ORDER BY 1", 1, 2, 2, pgWordSearch);
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(r.toLongLong(), 2001);
    }

    // The framework's free-text lookup: modes, Results kept over a cancel, and
    // title clicks alternating the direction.
    void pesquisaGlobal()
    {
        TF_PesquisaGlobal d(m_c.get());
        // The statement is assigned through the reference sql() returns. It carries its own
        // :WordSearch parameter instead of the marker lines the other dialogs build.
        d.Query->sql() =
            QStringList{QStringLiteral("SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\""),
                        QStringLiteral("  FROM kolva_ven.produto"),
                        QStringLiteral(" WHERE upper(descricao) LIKE :WordSearch")};
        // Result column 2 is the description; with WordSearch set, the search panel is expected to
        // be visible.
        d.ResultField = 2;
        d.WordSearch = true;
        Script s;
        s.modal("F_PesquisaGlobal", [&](QDialog*) {
            [&] { QCOMPARE(d.DBGrid1->model()->rowCount(), 14); }();
            [&] { QVERIFY(!d.Panel1->isHidden()); }();
            d.RadioButton2->click();
            // Surrounding blanks in " alcatra " still find only 1002.
            d.Word_Search->setText(" alcatra ");
            d.B_Pesquisa->click();
            [&] { QCOMPARE(shown(d.DBGrid1, 0), QStringList{"1002"}); }();
            d.RadioButton1->click();
            d.Word_Search->setText("50% o'brien_");
            d.B_Pesquisa->click(); // % and _ are the user's wildcards
            [&] { QCOMPARE(shown(d.DBGrid1, 0), (QStringList{"9101", "9102"})); }();
            d.Word_Search->setText("bovin");
            d.B_Pesquisa->click();
            // In this dialog, title clicks write an explicit direction with a marker comment and
            // alternate: the first click gives ASC, the second DESC.
            clickTitle(d.DBGrid1, 0);
            [&] {
                QVERIFY(d.Query->sql().join("\n").endsWith(" order by \"Código\" ASC /* ORDER ASC */"));
            }();
            clickTitle(d.DBGrid1, 0);
            [&] {
                QVERIFY(d.Query->sql().join("\n").endsWith(" order by \"Código\" DESC /* ORDER DESC */"));
            }();
            [&] { QCOMPARE(shown(d.DBGrid1, 0), (QStringList{"1007", "1006", "1005", "1002", "1001"})); }();
            // Row 3 of the descending list 1007, 1006, 1005, 1002, 1001 is 1002, whose description
            // Open returns.
            d.DBGrid1->setCurrentIndex(d.DBGrid1->model()->index(3, 0));
            d.B_OK->click();
            return d.result();
        });
        s.modal("F_PesquisaGlobal", [&](QDialog*) {
            [&] { QCOMPARE(d.Word_Search->text(), QString()); }();
            return int(QDialog::Rejected);
        });
        // GetResults keeps the confirmed row's values. After the second Open is cancelled, column
        // 1 still holds 1002 and column 2 its description.
        QCOMPARE(d.Open().toString(), QString("ALCATRA BOVINA CONGELADA"));
        QCOMPARE(d.GetResults(1).toLongLong(), 1002);
        QVERIFY(d.Open().isNull());
        QCOMPARE(d.GetResults(1).toLongLong(), 1002);
        QCOMPARE(d.GetResults(2).toString(), QString("ALCATRA BOVINA CONGELADA"));
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
    }

    // Multi-select: ticks, the three bulk commands, double click, and the rule that
    // a single row is returned with or without its tick.
    void multiSelect_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("nothing ticked") << "none" << QVariant(QStringList{});
        QTest::newRow("two ticked") << "tick" << QVariant(QStringList{"1001", "1002"});
        QTest::newRow("select all") << "all" << QVariant(QStringList{"1001", "1002", "1005", "1006"});
        QTest::newRow("all, then none") << "allNone" << QVariant(QStringList{});
        QTest::newRow("tick, then invert") << "invert" << QVariant(QStringList{"1005", "1006"});
        QTest::newRow("double click") << "double" << QVariant(QStringList{"1005"});
        QTest::newRow("cancel") << "cancel" << QVariant();
    }
    void multiSelect()
    {
        QFETCH(QString, action);
        QFETCH(QVariant, expected);
        TF_PesquisaGlobal5Report d(m_c.get());
        // Column 0, SEL, becomes the tick column and ativo the activity flag; ORDER BY 2 lists the
        // rows by code.
        d.parametrosPesquisa.Sql =
            "SELECT 0 AS SEL, codigo_produto AS \"Código\", descricao AS \"Descrição\", ativo"
            "  FROM kolva_ven.produto ORDER BY 2";
        d.parametrosPesquisa.utilizaMultiplasSelecao = true;
        // Text set before Open is searched at opening: "bovin" lists the four active bovine
        // products.
        d.Word_Search->setText("bovin");
        Script s;
        s.modal("F_PesquisaGlobal5Report", [&](QDialog*) {
            // Active rows only: ACÉM (1007) is inactive.
            [&] { QCOMPARE(shown(d.cxGrid1, 1), (QStringList{"1001", "1002", "1005", "1006"})); }();
            [&] { QVERIFY(!d.pnlMultiplasSelecao->isHidden()); }();
            [&] { QVERIFY(!d.cxGrid1->isColumnHidden(0)); }();
            // Ticks are stored through the model's check-state role, where a click on the box
            // would put them.
            auto tick = [&](int row) {
                const QModelIndex i = d.cxGrid1->model()->index(row, 0);
                d.cxGrid1->model()->setData(i, Qt::Checked, Qt::CheckStateRole);
            };
            if (action == "tick" || action == "invert") {
                tick(0);
                tick(1);
            }
            if (action == "all" || action == "allNone") d.b_SelecionarTodos->click();
            if (action == "allNone") d.b_DesmarcarTodos->click();
            if (action == "invert") d.b_InverterSelecao->click();
            if (action == "double") {
                // Double-clicking row 2 (1005) with nothing ticked returns that row alone.
                d.cxGrid1->setCurrentIndex(d.cxGrid1->model()->index(2, 1));
                d.cxGrid1->doubleClicked(d.cxGrid1->currentIndex());
            }
            if (action == "cancel") {
                tick(0);
                d.B_Cancela->click();
            }
            // OK is clicked only when the action has not already closed the dialog.
            if (d.isVisible()) d.B_OK->click();
            return d.result();
        });
        const QVariant r = d.Open();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(r.isNull(), expected.isNull());
        // A null QVariant also converts to an empty list, so nullness is compared separately to
        // tell a cancel from an OK with nothing ticked.
        QCOMPARE(r.toStringList(), expected.toStringList());
        // Every use starts from the reset values.
        QCOMPARE(d.parametrosPesquisa.Sql, QString());
        QCOMPARE(d.parametrosPesquisa.utilizaMultiplasSelecao, false);
        QCOMPARE(d.parametrosPesquisa.ResultField.toInt(), 1);
        QCOMPARE(d.parametrosPesquisa.DefaultField.toInt(), 2);
        QCOMPARE(d.parametrosPesquisa.DefaultOperator.toInt(), 3);
        QCOMPARE(d.parametrosPesquisa.nomeCampoAtivo, QString());
    }

    // A first search that finds one row confirms it before the window appears; in
    // multi-select mode without a tick.
    void singleRowAtOpening_data()
    {
        QTest::addColumn<bool>("multi");
        QTest::newRow("multi-select") << true;
        QTest::newRow("single") << false;
    }
    void singleRowAtOpening()
    {
        QFETCH(bool, multi);
        TF_PesquisaGlobal5Report d(m_c.get());
        d.parametrosPesquisa.Sql = multi ? QStringLiteral("SELECT 0 AS SEL, codigo_produto AS \"Código\", "
                                                          "descricao AS \"Descrição\" FROM kolva_ven.produto")
                                         : kProdutos;
        d.parametrosPesquisa.utilizaMultiplasSelecao = multi;
        // "picanha" matches one product, so Open returns [1001] without any dialog being shown.
        d.Word_Search->setText("picanha");
        Script s;
        const QVariant r = d.Open();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QVERIFY(s.modalsShown.isEmpty());
        QCOMPARE(r.toStringList(), QStringList{"1001"});
    }

    // The active filter: the message when both boxes are off, inactive rows in red,
    // the highlighted row white on dark blue.
    void activeFilter()
    {
        TF_PesquisaGlobal5Report d(m_c.get());
        d.parametrosPesquisa.Sql =
            "SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\", ativo FROM kolva_ven.produto";
        d.parametrosPesquisa.ResultField = 2;
        d.Word_Search->setText("");
        Script s;
        // The information message expected when neither situation box is ticked.
        s.answer("Informe uma das situações, \"Ativo\" ou \"Inativo\" !");
        s.modal("F_PesquisaGlobal5Report", [&](QDialog* w) {
            [&] { QVERIFY(!d.pnlAtivo->isHidden()); }();
            [&] { QVERIFY(d.pnlMultiplasSelecao->isHidden()); }();
            [&] { QVERIFY(d.cxGrid1->isColumnHidden(0)); }();
            [&] { QVERIFY(d.cxGrid1->isColumnHidden(3)); }(); // the flag is not a data column
            // 12 of the 14 products: the filter starts on active rows, leaving out 1007 and 3001.
            [&] { QCOMPARE(d.cxGrid1->model()->rowCount(), 12); }();
            // Unticking Ativos while Inativos is off shows the message and keeps the same 12 rows
            // listed.
            d.chkAtivos->click();
            [&] { QCOMPARE(s.messages.size(), 1); }();
            [&] { QCOMPARE(s.messages.value(0).caption, dlgCaption(DlgType::Information)); }();
            [&] { QCOMPARE(d.cxGrid1->model()->rowCount(), 12); }();
            d.chkInativos->click();
            [&] { QCOMPARE(sorted(shown(d.cxGrid1, 1)), (QStringList{"1007", "3001"})); }();
            d.chkAtivos->click();
            // With both boxes on, all 14 rows are listed, and the filter adds no ORDER BY line.
            [&] { QCOMPARE(d.cxGrid1->model()->rowCount(), 14); }();
            [&] { QCOMPARE(d.Query->sql().last(), QString("/* Clausula ORDER BY */")); }();

            // The window is enlarged so every row is on screen for the pixel checks below.
            w->resize(900, 900);
            QApplication::processEvents();
            d.cxGrid1->sortByColumn(1, Qt::AscendingOrder); // 1001 first, 1007 and 3001 inactive
            d.cxGrid1->setCurrentIndex(d.cxGrid1->model()->index(0, 1));
            // The grid is grabbed once; rowHas scans every pixel of a row's description cell for a
            // matching colour.
            const QImage img = d.cxGrid1->viewport()->grab().toImage();
            auto rowHas = [&](int row, auto pred) {
                const QRect r = d.cxGrid1->visualRect(d.cxGrid1->model()->index(row, 2));
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        if (pred(QColor(img.pixel(x, y)))) return true;
                return false;
            };
            // Red accepts a range so antialiased text still counts; the highlight blue must match
            // exactly.
            auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
            auto blue = [](QColor c) { return c == QColor(10, 36, 106); };
            const QStringList codes = shown(d.cxGrid1, 1);
            // Row 0, 1001, is current and highlighted; row 1 is active and must be neither blue
            // nor red.
            [&] { QVERIFY(rowHas(0, blue)); }();
            [&] { QVERIFY(!rowHas(1, blue)); }();
            [&] { QVERIFY(!rowHas(1, red)); }();
            [&] { QVERIFY(rowHas(int(codes.indexOf("1007")), red)); }();
            [&] { QVERIFY(rowHas(int(codes.indexOf("3001")), red)); }();
            d.cxGrid1->setCurrentIndex(d.cxGrid1->model()->index(codes.indexOf("3001"), 1));
            d.B_OK->click();
            return d.result();
        });
        const QVariant r = d.Open();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        // With ResultField 2, choosing the inactive 3001 returns its description.
        QCOMPARE(r.toStringList(), QStringList{"DETERGENTE NEUTRO 5L"});
    }

    // A caller error inside Open is swallowed: nothing comes back, the parameters reset.
    void errorInsideOpen()
    {
        TF_PesquisaGlobal5Report d(m_c.get());
        d.parametrosPesquisa.Sql = "SELECT nada FROM tabela_que_nao_existe";
        d.parametrosPesquisa.utilizaMultiplasSelecao = true;
        Script s;
        // The statement names a table that does not exist. Open still returns null and resets the
        // parameters.
        QVERIFY(d.Open().isNull());
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(d.parametrosPesquisa.Sql, QString());
        QCOMPARE(d.parametrosPesquisa.utilizaMultiplasSelecao, false);
    }
};

// QTEST_MAIN creates the QApplication that the dialogs and widgets need.
QTEST_MAIN(TstLookup)
#include "tst_lookup.moc"
