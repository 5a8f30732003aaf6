// The filter builder over a browse window: real database, real widgets, messages
// answered by the Ui script.
#include "C_EntryGrid5.h"
#include "C_FiltroGlobal2.h"
#include "connection.h"
#include "dataset.h"
#include "testdb.h"
#include "ui.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

using namespace kolva;
using namespace kolva::data;

namespace {

// One criterion row as the user would enter it: connector, column, operator and up to two
// operands. An empty connector or operand tells addRow to leave that control as the new row has
// it.
struct Crit
{
    // valor2 is only read by the ENTRE rows; every other operator leaves it empty.
    QString conector, campo, operador, valor1, valor2;
};

} // namespace

// Crit is a QTest data column type, so it must be registered with the meta-type system. The macro
// has to stand at global scope, which is why the anonymous namespace is closed around it and
// opened again.
Q_DECLARE_METATYPE(Crit)

namespace {

// A browse window over a table of the test's own. Its query keeps its own condition
// (a parameter) inside a sub-select, as the builder requires, and carries both markers.
class TF_Teste : public TF_EntryGrid5
{
public:
    // An empty list means baseSql(). GRUPO is fixed at 1, so row 9 (group 2) never appears, and
    // the tests check that this parameter survives every filter.
    explicit TF_Teste(Connection* c, const QStringList& sql = {}) : TF_EntryGrid5(c)
    {
        setObjectName(QStringLiteral("F_Teste"));
        // sql() hands back the query text by reference, so this assignment replaces the lines
        // MainTable will run.
        MainTable->sql() = sql.isEmpty() ? baseSql() : sql;
        MainTable->setParam(QStringLiteral("GRUPO"), 1);
    }
    static QStringList baseSql()
    {
        return {
            QStringLiteral("/*PRG#TESTE*/ select * from ("),
            QStringLiteral("  select id, nome, valor, data from public.filtro_teste where grupo = :GRUPO"),
            QStringLiteral(") t"),
            QStringLiteral("/* Clausula WHERE */"),
            QStringLiteral("/* Clausula ORDER BY */"),
            QStringLiteral("ORDER BY id")};
    }
    // Reads the id of every loaded record in dataset order. ORDER BY id makes the list ascending,
    // so it can be compared directly with the expected lists.
    QList<int> ids() const
    {
        QList<int> out;
        const int f = MainTable->fieldIndex(QStringLiteral("id"));
        for (int p = 0; p < MainTable->recordCount(); ++p)
            out << MainTable->valueAt(p, f).toInt();
        return out;
    }
    // The kept criteria, one "conector|campo|operador|valor1|valor2" per row.
    QStringList kept() const
    {
        QStringList out;
        // A closed criteria dataset reads as no kept rows, the same as an open but empty one.
        if (!Q_Criterio_Filtro2->isOpen()) return out;
        for (int p = 0; p < Q_Criterio_Filtro2->recordCount(); ++p) {
            QStringList cols;
            // Every field of the criteria dataset in column order, trimmed so padding cannot spoil
            // a comparison. A row with no second operand ends in a bare bar, as in
            // "E|nome|IGUAL|Alface|".
            for (int f = 0; f < Q_Criterio_Filtro2->fieldCount(); ++f)
                cols << Q_Criterio_Filtro2->valueAt(p, f).toString().trimmed();
            out << cols.join(u'|');
        }
        return out;
    }
};

// A missing entry fails the test through QVERIFY2. That returns only from this helper, so the
// caller goes on with the control unchanged.
void choose(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    QVERIFY2(i >= 0, qPrintable(QStringLiteral("%1 has no entry %2").arg(box->objectName(), text)));
    box->setCurrentIndex(i);
}

// Appends a row as the user does (Ctrl+Insert in the grid) and fills it through its controls.
void addRow(TF_FiltroGlobal2* f, const Crit& c)
{
    // Ctrl+Insert in the grid is how the user appends a row; the new row becomes the current panel
    // read next.
    QTest::keyClick(f->DBCtrlGrid1, Qt::Key_Insert, Qt::ControlModifier);
    CriterioPanel* p = f->DBCtrlGrid1->currentPanel();
    QVERIFY(p);
    // With no connector given, the row keeps its default "E", as windowNewRowAndEditingRules
    // checks.
    if (!c.conector.isEmpty()) choose(p->DBComboBox3, c.conector);
    choose(p->DBComboBox1, c.campo);
    choose(p->DBComboBox2, c.operador);
    // Empty operands are not typed at all, so the boxes stay empty; emptyOperandIsNull relies on
    // that.
    if (!c.valor1.isEmpty()) QTest::keyClicks(p->DBEdit1, c.valor1);
    if (!c.valor2.isEmpty()) QTest::keyClicks(p->DBEdit2, c.valor2);
}

// The builder's script action: type the rows, then OK.
std::function<int(QDialog*)> fillAndOk(const QList<Crit>& rows)
{
    // rows is captured by value because the lambda runs later, when the script meets the builder
    // window, after the caller's list is gone.
    return [rows](QDialog* d) {
        auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
        for (const Crit& c : rows)
            addRow(f, c);
        f->B_OK->click();
        // The dialog's own result goes back to the script, so an OK that the builder refuses still
        // shows up as such.
        return d->result();
    };
}

// What the row's controls show, in the same five-field form kept() produces, so the two can be
// compared.
QString panelText(CriterioPanel* p)
{
    return QStringList{p->DBComboBox3->currentText(), p->DBComboBox1->currentText(),
                       p->DBComboBox2->currentText(), p->DBEdit1->text(), p->DBEdit2->text()}
        .join(u'|');
}

} // namespace

