// The batch requisition by lot, opened from the detail form of a requisition of
// warehouse 10: its filters, the listing by chamber, the accounting requirement, the
// item values, and Requisitar writing every ticked box or none.
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <libpq-fe.h>
#include <thread>

using namespace kolva;
using namespace Qt::StringLiterals;

using Lote = TF_Requisitar_Produto_Lote;

// Qt Test class that drives the batch requisition window through the requisition list and its
// detail form, against a test database. Most window tests create their own requisition with
// newRequisicao and put back any rows they change through scope guards. Errors raised inside UI
// handlers are gathered in m_errors, and cleanup turns them into a failure.
class TstLote : public QObject
{
    Q_OBJECT
public:
    // What another station does to the listed boxes before Requisitar.
    enum class Outra { Toma, Expede, Cancela, ExpedeDurante, Fecha };
    // Registers Outra with the meta-object system, so QTest::addColumn and QFETCH can carry it as
    // a data column in refusedRunKeepsEverything_data.
    Q_ENUM(Outra)

private:
    // Owns the test database for the whole run; openRaw and openConnection hand out further
    // connections to it. cleanupTestCase resets it last, after the raw handle is finished.
    std::unique_ptr<test::TestDb> m_db;
    // Raw libpq handle from openRaw(1), given to DBSync at startup and closed with PQfinish in
    // cleanupTestCase.
    PGconn* m_host = nullptr;
    // Texts of exceptions raised in UI handlers. init clears it and cleanup fails the test when it
    // is not empty, so a handler error counts even when every check passed.
    QStringList m_errors;

    // Runs the statement on the connection db() returns, the same one the window uses, so the test
    // reads what the window wrote without another session.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }
    // Reads the first column of the first row as an int. It serves count(*) queries and
    // single-value selects such as expedido + cancelado.
    int count(const QString& s, const data::Params& p = {}) { return sql(s, p).value(0, 0).toInt(); }