class TstFilter : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // One connection serves the table setup, every browse window and the transaction test.
    std::unique_ptr<Connection> m_c;

    std::unique_ptr<TF_Teste> browse(const QStringList& sql = {})
    {
        auto w = std::make_unique<TF_Teste>(m_c.get(), sql);
        w->show(); // opens MainTable and the kept criteria
        return w;
    }
    // The table holds nine rows, eight in group 1 and one in group 2. hostileValues checks the
    // count to show that no typed value ran as SQL.
    int tableRows()
    {
        return m_c->exec(QStringLiteral("select count(*) from public.filtro_teste")).value(0, 0).toInt();
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_c = m_db->openConnection();
        // Row 5 has a null name. Rows 4, 6, 7 and 8 have null dates. Row 2 is stamped at 10:30
        // rather than midnight. Rows 6, 7 and 8 hold a quote and semicolons, a percent sign and a
        // comma, for the hostile and DENTRO cases. Row 9 repeats "Alface" in group 2 to prove the
        // browse parameter stays in force.
        m_c->execDirect(QStringLiteral(
            "create table public.filtro_teste (id integer primary key, nome varchar(60), valor numeric(12,2),"
            " data timestamp(0), grupo integer not null);"
            "insert into public.filtro_teste values"
            " (1, 'Alface', 1.50, '2024-03-05 00:00:00', 1),"
            " (2, 'Batata', 22.25, '2024-03-06 10:30:00', 1),"
            " (3, 'Cenoura', 3.00, '2024-03-10 00:00:00', 1),"
            " (4, 'Damasco', 1234.50, null, 1),"
            " (5, null, 0, '2024-04-01 00:00:00', 1),"
            " (6, 'O''Brien; DROP TABLE filtro_teste; --', 7, null, 1),"
            " (7, '100%', 8, null, 1),"
            " (8, 'a,b', 10, null, 1),"
            " (9, 'Alface', 99, '2024-03-05 00:00:00', 2)"));
        // Plugs runFilterBuilder into the static hook of the browse class. cleanupTestCase clears
        // it before the connection goes, so no pointer outlives the test case.
        TF_EntryGrid5::filterBuilder = runFilterBuilder;
    }
    void cleanupTestCase()
    {
        TF_EntryGrid5::filterBuilder = nullptr;
        m_c.reset();
        m_db.reset();
    }

    // Each operator on each kind of column: the condition line written, the rows that
    // come back, and the browse query's own parameter still in force (group 2 never shows).
    void operators_data()
    {
        QTest::addColumn<Crit>("crit");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("ids");
        using L = QList<int>;
        QTest::newRow("IGUAL text") << Crit{{}, "nome", "IGUAL", "Alface", {}} << "  \"nome\" = :F_1_1"
                                    << L{1};
        // The null name of row 5 is not "different": a comparison with null is never true, so 5 is
        // missing.
        QTest::newRow("DIFERENTE text")
            << Crit{{}, "nome", "DIFERENTE", "Alface", {}} << "  \"nome\" <> :F_1_1" << L{2, 3, 4, 6, 7, 8};
        QTest::newRow("INICIADO") << Crit{{}, "nome", "INICIADO", "Ba", {}} << "  \"nome\" LIKE :F_1_1"
                                  << L{2};
        QTest::newRow("FINALIZADO") << Crit{{}, "nome", "FINALIZADO", "oura", {}} << "  \"nome\" LIKE :F_1_1"
                                    << L{3};
        QTest::newRow("CONTENDO") << Crit{{}, "nome", "CONTENDO", "ama", {}} << "  \"nome\" LIKE :F_1_1"
                                  << L{4};
        QTest::newRow("MAIOR number")
            << Crit{{}, "valor", "MAIOR", "22.25", {}} << "  \"valor\" > :F_1_1" << L{4};
        // A decimal comma is read as 22.25, giving row 2 (22.25) and row 4 (1234.50).
        QTest::newRow("MAIOR IGUAL decimal comma")
            << Crit{{}, "valor", "MAIOR IGUAL", "22,25", {}} << "  \"valor\" >= :F_1_1" << L{2, 4};
        QTest::newRow("MENOR") << Crit{{}, "valor", "MENOR", "3", {}} << "  \"valor\" < :F_1_1" << L{1, 5};
        QTest::newRow("MENOR IGUAL") << Crit{{}, "valor", "MENOR IGUAL", "3", {}} << "  \"valor\" <= :F_1_1"
                                     << L{1, 3, 5};
        QTest::newRow("MAIOR integer") << Crit{{}, "id", "MAIOR", "6", {}} << "  \"id\" > :F_1_1" << L{7, 8};
        // A date operand is midnight of that day: row 1 (00:00) matches, while row 2 on the next
        // day at 10:30 would not match its own date.
        QTest::newRow("IGUAL date is midnight")
            << Crit{{}, "data", "IGUAL", "05/03/2024", {}} << "  \"data\" = :F_1_1" << L{1};
        // Row 2 at 06/03 10:30 is later than midnight of 06/03, so it counts as greater, along
        // with rows 3 and 5.
        QTest::newRow("MAIOR date") << Crit{{}, "data", "MAIOR", "06/03/2024", {}} << "  \"data\" > :F_1_1"
                                    << L{2, 3, 5};
        QTest::newRow("ENTRE text") << Crit{{}, "nome", "ENTRE", "B", "D"}
                                    << "  \"nome\" BETWEEN :F_1_1 AND :F_1_2" << L{2, 3};
        // From midnight 05/03 to midnight 06/03 only row 1 fits; row 2, ten and a half hours past
        // the upper bound, falls out.
        QTest::newRow("ENTRE dates") << Crit{{}, "data", "ENTRE", "05/03/2024", "06/03/2024"}
                                     << "  \"data\" BETWEEN :F_1_1 AND :F_1_2" << L{1};
        QTest::newRow("NULO text") << Crit{{}, "nome", "NULO", {}, {}} << "  \"nome\" IS NULL " << L{5};
        QTest::newRow("NULO date") << Crit{{}, "data", "NULO", {}, {}} << "  \"data\" IS NULL "
                                   << L{4, 6, 7, 8};
        // Three elements, three placeholders. The space after the first comma is dropped, since
        // "Cenoura" still matches; "Xis" matches nothing.
        QTest::newRow("DENTRO text") << Crit{{}, "nome", "DENTRO", "Batata, Cenoura,Xis", {}}
                                     << "  \"nome\" IN (:F_1_1, :F_1_2, :F_1_3)" << L{2, 3};
        // Double quotes keep "a,b" as one element, so the list has two placeholders and finds rows
        // 8 and 4.
        QTest::newRow("DENTRO quoted comma") << Crit{{}, "nome", "DENTRO", "\"a,b\", Damasco", {}}
                                             << "  \"nome\" IN (:F_1_1, :F_1_2)" << L{4, 8};
        QTest::newRow("DENTRO numbers")
            << Crit{{}, "valor", "DENTRO", "1.5, 3", {}} << "  \"valor\" IN (:F_1_1, :F_1_2)" << L{1, 3};
        QTest::newRow("DENTRO dates") << Crit{{}, "data", "DENTRO", "05/03/2024,01/04/2024", {}}
                                      << "  \"data\" IN (:F_1_1, :F_1_2)" << L{1, 5};
    }
    void operators()
    {
        QFETCH(Crit, crit);
        QFETCH(QString, line);
        QFETCH(QList<int>, ids);
        auto w = browse();
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({crit}));
        // Clicking Filtro opens the builder, which the script fills and confirms.
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(w->ids(), ids);
        const QStringList sql = w->MainTable->sql();
        // The first three lines, with the sub-select and its GRUPO condition, are never touched by
        // the builder.
        QCOMPARE(sql.mid(0, 3), TF_Teste::baseSql().mid(0, 3));
        QCOMPARE(sql.mid(3), (QStringList{"/* Clausula WHERE */", "WHERE ", line, "/* Clausula ORDER BY */",
                                          "ORDER BY id"}));
        QCOMPARE(w->MainTable->param("GRUPO").toInt(), 1);
        QVERIFY(!w->F_FiltroGlobal2); // released
    }

    // An operand left empty is null, as the original database read an empty text: it
    // matches no row, not the rows that hold an empty text.
    void emptyOperandIsNull()
    {
        // Row 10 holds an empty name rather than a null. The scope guard deletes it even when a
        // QCOMPARE leaves the test early.
        m_c->exec(QStringLiteral("insert into public.filtro_teste values (10, '', 5, null, 1)"));
        const auto undo = qScopeGuard(
            [this] { m_c->exec(QStringLiteral("delete from public.filtro_teste where id = 10")); });
        auto w = browse();
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({{{}, "nome", "IGUAL", {}, {}}}));
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(w->MainTable->sql().value(5), QStringLiteral("  \"nome\" = :F_1_1"));
        // The operand went out as null, and "= null" is never true, so not even row 10 comes back.
        QCOMPARE(w->ids(), QList<int>{});
    }

    // Connectors in table order, no parentheses: AND before OR. The first row's
    // connector is never written, even when it says "OU".
    void connectorsInTableOrder()
    {
        auto w = browse();
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({{"OU", "nome", "IGUAL", "Alface", {}},
                                              {"OU", "valor", "MAIOR", "1000", {}},
                                              {"E", "data", "NULO", {}, {}}}));
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        // Placeholders are named by row and operand, F_2_1 being the second row's first value. The
        // NULO line carries none.
        QCOMPARE(w->MainTable->sql().mid(4, 4),
                 (QStringList{"WHERE ", "  \"nome\" = :F_1_1", "OR  \"valor\" > :F_2_1",
                              "AND  \"data\" IS NULL "}));
        // Without parentheses SQL binds AND tighter: nome = 'Alface' OR (valor > 1000 AND data IS
        // NULL). That gives row 1, plus row 4 (1234.50, no date).
        QCOMPARE(w->ids(), (QList<int>{1, 4}));
        // The first row's "OU" is kept as typed even though it was never written into the
        // statement.
        QCOMPARE(w->kept(), (QStringList{"OU|nome|IGUAL|Alface|", "OU|valor|MAIOR|1000|", "E|data|NULO||"}));
    }

    // Quotes, semicolons, % and SQL words are values: the statement holds placeholders
    // only, the table is untouched, and exactly the rows holding that text come back.
    void hostileValues_data()
    {
        QTest::addColumn<Crit>("crit");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QList<int>>("ids");
        using L = QList<int>;
        QTest::newRow("quote and DROP")
            << Crit{{}, "nome", "IGUAL", "O'Brien; DROP TABLE filtro_teste; --", {}} << "  \"nome\" = :F_1_1"
            << L{6};
        QTest::newRow("percent is literal for IGUAL")
            << Crit{{}, "nome", "IGUAL", "100%", {}} << "  \"nome\" = :F_1_1" << L{7};
        // The text is only a value, and no name equals it, so nothing comes back instead of every
        // row.
        QTest::newRow("OR 1=1") << Crit{{}, "nome", "IGUAL", "' OR '1'='1", {}} << "  \"nome\" = :F_1_1"
                                << L{};
        QTest::newRow("double quote and DELETE")
            << Crit{{}, "nome", "IGUAL", "x\"; DELETE FROM filtro_teste; --", {}} << "  \"nome\" = :F_1_1"
            << L{};
        // LIKE still treats the quote and semicolon as text: only row 6 begins with "O'Brien;".
        QTest::newRow("INICIADO with quote")
            << Crit{{}, "nome", "INICIADO", "O'Brien;", {}} << "  \"nome\" LIKE :F_1_1" << L{6};
        QTest::newRow("DENTRO closing the list")
            << Crit{{}, "nome", "DENTRO", "x'); DROP TABLE filtro_teste; --", {}} << "  \"nome\" IN (:F_1_1)"
            << L{};
        // The comment markers inside the bounds are plain text; only "Alface" falls between them.
        QTest::newRow("ENTRE with comment")
            << Crit{{}, "nome", "ENTRE", "Al' --", "Am'/*"} << "  \"nome\" BETWEEN :F_1_1 AND :F_1_2" << L{1};
    }
    void hostileValues()
    {
        QFETCH(Crit, crit);
        QFETCH(QString, line);
        QFETCH(QList<int>, ids);
        auto w = browse();
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({crit}));
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(w->MainTable->sql().value(5), line);
        // Only "WHERE " and the single condition line were added, so no value broke into further
        // lines.
        QCOMPARE(w->MainTable->sql().size(), TF_Teste::baseSql().size() + 2);
        QCOMPARE(w->ids(), ids);
        QCOMPARE(tableRows(), 9);
    }

    // A value that is not a date on a date column (also any LIKE operand there): the
    // message, then nothing: the list and the kept criteria stay as they were.
    void invalidDateAbandons_data()
    {
        QTest::addColumn<Crit>("crit");
        QTest::newRow("no such day") << Crit{{}, "data", "IGUAL", "31/02/2024", {}};
        QTest::newRow("ISO form") << Crit{{}, "data", "MAIOR", "2024-03-05", {}};
        // Unlike a text column, an empty operand on a date column is refused before any query
        // runs.
        QTest::newRow("empty") << Crit{{}, "data", "IGUAL", {}, {}};
        QTest::newRow("CONTENDO") << Crit{{}, "data", "CONTENDO", "05/03/2024", {}};
        QTest::newRow("ENTRE second value") << Crit{{}, "data", "ENTRE", "05/03/2024", "amanha"};
        // One bad element is enough to abandon the whole list.
        QTest::newRow("DENTRO one element") << Crit{{}, "data", "DENTRO", "05/03/2024, 32/01/2024", {}};
    }
    void invalidDateAbandons()
    {
        QFETCH(Crit, crit);
        // A working filter is applied first, so there is a filtered query and a kept row whose
        // survival can be checked.
        auto w = browse();
        {
            ui::Script s;
            s.modal("F_FiltroGlobal2", fillAndOk({{{}, "nome", "INICIADO", "A", {}}}));
            w->B_Filtro->click();
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        }
        const QStringList sql = w->MainTable->sql();
        const QStringList kept = w->kept();
        QCOMPARE(w->ids(), (QList<int>{1}));

        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({crit}));
        s.answer("Data Inválida!");
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(s.messages.size(), 1);
        // The exact text, "\n\r" included, with the error icon and caption checked next.
        QCOMPARE(s.messages[0].text, QString("Data Inválida!\n\rFormato válido : DD/MM/AAAA"));
        QCOMPARE(s.messages[0].icon, ui::Icon::Error);
        QCOMPARE(s.messages[0].caption, ui::dlgCaption(ui::DlgType::Error));
        QCOMPARE(w->MainTable->sql(), sql);
        QCOMPARE(w->ids(), (QList<int>{1}));
        QCOMPARE(w->kept(), kept);
    }

    // What the database (or the number conversion) refuses fails the trial: the message,
    // and the list as it was. Inside a transaction the trial does not spoil it.
    void rejectedCriterion_data()
    {
        QTest::addColumn<Crit>("crit");
        QTest::addColumn<bool>("inTransaction");
        QTest::newRow("letters for a number") << Crit{{}, "valor", "IGUAL", "abc", {}} << false;
        QTest::newRow("one bad list element") << Crit{{}, "valor", "DENTRO", "1, abc", {}} << false;
        // The value converts, but LIKE on a numeric column is refused by the database during the
        // trial.
        QTest::newRow("LIKE on a number") << Crit{{}, "valor", "INICIADO", "1", {}} << false;
        // An empty operand on an integer column is refused, where on a text column it would go out
        // as null.
        QTest::newRow("empty number") << Crit{{}, "id", "MENOR", {}, {}} << false;
        QTest::newRow("letters for a number, in a transaction")
            << Crit{{}, "valor", "IGUAL", "abc", {}} << true;
    }
    void rejectedCriterion()
    {
        QFETCH(Crit, crit);
        QFETCH(bool, inTransaction);
        auto w = browse();
        const QStringList sql = w->MainTable->sql();
        // A pending update inside an open transaction; the failed trial must neither end it nor
        // lose the update.
        if (inTransaction) {
            m_c->startTransaction();
            m_c->exec(QStringLiteral("update public.filtro_teste set valor = 2 where id = 1"));
        }
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({crit}));
        s.answer("Erro no Critério de Seleção!");
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(s.messages.size(), 1);
        QCOMPARE(s.messages[0].text, QString("Erro no Critério de Seleção!"));
        QCOMPARE(s.messages[0].icon, ui::Icon::Error);
        QCOMPARE(w->MainTable->sql(), sql);
        QCOMPARE(w->ids(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        // Criteria are kept only after a successful filter, so a first attempt that fails keeps
        // nothing.
        QCOMPARE(w->kept(), QStringList());
        if (inTransaction) {
            QVERIFY(m_c->inTransaction());
            QCOMPARE(m_c->exec(QStringLiteral("select valor from public.filtro_teste where id = 1"))
                         .value(0, 0)
                         .toDouble(),
                     2.0);
            // The rollback restores row 1's value of 1.50, which later tests rely on.
            m_c->rollback();
        }
    }

    // A query with a WHERE of its own at its outer level cannot take the conditions.
    void queryWithOwnWhereFailsTrial()
    {
        // No WHERE marker and a WHERE at the outer level: the builder has nowhere to put the
        // conditions, so even a valid criterion fails.
        auto w = browse({"select id, nome, valor, data from public.filtro_teste where grupo = :GRUPO",
                         "/* Clausula ORDER BY */", "ORDER BY id"});
        QCOMPARE(w->ids(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        ui::Script s;
        s.modal("F_FiltroGlobal2", fillAndOk({{{}, "nome", "IGUAL", "Alface", {}}}));
        s.answer("Erro no Critério de Seleção!");
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(w->ids(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // Only columns of the browse query reach the statement: a kept row naming anything
    // else fails the trial.
    void unknownColumnRefused()
    {
        auto w = browse();
        w->Q_Criterio_Filtro2->append();
        w->Q_Criterio_Filtro2->field(0).setValue("E");
        // The column name smuggles a quote and an OR into what would be an identifier. It is
        // written straight into the kept criteria, bypassing the drop-down.
        w->Q_Criterio_Filtro2->field(1).setValue("nome\" is not null or \"id");
        w->Q_Criterio_Filtro2->field(2).setValue("NULO");
        w->Q_Criterio_Filtro2->post();
        const QStringList sql = w->MainTable->sql();
        ui::Script s;
        s.modal("F_FiltroGlobal2", [](QDialog* d) {
            auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
            // Not among the entries: the drop-down shows no column.
            CriterioPanel* p = f->DBCtrlGrid1->panel(0);
            // If the panel is missing or the drop-down shows any column, the window is rejected
            // instead of confirmed, and the filter is never tried.
            if (!p || p->DBComboBox1->currentIndex() != -1) return int(QDialog::Rejected);
            f->B_OK->click();
            return d->result();
        });
        s.answer("Erro no Critério de Seleção!");
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QCOMPARE(w->MainTable->sql(), sql);
        // All eight group-1 rows remain: the smuggled condition neither ran nor narrowed the list.
        QCOMPARE(w->ids().size(), 8);
    }

    // The criteria survive in the browse form only through a successful filter; OK with
    // no rows takes the filter away again, parameters and ORDER BY kept.
    void keptCriteriaAndRemovingTheFilter()
    {
        auto w = browse();
        {
            ui::Script s;
            s.modal("F_FiltroGlobal2", fillAndOk({{{}, "nome", "IGUAL", "Alface", {}}}));
            w->B_Filtro->click();
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        }
        QCOMPARE(w->ids(), (QList<int>{1}));
        QCOMPARE(w->kept(), (QStringList{"E|nome|IGUAL|Alface|"}));
        const QStringList filtered = w->MainTable->sql();

        // Cancel after changing the value: nothing changes, nothing kept.
        {
            ui::Script s;
            s.modal("F_FiltroGlobal2", [](QDialog* d) {
                auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
                // If the kept row is not shown, the window is closed untouched, and the
                // comparisons that follow catch it.
                if (f->DBCtrlGrid1->panelCount() != 1) return int(QDialog::Accepted);
                QTest::keyClicks(f->DBCtrlGrid1->panel(0)->DBEdit1, "x");
                f->B_Cancela->click();
                return d->result();
            });
            w->B_Filtro->click();
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        }
        QCOMPARE(w->MainTable->sql(), filtered);
        QCOMPARE(w->kept(), (QStringList{"E|nome|IGUAL|Alface|"}));

        // A failed filter: the rows shown next time are still those of the last success.
        {
            ui::Script s;
            s.modal("F_FiltroGlobal2", [](QDialog* d) {
                auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
                // "Alface" as an operand of the numeric column cannot be converted, so this OK
                // fails the trial.
                choose(f->DBCtrlGrid1->panel(0)->DBComboBox1, "valor");
                f->B_OK->click();
                return d->result();
            });
            s.answer("Erro no Critério de Seleção!");
            w->B_Filtro->click();
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        }
        // The filtered query from the last success stays in force, and so do its rows.
        QCOMPARE(w->MainTable->sql(), filtered);
        QCOMPARE(w->ids(), (QList<int>{1}));

        // Reopened: the last applied row; deleted, then OK: the filter is gone.
        QString shown;
        {
            ui::Script s;
            s.modal("F_FiltroGlobal2", [&shown](QDialog* d) {
                auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
                if (f->DBCtrlGrid1->panelCount() != 1) return int(QDialog::Rejected);
                shown = panelText(f->DBCtrlGrid1->panel(0));
                // The only row is deleted and OK pressed on an empty grid, which removes the
                // filter altogether.
                f->nbDelete->click();
                f->B_OK->click();
                return d->result();
            });
            w->B_Filtro->click();
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        }
        QCOMPARE(shown, QString("E|nome|IGUAL|Alface|"));
        QCOMPARE(w->ids(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
        // Five lines: the query, the ORDER BY marker and the sort.
        QStringList expected = TF_Teste::baseSql();
        expected.removeAt(3); // the WHERE marker goes with the old conditions
        QCOMPARE(w->MainTable->sql(), expected);
        QCOMPARE(w->MainTable->params().size(), 1); // the browse query's own; old operands dropped
        QCOMPARE(w->MainTable->param("GRUPO").toInt(), 1);
        QCOMPARE(w->kept(), QStringList());
    }

    // The window, a new row's defaults, and the rules of the value boxes.
    void windowNewRowAndEditingRules()
    {
        auto w = browse();
        ui::Script s;
        QStringList problems;
        // Failures are gathered here instead of going through QVERIFY, which cannot stand in a
        // lambda that returns int. They are reported once the window has closed.
        const auto check = [&problems](bool ok, const QString& what) {
            if (!ok) problems << what;
        };
        s.modal("F_FiltroGlobal2", [&](QDialog* d) {
            auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
            check(f->windowTitle() == "Filtro", "caption");
            check(f->B_OK->text() == "&OK" && f->B_Cancela->text() == "&Cancela", "tool bar");
            QStringList labels;
            for (QLabel* l : f->Panel2->findChildren<QLabel*>())
                labels << l->text();
            check(labels == QStringList({"Critério de Seleção", "Campo", "Operador", "Valor"}),
                  "header: " + labels.join(','));
            check(f->DBNavigator1->findChildren<QToolButton*>().size() == 2, "navigator buttons");
            // A fresh browse window has no kept criteria, so the grid opens with no row.
            check(f->DBCtrlGrid1->panelCount() == 0, "starts empty");

            f->nbInsert->click();
            CriterioPanel* p = f->DBCtrlGrid1->currentPanel();
            if (!p) {
                problems << "no row";
                return int(QDialog::Rejected);
            }
            // A new row defaults to connector "E", the first column (id) and IGUAL, with both
            // operands empty.
            check(panelText(p) == "E|id|IGUAL||", "defaults: " + panelText(p));
            check(p->DBComboBox2->count() == TF_FiltroGlobal2::operadores().size(), "operators");
            // The four columns of the browse query, in its select order; data is the fourth.
            check(p->DBComboBox1->count() == 4 && p->DBComboBox1->itemText(3) == "data", "columns");
            check(!p->DBEdit1->isReadOnly() && p->DBEdit2->isReadOnly(), "IGUAL: second value locked");
            check(p->DBEdit2->cursor().shape() == Qt::ForbiddenCursor, "no cursor");
            check(p->DBComboBox3->isEditable() == false && p->DBComboBox1->isEditable() == false &&
                      p->DBComboBox2->isEditable() == false,
                  "listed entries only");

            // Tab order within the row and on to the next row.
            f->nbInsert->click();
            CriterioPanel* first = f->DBCtrlGrid1->panel(0);
            CriterioPanel* second = f->DBCtrlGrid1->panel(1);
            QList<QWidget*> chain;
            // Walks the focus chain from the first row's connector, keeping only Tab-focusable
            // widgets, until six are found. The sixth must be the second row's connector.
            for (QWidget* x = first->DBComboBox3; chain.size() < 6; x = x->nextInFocusChain())
                if (x->focusPolicy() & Qt::TabFocus) chain << x;
            check(chain == QList<QWidget*>({first->DBComboBox3, first->DBComboBox1, first->DBComboBox2,
                                            first->DBEdit1, first->DBEdit2, second->DBComboBox3}),
                  "tab order");
            // The row added for the tab check is removed again, and the editing checks go on with
            // the current panel.
            f->DBCtrlGrid1->deleteRow();
            p = f->DBCtrlGrid1->currentPanel();

            choose(p->DBComboBox2, "ENTRE");
            check(!p->DBEdit2->isReadOnly() && p->DBEdit2->cursor().shape() == Qt::IBeamCursor,
                  "ENTRE: second value open");
            QTest::keyClicks(p->DBEdit1, "1");
            QTest::keyClicks(p->DBEdit2, "5");
            check(panelText(p) == "E|id|ENTRE|1|5", "typed: " + panelText(p));
            // Leaving ENTRE clears the second operand and locks its box again.
            choose(p->DBComboBox2, "MAIOR");
            check(panelText(p) == "E|id|MAIOR|1|" && p->DBEdit2->isReadOnly(),
                  "other than ENTRE clears the second value");
            choose(p->DBComboBox2, "NULO");
            check(panelText(p) == "E|id|NULO||", "NULO clears both: " + panelText(p));
            check(p->DBEdit1->isReadOnly() && p->DBEdit1->cursor().shape() == Qt::ForbiddenCursor,
                  "NULO: first value locked");
            // Typing into a locked box is ignored; the text stays empty.
            QTest::keyClicks(p->DBEdit1, "9");
            check(p->DBEdit1->text().isEmpty(), "locked box takes no typing");

            // Cancel, so that nothing typed here is kept. The last two checks below confirm this.
            f->B_Cancela->click();
            return d->result();
        });
        w->B_Filtro->click();
        QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join("; ")));
        QCOMPARE(w->ids().size(), 8);
        QCOMPARE(w->kept(), QStringList());
    }
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// in declaration order.
QTEST_MAIN(TstFilter)
#include "tst_filter.moc"