    // A new open requisition of company 1, warehouse 10, dated today; gone with its items
    // when the scope ends.
    qlonglong m_req = 0;
    // Stores the new id in m_req, which inBatch locates, and returns a guard holding that id. The
    // caller must keep the guard in a named variable (keep), or the cleanup runs at the end of the
    // statement.
    auto newRequisicao(int tipo)
    {
        // Open ('A'), dated today, company 1 and warehouse 10, matching the warehouse condition
        // that available counts boxes by.
        m_req =
            sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, :t, 'REQ', 'A')"
                u" returning id_requisicao_produto"_s,
                {{u"t"_s, tipo}})
                .value(0, 0)
                .toLongLong();
        // The id is captured by value, so a later call that overwrites m_req does not redirect
        // this cleanup.
        return qScopeGuard([this, id = m_req] {
            // Sets the requisition back to 'A' before the deletes, since refusedRunKeepsEverything
            // closes it from another connection.
            sql(u"update kolva_ven.requisicao_produto set situacao = 'A' where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            // Items go first, as they name the requisition through id_requisicao_produto.
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }
    // Counts the items stored for one requisition; 0 right after a refusal means nothing of the
    // run was written.
    int itemsOf(qlonglong id)
    {
        return count(
            u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
            {{u"id"_s, id}});
    }
    // Available boxes of a product in warehouse 10, one chamber or (0) all.
    int available(int produto, int camara)
    {
        // Mirrors the filter the listing is expected to apply: not shipped, not cancelled, not on
        // an order lot or another requisition item, not blocked (null counts as 0) and produced no
        // later than today. Passing :c = 0 drops the chamber condition.
        return count(u"select count(*) from kolva_pcp.lote_entrada l where l.sequencial_produto = :p"
                     u" and l.codigo_almoxarifado = 10 and (:c = 0 or l.id_camara = :c)"
                     u" and l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
                     u" and l.id_requisicao_produto_item is null and coalesce(l.bloqueado, 0) = 0"
                     u" and (l.data_producao is null or l.data_producao::date <= current_date)"_s,
                     {{u"p"_s, produto}, {u"c"_s, camara}});
    }

    // Opens requisition m_req in the detail form, its batch window from there, and runs
    // `action` in the batch window. Afterwards: the items the detail grid shows.
    int m_detailItems = -1;
    // True when the batch window was gone or hidden after the action. Only Requisitar closes it,
    // so this shows that a run went through.
    bool m_batchClosed = false;
    // Registers two modal handlers on script and then clicks Altera. The detail form's handler
    // clicks the batch button, which opens the batch window whose handler runs action. When the
    // batch window is gone, the detail handler reads its grid count and leaves through Sair.
    void inBatch(ui::Script& script, const std::function<void(Lote*)>& action)
    {
        // The global pointer is set before show, so code that reaches the list form through
        // globals() finds this instance.
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        // If the requisition is not found, QVERIFY returns from inBatch here: no dialog opens,
        // action never runs and the results stay at their reset values.
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        // Reset on each call, so a test that never reaches the detail grid sees -1 and not an
        // earlier test's count.
        m_detailItems = -1;
        m_batchClosed = false;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            e->b_RequisitarLote->click();
            // Read after the batch window's click returns, so the count includes any items
            // Requisitar wrote, as shown in the detail grid.
            m_detailItems = e->qryRequisicaoProdutoItem->recordCount();
            e->B_Sair->click();
            // Answers the detail form's modal with the form's own result code.
            return d->result();
        });
        script.modal(u"F_Requisitar_Produto_Lote"_s, [&](QDialog* d) {
            // QPointer, because Requisitar may close the window and it may be deleted before the
            // checks below; a null pointer counts as closed.
            QPointer<Lote> f = static_cast<Lote*>(d);
            action(f);
            // Requisitar closes the window; anything else leaves it open.
            m_batchClosed = !f || !f->isVisible();
            // Leaves through Sair when still open, so the batch modal ends and the detail form's
            // click can return.
            if (f && f->isVisible()) f->B_Sair->click();
            return 0;
        });
        w->B_Altera->click();
    }
    // Sets the edit's value and then calls the field's exit handler through ui::guard, as leaving
    // the field would. The checks that run on leaving a field fire at this point.
    static void set(Lote* f, TNumEdit* e, double v, void (Lote::*exit)())
    {
        e->setValue(v);
        ui::guard([&] { (f->*exit)(); });
    }
    // Fills chamber, product, account and cost object in that order, each followed by its exit
    // check, then clicks execute. Account and cost object default to 0.
    static void list(Lote* f, int camara, int produto, int conta = 0, int objeto = 0)
    {
        set(f, f->edt_Camara, camara, &Lote::edt_CamaraExit);
        set(f, f->edt_Produto, produto, &Lote::edt_ProdutoExit);
        set(f, f->edt_ContaContabil, conta, &Lote::edt_ContaContabilExit);
        set(f, f->edt_ObjetoCusto, objeto, &Lote::edt_ObjetoCustoExit);
        // Runs the listing with the filters just checked.
        f->b_executa->click();
    }
    // Ticks or unticks a box by view row, through the model's check-state role on column 0. View
    // rows can differ from dataset rows, which is why other code converts them with datasetRow.
    static void tick(Lote* f, int viewRow, bool on = true)
    {
        QAbstractItemModel* m = f->cxGrid1DBTableView1->model();
        QVERIFY(m->setData(m->index(viewRow, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    }
    // Reads the sel field of each dataset record in dataset order, not view order. The result
    // lines up index by index with positions found through datasetRow.
    static QList<int> ticks(Lote* f)
    {
        QList<int> out;
        data::Dataset* q = f->Q_ConsultaGrid;
        for (int i = 0; i < q->recordCount(); ++i)
            out << q->valueAt(i, q->fieldIndex(u"sel"_s)).toInt();
        return out;
    }

private slots:
    // Opens the database and a raw connection, starts the module and passes the raw handle to
    // DBSync. The exception handler is installed only after this startup.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        // Collects UI exception texts instead of letting them escape; cleanup reports them after
        // each test.
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    void init() { m_errors.clear(); }
    // Fails a test that raised any UI exception, with every text joined one per line.
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    // Reverse of initTestCase: the module is unloaded before the raw handle is finished and the
    // database is dropped.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // Rows for lote::valorTotal: cost times weight when the unit is KG, cost times quantity
    // otherwise. For example, 18.75 × 9.5 = 178.125 by weight and 22 × 12 = 264 by quantity.
    void rules_data()
    {
        QTest::addColumn<double>("custo");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<double>("peso");
        QTest::addColumn<double>("quantidade");
        QTest::addColumn<double>("total");
        QTest::newRow("KG: by weight") << 18.75 << "KG" << 9.5 << 3.0 << 178.125;
        QTest::newRow("CX: by quantity") << 22.0 << "CX" << 6.0 << 12.0 << 264.0;
        // The unit as the item stores it: trimmed and in upper case.
        QTest::newRow("kg in lower case is KG") << 2.0 << "kg" << 5.0 << 3.0 << 10.0;
        // " KG " with blanks still counts as KG, so the value is 2 × 5 weight = 10.
        QTest::newRow("KG with blanks is KG") << 2.0 << " KG " << 5.0 << 3.0 << 10.0;
        // "KGS" is a different unit, so it is valued by quantity: 2 × 3 = 6.
        QTest::newRow("KGS is not KG") << 2.0 << "KGS" << 5.0 << 3.0 << 6.0;
        // A zero cost gives zero whatever the unit or amounts.
        QTest::newRow("no cost") << 0.0 << "KG" << 5.0 << 1.0 << 0.0;
    }
    void rules()
    {
        QFETCH(double, custo);
        QFETCH(QString, unidade);
        QFETCH(double, peso);
        QFETCH(double, quantidade);
        QFETCH(double, total);
        // QCOMPARE on doubles uses a fuzzy comparison, so 178.125 matches within rounding.
        QCOMPARE(lote::valorTotal(custo, unidade, peso, quantidade), total);
    }
    // Wording by count: an empty list gives a generic sentence, one to ten boxes are each named
    // with "e" before the last, and more than ten give the count and the first ten names.
    void refusalNamesTheBoxes_data()
    {
        QTest::addColumn<int>("tomadas");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown box") << 0 << u"Uma das caixas marcadas não está mais disponível"_s;
        QTest::newRow("one") << 1 << u"A caixa C1 não está mais disponível"_s;
        QTest::newRow("three") << 3 << u"As caixas C1, C2 e C3 não estão mais disponíveis"_s;
        QTest::newRow("ten") << 10 << u"As caixas C1, C2, C3, C4, C5, C6, C7, C8, C9 e C10 não estão"_s;
        QTest::newRow("twelve")
            << 12
            << u"12 caixas não estão mais disponíveis (as primeiras: C1, C2, C3, C4, C5, C6, C7, C8, C9, C10)"_s;
    }
    // Checks only the start of the message and that it ends with the nothing-written sentence in
    // either capitalisation, leaving the text in between free.
    void refusalNamesTheBoxes()
    {
        QFETCH(int, tomadas);
        QFETCH(QString, expected);
        QStringList caixas;
        // Box names C1 up to Cn, one for each box taken.
        for (int i = 1; i <= tomadas; ++i)
            caixas << u"C%1"_s.arg(i);
        const QString m = lote::mensagemIndisponiveis(caixas);
        QVERIFY2(m.startsWith(expected), qPrintable(m));
        QVERIFY(m.endsWith(u"nenhum item foi gravado."_s) || m.endsWith(u"Nenhum item foi gravado."_s));
    }

    // numberArray and textArray build PostgreSQL array literals: elements joined by commas in
    // braces, a null QVariant written as NULL, text quoted with its quote and backslash escaped.
    // An empty list gives {}.
    void arrays()
    {
        QCOMPARE(lote::numberArray({QVariant(qlonglong(1)), QVariant(2.5), QVariant()}), u"{1,2.5,NULL}"_s);
        QCOMPARE(lote::numberArray({}), u"{}"_s);
        QCOMPARE(lote::textArray({QVariant(u"KG"_s), QVariant(u"a\"b\\c"_s), QVariant()}),
                 u"{\"KG\",\"a\\\"b\\\\c\",NULL}"_s);
        // The database reads them back as written.
        const data::Result r =
            sql(u"select cast(:t as varchar[]) = array['KG', 'a\"b\\c', null]::varchar[],"
                u" cast(:n as numeric[]) = array[1, 2.5, null]::numeric[]"_s,
                {{u"t"_s, lote::textArray({QVariant(u"KG"_s), QVariant(u"a\"b\\c"_s), QVariant()})},
                 {u"n"_s, lote::numberArray({QVariant(qlonglong(1)), QVariant(2.5), QVariant()})}});
        // The text array matched, nulls included.
        QVERIFY(r.value(0, 0).toBool());
        QVERIFY(r.value(0, 1).toBool());
    }

    // Chamber 0 is every chamber of the warehouse.
    void listsByChamber_data()
    {
        QTest::addColumn<int>("camara");
        QTest::addColumn<QString>("label");
        QTest::newRow("every chamber") << 0 << "<Todos>";
        QTest::newRow("chamber 1") << 1 << "CÂMARA 01 - RESFRIADOS";
        QTest::newRow("chamber 2") << 2 << "CÂMARA 02 - CONGELADOS";
    }
    void listsByChamber()
    {
        QFETCH(int, camara);
        QFETCH(QString, label);
        // Chamber 0 and type 5: a movement type that needs no account, per accountingRequirement.
        auto keep = newRequisicao(5);
        const int expected = available(3, camara);
        // At least one box must be available, or comparing row counts would prove nothing.
        QVERIFY(expected > 0);
        // For the every-chamber row there must be more boxes than chamber 1 alone, so a listing
        // that ignored chamber 0 would give a different count.
        QVERIFY(camara != 0 || expected > available(3, 1));
        int rows = -1;
        QString shown, productLabel;
        ui::Script script;
        // Checks the opening state, then lists and records what the grid and labels show, for
        // checks after the window closes.
        inBatch(script, [&](Lote* f) {
            QCOMPARE(f->windowTitle(), u"Requisição de Produto em Lote"_s);
            QCOMPARE(f->dbtxt_Camara->text(), u"<Todos>"_s); // every opening starts at 0
            list(f, camara, 1003);
            rows = f->cxGrid1DBTableView1->model()->rowCount();
            shown = f->dbtxt_Camara->text();
            productLabel = f->dbtxt_Produto->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(rows, expected);
        QCOMPARE(shown, label);
        QCOMPARE(productLabel, u"COSTELA SUÍNA CONGELADA"_s);
        QCOMPARE(itemsOf(m_req), 0); // leaving without Requisitar writes nothing
    }

    // A box the item editor and the scan refuse, blocked or produced after the requisition's
    // day, is not offered by the batch either.
    void refusedBoxesAreNotListed_data()
    {
        // Each change is written into the SQL text of the update, one fixed text per row.
        QTest::addColumn<QString>("change");
        QTest::newRow("blocked") << u"bloqueado = 1"_s;
        // Production at 07:00 tomorrow makes data_producao::date later than today, so the date
        // condition drops the box.
        QTest::newRow("produced tomorrow") << u"data_producao = current_date + 1 + time '07:00'"_s;
    }
    void refusedBoxesAreNotListed()
    {
        QFETCH(QString, change);
        auto keep = newRequisicao(5);
        // Boxes available before the change; the listing must show exactly one fewer.
        const int before = available(3, 0);
        // Takes the lowest-id box that passes the availability conditions other than the date. Its
        // original bloqueado and data_producao are kept for the restore.
        const data::Result box = sql(
            u"select id_lote_entrada, numero_caixa::text, bloqueado, data_producao from "
            u"kolva_pcp.lote_entrada"
            u" where sequencial_produto = 3 and codigo_almoxarifado = 10 and expedido = 0 and cancelado = 0"
            u" and id_item_pedido_lote is null and id_requisicao_produto_item is null"
            u" and coalesce(bloqueado, 0) = 0 order by id_lote_entrada limit 1"_s);
        QCOMPARE(box.rowCount(), 1);
        const QVariant id = box.value(0, 0);
        const QString caixa = box.value(0, 1).toString();
        sql(u"update kolva_pcp.lote_entrada set %1 where id_lote_entrada = :id"_s.arg(change),
            {{u"id"_s, id}});
        // Restores both columns from the saved row whatever the change was. box was declared
        // before the guard, so it still exists when the guard runs.
        const auto restore = qScopeGuard([&] {
            sql(u"update kolva_pcp.lote_entrada set bloqueado = :b, data_producao = :d where id_lote_entrada = :id"_s,
                {{u"b"_s, box.value(0, 2)}, {u"d"_s, box.value(0, 3)}, {u"id"_s, id}});
        });
        QStringList shown;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            data::Dataset* q = f->Q_ConsultaGrid;
            for (int i = 0; i < q->recordCount(); ++i)
                shown << q->valueAt(i, q->fieldIndex(u"Número Caixa"_s)).toString();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The changed box, by its number, is not in the listing.
        QVERIFY2(!shown.contains(caixa), qPrintable(caixa));
        // Only the changed box drops out: before − 1.
        QCOMPARE(shown.size(), before - 1);
    }

    // Each row expects exactly one message box; the caption tells an information message from a
    // warning.
    void filterMessages_data()
    {
        QTest::addColumn<int>("camara");
        QTest::addColumn<int>("produto");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("caption");
        QTest::newRow("unknown chamber") << 99 << 0 << "Camara não cadastrada."
                                         << ".:: Informação ::.";
        QTest::newRow("product not in the chamber")
            << 2 << 1001 << "Produto não cadastrado ou não movimentado no Almoxarifado/Câmara selecionado."
            << ".:: Informação ::.";
        // With neither product nor chamber, the refusal comes only on execute, not on leaving the
        // fields.
        QTest::newRow("no product") << 0 << 0 << "Produto deve ser informado."
                                    << ".:: Advertência ::.";
    }
    void filterMessages()
    {
        QFETCH(int, camara);
        QFETCH(int, produto);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        auto keep = newRequisicao(5);
        ui::Script script;
        script.answer(message);
        bool open = false;
        inBatch(script, [&](Lote* f) {
            set(f, f->edt_Camara, camara, &Lote::edt_CamaraExit);
            set(f, f->edt_Produto, produto, &Lote::edt_ProdutoExit);
            // Execute is clicked only in the no-product row; the other rows are refused on leaving
            // a field.
            if (produto == 0 && camara == 0) f->b_executa->click();
            // After any of these refusals the grid's dataset must still be closed.
            open = f->Q_ConsultaGrid->isOpen();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.first().caption, caption);
        QVERIFY(!open);
    }

    // An accounted movement type needs the account, and the account's cost object when
    // the account keeps cost centres; other types need neither.
    void accountingRequirement_data()
    {
        // An empty message means both the listing and Requisitar go through. Otherwise the same
        // message is expected twice, once from each.
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("conta");
        QTest::addColumn<int>("objeto");
        QTest::addColumn<QString>("message");
        QTest::newRow("not accounted, nothing given") << 5 << 0 << 0 << "";
        QTest::newRow("accounted, no account") << 1 << 0 << 0 << "Conta Contábil deve ser informado.";
        QTest::newRow("accounted, cost centre account, no cost object")
            << 1 << 311003 << 0 << "Objeto de Custo deve ser informado.";
        QTest::newRow("accounted, cost centre account and cost object") << 1 << 311003 << 102 << "";
        QTest::newRow("accounted, account without cost centre") << 1 << 311004 << 0 << "";
    }
    void accountingRequirement()
    {
        QFETCH(int, tipo);
        QFETCH(int, conta);
        QFETCH(int, objeto);
        QFETCH(QString, message);
        auto keep = newRequisicao(tipo);
        // Every available box in chamber 1. All of them are ticked, and on success each must
        // become an item.
        const int boxes = available(3, 1);
        ui::Script script;
        if (!message.isEmpty())
            script.answer(message).answer(message); // listing, then Requisitar
        else
            script.answer(u"%1 caixas foram requisitadas."_s.arg(boxes));
        // True when the listing opened with at least one row, i.e. the requirement did not stop
        // it.
        bool listed = false;
        inBatch(script, [&](Lote* f) {
            list(f, 1, 1003, conta, objeto);
            listed = f->Q_ConsultaGrid->isOpen() && !f->Q_ConsultaGrid->isEmpty();
            if (!listed) {
                // Listed with the requirement met, then the requirement dropped: Requisitar refuses.
                set(f, f->edt_ContaContabil, 311003, &Lote::edt_ContaContabilExit);
                set(f, f->edt_ObjetoCusto, 102, &Lote::edt_ObjetoCustoExit);
                // Lists with a valid account and cost object, then sets the failing values back,
                // so only Requisitar's own check can refuse the run.
                f->b_executa->click();
                set(f, f->edt_ContaContabil, conta, &Lote::edt_ContaContabilExit);
                set(f, f->edt_ObjetoCusto, objeto, &Lote::edt_ObjetoCustoExit);
            }
            // Ticks every listed box, then tries to requisition them.
            f->B_SelecionarTodos_NFS->click();
            f->B_Requisitar->click();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // A refused listing, a window left open and no items all go together with a non-empty
        // message.
        QCOMPARE(listed, message.isEmpty());
        QCOMPARE(m_batchClosed, message.isEmpty());
        QCOMPARE(itemsOf(m_req), message.isEmpty() ? boxes : 0);
        if (message.isEmpty()) {
            // Every written item carries the account and cost object given (null where 0 was
            // given), origin P and the session user.
            QCOMPARE(count(u"select count(*) from kolva_ven.requisicao_produto_item where "
                           u"id_requisicao_produto = :id"
                           u" and codigo_empenho is not distinct from :c and codigo_objeto_custo is not "
                           u"distinct from :o"
                           u" and origem = 'P' and usuario = session_user"_s,
                           {{u"id"_s, m_req},
                            {u"c"_s, conta ? QVariant(conta) : QVariant()},
                            {u"o"_s, objeto ? QVariant(objeto) : QVariant()}}),
                     itemsOf(m_req));
            // The detail grid shows the same items the table holds.
            QCOMPARE(m_detailItems, itemsOf(m_req));
        }
    }

    // The value by weight for KG and by quantity otherwise; a quantity typed in the
    // grid is the one stored and used.
    void itemValues_data()
    {
        QTest::addColumn<int>("produto");
        QTest::addColumn<double>("custo");
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<QString>(
            "unidadeMaterial"); // the material's unit as registered; empty: as in the demo
        // An empty unidadeMaterial leaves the material's unit as it is.
        QTest::newRow("KG") << 1003 << 18.75 << "KG" << QString();
        QTest::newRow("CX") << 1004 << 22.0 << "CX" << QString();
        // Stored as "KG", so valued as KG.
        QTest::newRow("kg registered in lower case, with a blank") << 1003 << 18.75 << "KG"
                                                                   << " kg";
    }
    void itemValues()
    {
        QFETCH(int, produto);
        QFETCH(double, custo);
        QFETCH(QString, unidade);
        QFETCH(QString, unidadeMaterial);
        auto keep = newRequisicao(5);
        // The material's unit before the test, put back by the guard.
        const QString unidadeAntes =
            sql(u"select codigo_unidade_medida from kolva_mat.material where codigo_material = :m"_s,
                {{u"m"_s, produto}})
                .value(0, 0)
                .toString();
        // Assigns the old unit back before deleting the added one, so no material still names the
        // unit being removed.
        auto restore = qScopeGuard([&] {
            if (unidadeMaterial.isEmpty()) return;
            sql(u"update kolva_mat.material set codigo_unidade_medida = :u where codigo_material = :m"_s,
                {{u"u"_s, unidadeAntes}, {u"m"_s, produto}});
            sql(u"delete from kolva_mat.unidade_medida where codigo_unidade_medida = :u"_s,
                {{u"u"_s, unidadeMaterial}});
        });
        // Registers the unit with its odd case and blank, and gives it to the product. The stored
        // codigo_unidade_digitada must still come out as KG.
        if (!unidadeMaterial.isEmpty()) {
            sql(u"insert into kolva_mat.unidade_medida (codigo_unidade_medida, descricao) values (:u, 'QUILO')"_s,
                {{u"u"_s, unidadeMaterial}});
            sql(u"update kolva_mat.material set codigo_unidade_medida = :u where codigo_material = :m"_s,
                {{u"u"_s, unidadeMaterial}, {u"m"_s, produto}});
        }
        QList<int> afterMark, afterUnmark, afterInvert;
        qlonglong editedBox = 0;
        ui::Script script;
        // Two boxes are written in the end: the first ticked, then the second.
        script.answer(u"2 caixas foram requisitadas."_s);
        inBatch(script, [&](Lote* f) {
            list(f, 0, produto);
            auto* grid = f->cxGrid1DBTableView1;
            QVERIFY(grid->model()->rowCount() >= 2);
            // Selection buttons first: Mark ticks every box, Unmark clears them all.
            f->B_SelecionarTodos_NFS->click();
            afterMark = ticks(f);
            f->B_DesmarcarTodos_NFS->click();
            afterUnmark = ticks(f);
            // With only the first box ticked, Invert leaves all the others ticked: n − 1 ticks.
            tick(f, 0);
            f->B_InverterSelecao_NFS->click();
            afterInvert = ticks(f);
            f->B_InverterSelecao_NFS->click(); // back to the first box alone
            tick(f, 1);
            // The first box's quantity typed as 7.
            QAbstractItemModel* m = grid->model();
            // Column 3 of the view is taken as the quantity; the stored item must carry 7 and not
            // the box's own quantity.
            QVERIFY(m->setData(m->index(0, 3), 7, Qt::EditRole));
            data::Dataset* q = f->Q_ConsultaGrid;
            // Reads the edited box's id through datasetRow, since view row 0 need not be dataset
            // row 0. The stored items are matched by this id.
            editedBox = q->valueAt(grid->datasetRow(0), q->fieldIndex(u"id_lote_entrada"_s)).toLongLong();
            f->B_Requisitar->click();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const int n = afterMark.size();
        QCOMPARE(afterMark, QList<int>(n, 1));
        QCOMPARE(afterUnmark, QList<int>(n, 0));
        QCOMPARE(afterInvert.count(1), n - 1);
        QVERIFY(m_batchClosed);
        QCOMPARE(itemsOf(m_req), 2);
        QCOMPARE(m_detailItems, 2);
        // Each item beside its box: the item's quantity, weight, values and unit, the box's
        // quantity and weight, the origin, the user, the back-link and the terminal name.
        const data::Result r = sql(
            u"select i.id_lote_entrada, i.quantidade, i.peso, i.valor_unitario, i.valor_total,"
            u" i.codigo_unidade_digitada, l.quantidade, l.peso, i.origem, i.usuario = session_user,"
            u" l.id_requisicao_produto_item = i.id_requisicao_produto_item, i.nome_terminal"
            u" from kolva_ven.requisicao_produto_item i join kolva_pcp.lote_entrada l using (id_lote_entrada)"
            u" where i.id_requisicao_produto = :id order by i.id_requisicao_produto_item"_s,
            {{u"id"_s, m_req}});
        QCOMPARE(r.rowCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const bool edited = r.value(i, 0).toLongLong() == editedBox;
            // Expected quantity: 7 for the edited box, the box's own quantity for the other.
            const double quantidade = edited ? 7 : r.value(i, 6).toDouble();
            QCOMPARE(r.value(i, 1).toDouble(), quantidade);
            // The weight always comes from the box.
            QCOMPARE(r.value(i, 2).toDouble(), r.value(i, 7).toDouble());
            QCOMPARE(r.value(i, 3).toDouble(), custo);
            QCOMPARE(r.value(i, 5).toString(), unidade);
            // Expected total by the valorTotal rule: cost × box weight for KG, else cost × the
            // quantity stored. Compared within 1e-6, as the stored value is read back from the
            // database.
            const double total = custo * (unidade == u"KG"_s ? r.value(i, 7).toDouble() : quantidade);
            QVERIFY2(qAbs(r.value(i, 4).toDouble() - total) < 1e-6, qPrintable(r.value(i, 4).toString()));
            QCOMPARE(r.value(i, 8).toString(), u"P"_s);
            QVERIFY(r.value(i, 9).toBool());
            // The box now points at the item that took it, so it no longer counts as available.
            QVERIFY(r.value(i, 10).toBool());
            QCOMPARE(r.value(i, 11).toString(), NomeEstacao()); // the station, as on every other path
        }
        // One of the two stored items is the edited box.
        QVERIFY(r.value(0, 0).toLongLong() == editedBox || r.value(1, 0).toLongLong() == editedBox);
    }

    // From the keyboard: leaving a field checks it, F3 opens its lookup, F9 lists.
    void keyboard()
    {
        // Type 5, so no account is required for the listing.
        auto keep = newRequisicao(5);
        int rows = -1;
        QString camaraAfterLookup, focusAfterMessage;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            QApplication::setActiveWindow(f);
            f->edt_Camara->setFocus();
            // Types a chamber that the Return check refuses.
            QTest::keyClicks(f->edt_Camara, u"77"_s);
            // The answer is queued just before Return, since Return's exit check raises the
            // message.
            script.answer(u"Camara não cadastrada."_s);
            QTest::keyClick(f->edt_Camara, Qt::Key_Return); // Enter: the next field, after the check
            QCoreApplication::processEvents();
            // Read after pending events run, so focus reflects where the refusal left it.
            focusAfterMessage =
                QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            // Rejects the next modal, the F3 lookup, so no chamber is chosen and the chamber stays
            // at 0.
            script.modal(QString(), [](QDialog*) { return int(QDialog::Rejected); }); // nothing chosen
            f->edt_Camara->setFocus();
            QTest::keyClick(f->edt_Camara, Qt::Key_F3);
            camaraAfterLookup = f->dbtxt_Camara->text();
            f->edt_Produto->setFocus();
            QTest::keyClicks(f->edt_Produto, u"1003"_s);
            // The product is typed but not left; F9 must still list with it.
            QTest::keyClick(f->edt_Produto, Qt::Key_F9);
            rows = f->cxGrid1DBTableView1->model()->rowCount();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // After the refusal, focus stays on the chamber edit instead of moving to the next field.
        QCOMPARE(focusAfterMessage, u"edt_Camara"_s);
        QCOMPARE(camaraAfterLookup, u"<Todos>"_s);
        // F9 listed every chamber, as the rejected lookup left chamber 0.
        QCOMPARE(rows, available(3, 0));
    }

    // Requisitar says what it did: how many boxes it requisitioned, or that none was ticked
    // (then nothing is written, and the window stays for the ticks).
    void requisitarSaysWhatItDid_data()
    {
        QTest::addColumn<int>("ticked");      // boxes ticked from the top; -1: every box listed
        QTest::addColumn<QString>("message"); // %1: the boxes listed
        QTest::addColumn<QString>("caption");
        // Stored as the int of ui::Icon, so the value fits a data column and compares as an int.
        QTest::addColumn<int>("icon");
        // From the click to the detail grid showing the new items: the accounting check,
        // then the header, the boxes and the costs, then the inserts with the commit and the
        // grid's read.
        QTest::addColumn<int>("roundTrips");
        // Nothing ticked costs no round trip: the refusal comes before the database is used.
        QTest::newRow("nothing ticked")
            << 0 << "Nenhuma caixa marcada para requisitar. Marque as caixas que deseja requisitar."
            << ".:: Advertência ::." << int(ui::Icon::Warning) << 0;
        // One box takes the same 3 round trips as every box listed.
        QTest::newRow("one box") << 1 << "1 caixa foi requisitada."
                                 << ".:: Informação ::." << int(ui::Icon::Information) << 3;
        QTest::newRow("every box listed") << -1 << "%1 caixas foram requisitadas."
                                          << ".:: Informação ::." << int(ui::Icon::Information) << 3;
    }
    void requisitarSaysWhatItDid()
    {
        QFETCH(int, ticked);
        QFETCH(QString, message);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        QFETCH(int, roundTrips);
        auto keep = newRequisicao(5);
        const int listed = available(3, 0);
        QVERIFY(listed > 1);
        // Fills %1 with the number of boxes listed.
        if (message.contains(u"%1"_s)) message = message.arg(listed);
        // ticked -1 means every box, so the expected item count is the listed count.
        const int expected = ticked < 0 ? listed : ticked;
        // Counts all items in the table, so a row written to any requisition would show in the
        // difference.
        const qint64 before = count(u"select count(*) from kolva_ven.requisicao_produto_item"_s);
        ui::Script script;
        script.answer(message);
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            if (ticked < 0) f->B_SelecionarTodos_NFS->click();
            for (int i = 0; i < ticked; ++i)
                tick(f, i);
            // Round trips are counted around the click only, not the listing or the ticking.
            const qint64 trips = db().stats().roundTrips;
            f->B_Requisitar->click();
            QCOMPARE(db().stats().roundTrips - trips, roundTrips);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Exactly one message box, whatever the outcome.
        QCOMPARE(script.messages.size(), 1);
        QCOMPARE(script.messages.first().text, message);
        QCOMPARE(script.messages.first().caption, caption);
        QCOMPARE(int(script.messages.first().icon), icon);
        // The window closes only when something was written.
        QCOMPARE(m_batchClosed, expected > 0);
        QCOMPARE(count(u"select count(*) from kolva_ven.requisicao_produto_item"_s), before + expected);
        QCOMPARE(itemsOf(m_req), expected);
        QCOMPARE(m_detailItems, expected);
    }

    // A run of more boxes than one statement writes goes in the same three round trips; its
    // progress bar is painted as each statement's answer comes in, up to the whole run.
    void aLargeRunInThreeRoundTrips()
    {
        // First id and box number of the added boxes; the guard deletes every item and box from
        // this id up.
        constexpr qlonglong kPrimeira = 8800000;
        // Enough boxes for the bar to pass 2,000 and 4,000, the values the checks below expect.
        constexpr int kCaixas = 4500;
        // generate_series adds boxes with weight 5 + (i % 100) / 100.0 (for example i = 123 gives
        // 5.23), quantity 1, produced yesterday, in chamber 1 and not blocked, so each one passes
        // available.
        sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
            u" sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
            u" id_camara, expedido, cancelado, bloqueado, liberado, especie_movimento)"
            u" select :first + i, 1, :first + i, 3, 5 + i % 100 / 100.0, 1, current_date - 1,"
            u" current_date - 1, 10, 1, 0, 0, 0, 1, 'PRD' from generate_series(0, :n - 1) i"_s,
            {{u"first"_s, kPrimeira}, {u"n"_s, kCaixas}});
        // Items first, then the boxes they name.
        auto dropBoxes = qScopeGuard([this, kPrimeira] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada >= :a"_s,
                {{u"a"_s, kPrimeira}});
            sql(u"delete from kolva_pcp.lote_entrada where id_lote_entrada >= :a"_s, {{u"a"_s, kPrimeira}});
        });
        auto keep = newRequisicao(5);
        const int listed = available(3, 0);
        // At least kCaixas, since the product's other boxes are listed too.
        QVERIFY(listed >= kCaixas);
        // The values the bar showed each time it was painted.
        struct BarPaints : QObject
        {
            QList<int> values;
            // Records the bar's value on each paint of a QProgressBar whose parent is named
            // progressRequisitar. Returning false lets the paint go on.
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (auto* bar = qobject_cast<QProgressBar*>(o);
                    bar && e->type() == QEvent::Paint && bar->parentWidget() &&
                    bar->parentWidget()->objectName() == u"progressRequisitar"_s)
                    values << bar->value();
                return false;
            }
        } paints;
        // An application-wide filter, as the bar only exists inside the window while the run goes.
        qApp->installEventFilter(&paints);
        // Declared after paints, so the filter is removed before paints is destroyed.
        auto removeFilter = qScopeGuard([&] { qApp->removeEventFilter(&paints); });
        ui::Script script;
        script.answer(u"%1 caixas foram requisitadas."_s.arg(listed));
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            QCOMPARE(f->Q_ConsultaGrid->recordCount(), listed);
            f->B_SelecionarTodos_NFS->click();
            const qint64 trips = db().stats().roundTrips;
            f->B_Requisitar->click();
            // The same three round trips as for a single box.
            QCOMPARE(db().stats().roundTrips - trips, 3);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(itemsOf(m_req), listed);
        QCOMPARE(m_detailItems, listed);
        // Shown before the run, then at 2,000, 4,000 and every box.
        QVERIFY2(paints.values.contains(2000) && paints.values.contains(4000) &&
                     paints.values.contains(listed),
                 qPrintable(QDebug::toString(paints.values)));
        // The painted values never go back down.
        QVERIFY(std::is_sorted(paints.values.begin(), paints.values.end()));
    }

    // Other stations take, ship or cancel listed boxes, or close the requisition, before
    // Requisitar: nothing of the run is stored; the window stays, names every box gone and
    // unticks them, keeping the other ticks and the quantities typed, so one more Requisitar
    // writes the rest.
    void refusedRunKeepsEverything_data()
    {
        // taken is how many boxes the other station changes; its rows are spread through the grid.
        QTest::addColumn<Outra>("outra");
        QTest::addColumn<int>("taken");
        QTest::newRow("a box taken by another station") << Outra::Toma << 1;
        QTest::newRow("five boxes taken by another station") << Outra::Toma << 5;
        QTest::newRow("twelve boxes taken by another station") << Outra::Toma << 12;
        QTest::newRow("a box shipped by another station") << Outra::Expede << 1;
        QTest::newRow("a box cancelled by another station") << Outra::Cancela << 1;
        QTest::newRow("a box being shipped by another station when the run checks it")
            << Outra::ExpedeDurante << 1;
        // No box changes; closing the requisition is what makes the run fail.
        QTest::newRow("the requisition closed by another station") << Outra::Fecha << 0;
    }
    void refusedRunKeepsEverything()
    {
        QFETCH(Outra, outra);
        QFETCH(int, taken);
        const bool closeIt = outra == Outra::Fecha;
        auto keep = newRequisicao(5);
        // A second connection acts as the other station; its changes are made outside the window's
        // connection.
        auto other = m_db->openConnection(1);
        // The other station's own requisition, which takes the boxes in the Toma rows.
        const qlonglong otherReq =
            other
                ->exec(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                       u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                       u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5, 'REQ', "
                       u"'A')"
                       u" returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        auto dropOther = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, otherReq}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, otherReq}});
        });
        QList<qlonglong> changedIds;
        // Resets the shipped and cancelled flags on the boxes changed, after the test.
        auto restoreBoxes = qScopeGuard([&] {
            for (const qlonglong id : changedIds)
                sql(u"update kolva_pcp.lote_entrada set expedido = 0, cancelado = 0 where id_lote_entrada = :l"_s,
                    {{u"l"_s, id}});
        });
        QStringList takenBoxes;
        QList<int> ticksBefore, ticksAfter;
        QVariant qtdAfter;
        QString message;
        bool stillOpen = false, closedAfterRetry = false;
        int itemsAfterRefusal = -1;
        ui::Script script;
        inBatch(script, [&](Lote* f) {
            list(f, 0, 1003);
            data::Dataset* q = f->Q_ConsultaGrid;
            auto* grid = f->cxGrid1DBTableView1;
            // View rows 0 and 1 stay untouched and rows 2, 4, … are changed, so 2 × taken + 2 rows
            // are needed. For example, 5 taken uses view rows 2, 4, 6, 8 and 10 out of at least
            // 12.
            QVERIFY(grid->model()->rowCount() >= 2 * taken + 2);
            f->B_SelecionarTodos_NFS->click();
            tick(f, 1, false); // one box the clerk left out
            QAbstractItemModel* m = grid->model();
            // Quantity 4 on the first box. It must survive the refusal and be written on the
            // retry.
            QVERIFY(m->setData(m->index(0, 3), 4, Qt::EditRole));
            ticksBefore = ticks(f);
            // The closing is written by the other connection after the ticks, so it happens
            // between listing and Requisitar.
            if (closeIt) {
                script.answer(
                    u"Não é possivel alterar itens desta Requisição, pois a mesma já foi Fechada"_s);
                other->exec(
                    u"update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = :id"_s,
                    {{u"id"_s, m_req}});
            } else {
                // Every other box in the grid from the third on is the other station's.
                for (int i = 0; i < taken; ++i) {
                    // The dataset position of the view row, which indexes ticksBefore and the
                    // dataset fields.
                    const int pos = grid->datasetRow(2 + 2 * i);
                    const QVariant id = q->valueAt(pos, q->fieldIndex(u"id_lote_entrada"_s));
                    takenBoxes << q->valueAt(pos, q->fieldIndex(u"Número Caixa"_s)).toString();
                    ticksBefore[pos] = 0; // unticked by the refusal
                    switch (outra) {
                    case Outra::Toma:
                        other->exec(
                            u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item,"
                            u" id_requisicao_produto, id_lote_entrada, sequencial_produto, peso,"
                            u" quantidade, codigo_unidade_digitada, valor_unitario, valor_total, usuario,"
                            u" origem) values (nextval('kolva_ven.sq_requisicao_produto_item'), :r, :l, 3,"
                            u" 1, 1, 'KG', 0, 0, session_user, 'P')"_s,
                            {{u"r"_s, otherReq}, {u"l"_s, id}});
                        break;
                    case Outra::Expede:
                        changedIds << id.toLongLong();
                        other->exec(
                            u"update kolva_pcp.lote_entrada set expedido = 1 where id_lote_entrada = :l"_s,
                            {{u"l"_s, id}});
                        break;
                    case Outra::Cancela:
                        changedIds << id.toLongLong();
                        other->exec(
                            u"update kolva_pcp.lote_entrada set cancelado = 1 where id_lote_entrada = :l"_s,
                            {{u"l"_s, id}});
                        break;
                    case Outra::ExpedeDurante:
                        // Shipped but not committed yet: the other station commits once
                        // this station's run waits for the box.
                        changedIds << id.toLongLong();
                        // Opens a transaction on the other connection, so its row lock on the box
                        // is held until commitLater commits.
                        other->startTransaction();
                        other->exec(
                            u"update kolva_pcp.lote_entrada set expedido = 1 where id_lote_entrada = :l"_s,
                            {{u"l"_s, id}});
                        break;
                    case Outra::Fecha:
                        break;
                    }
                }
                // Answer for the refusal message that names the boxes.
                script.answer(u"mais dispon"_s);
            }
            std::thread commitLater;
            if (outra == Outra::ExpedeDurante)
                commitLater =
                    std::thread([&other, watch = m_db->openRaw(1), pid = PQbackendPID(db().handle())] {
                        const QByteArray waiting =
                            "select count(*) from pg_locks where not granted and pid = " +
                            QByteArray::number(pid);
                        for (int i = 0; i < 3000; ++i) {
                            PGresult* r = PQexec(watch, waiting.constData());
                            const bool waits =
                                PQresultStatus(r) == PGRES_TUPLES_OK && PQgetvalue(r, 0, 0)[0] != '0';
                            PQclear(r);
                            if (waits) break;
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                        PQfinish(watch);
                        try {
                            other->commit();
                        } catch (const std::exception&) {
                            // The box stays unshipped: the run goes through and the checks below say so.
                        }
                    });
            // In the ExpedeDurante row this click waits on the locked box until the thread
            // commits.
            f->B_Requisitar->click();
            // Joined before the window's state is read, so the thread's commit and its use of
            // other have finished.
            if (commitLater.joinable()) commitLater.join();
            // The last message shown, checked below for the box names.
            if (!script.messages.isEmpty()) message = script.messages.last().text;
            stillOpen = f->isVisible();
            ticksAfter = ticks(f);
            // The typed quantity of the first row, read after the refusal.
            qtdAfter = q->valueAt(grid->datasetRow(0), q->fieldIndex(u"Qtd."_s));
            itemsAfterRefusal = itemsOf(m_req);
            if (!closeIt && stillOpen) {
                // One more round writes the boxes still ticked.
                QPointer<Lote> window = f;
                // Expects as many boxes as ticks remain in ticksBefore, from which the taken boxes
                // were already unticked.
                script.answer(u"%1 caixas foram requisitadas."_s.arg(ticksBefore.count(1)));
                f->B_Requisitar->click();
                // The retry must go through and close the window.
                closedAfterRetry = !window || !window->isVisible();
            }
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(stillOpen);
        QCOMPARE(itemsAfterRefusal, 0);
        // The refusal unticked exactly the boxes taken and kept every other tick.
        QCOMPARE(ticksAfter, ticksBefore);
        QCOMPARE(qtdAfter.toDouble(), 4.0);
        // No transaction is left open on the window's connection after the refusal.
        QVERIFY(!db().inTransaction());
        if (closeIt) {
            QCOMPARE(itemsOf(m_req), 0);
            return;
        }
        // What the other station did stands.
        if (outra == Outra::Toma) QCOMPARE(itemsOf(otherReq), taken);
        // Each shipped or cancelled box still has exactly one of the two flags set.
        for (const qlonglong id : changedIds)
            QCOMPARE(
                count(u"select expedido + cancelado from kolva_pcp.lote_entrada where id_lote_entrada = :l"_s,
                      {{u"l"_s, id}}),
                1);
        // Every box gone is named, or the count and the first ten.
        QVERIFY2(message.contains(u"nenhum item foi gravado"_s), qPrintable(message));
        // Above ten boxes the message starts with the count.
        if (taken > 10) QVERIFY2(message.startsWith(u"%1 caixas"_s.arg(taken)), qPrintable(message));
        // The first ten taken boxes, or all of them if fewer, are named.
        for (int i = 0; i < std::min(taken, 10); ++i)
            QVERIFY2(message.contains(takenBoxes[i]), qPrintable(message));
        // The retry wrote the boxes still ticked, the edited quantity with them.
        QVERIFY(closedAfterRetry);
        // The retry wrote every box still ticked.
        QCOMPARE(itemsOf(m_req), int(ticksBefore.count(1)));
        // Exactly one item carries the typed quantity 4.
        QCOMPARE(count(u"select count(*) from kolva_ven.requisicao_produto_item"
                       u" where id_requisicao_produto = :id and quantidade = 4"_s,
                       {{u"id"_s, m_req}}),
                 1);
    }
};

// Creates the application the windows need and runs the private slots as tests, each data row
// separately.
QTEST_MAIN(TstLote)
#include "tst_lote.moc"
