// The item editor opened from the detail form of a new requisition of warehouse 10 and
// driven from the keyboard against the demo data: each origin end to end, every posting
// refusal with its message and focus, the checks a re-posted row skips, marks, values,
// accounts and cost objects, pallets, "&Novo", two stations on one box, a failed commit.
#include "C_PesquisaGlobal5.h"
#include "ComPort.h"
#include "NumEdit.h"
#include "Rotinas.h"
#include "ScanGate.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "dataset.h"
#include "datasetmodel.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "ptypair.h"
#include "rotinasbanco.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <libpq-fe.h>
#include <sys/ioctl.h>
#include <thread>

using namespace kolva;
using namespace Qt::StringLiterals;

using Item = TF_RequisicaoProdutoItem;
using Detalhe = TF_RequisicaoProdutoDetalhe;

// Qt Test case class: it owns the test database, one raw connection on it and a temporary
// directory for the whole run, and its helpers seed requisition rows and drive the forms from the
// keyboard. Each private slot is one case. Exceptions that reach the ui handler are collected in
// m_errors, and cleanup fails any case that leaves one behind.
class TstItem : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Opened on database 1 in initTestCase and handed to DBSync. postingRefusals samples its
    // transaction status while a message is up. It is closed with PQfinish only after the module
    // is unloaded.
    PGconn* m_host = nullptr;
    // Texts of the exceptions the ui exception handler caught during the current case. A case that
    // expects one, such as the failed commit, must check it and clear it itself, or cleanup fails
    // that case.
    QStringList m_errors;
    // Holds the base temporary directory and the XDG configuration folder for the whole run, so
    // its lifetime must cover every case.
    QTemporaryDir m_temp;

    // Every seed, check and cleanup statement goes through db(). That is the same object whose
    // round-trip counter and transaction state the cases read.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }
    // First column of the first row, used for counts, single values and ids returned by
    // "returning".
    QVariant one(const QString& s, const data::Params& p = {}) { return sql(s, p).value(0, 0); }

    // A new open requisition of company 1, warehouse 10, dated today; gone with its items
    // when the scope ends.
    qlonglong m_req = 0;
    // Sets m_req before anything else runs, and items(), stored() and inEditor all read it. Each
    // case must therefore call this before those helpers, and must keep the returned guard in a
    // named local so the rows live until the case ends.
    auto newRequisicao(int tipo)
    {
        // The id comes from the header sequence through "returning". The company, warehouse 10,
        // today's date and the open state 'A' are fixed. Only the movement type varies: 5 in most
        // cases, 1, 4 or 99 where a type rule is under test.
        m_req =
            one(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, :t, 'REQ', 'A')"
                u" returning id_requisicao_produto"_s,
                {{u"t"_s, tipo}})
                .toLongLong();
        // The id is captured by value, so the guard deletes this requisition even if m_req is
        // overwritten later. The items are deleted before the header they point to.
        return qScopeGuard([this, id = m_req] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }
    int items()
    {
        // The number of item rows of m_req. After a refused post or a discarded editor the cases
        // expect 0.
        return one(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                   {{u"id"_s, m_req}})
            .toInt();
    }
    // The requisition's items as "box/product/unit/quantity/total/account/cost object/origin", by box.
    QStringList stored()
    {
        // One string per item. trim_scale drops trailing zeros, so a quantity of 1.000 reads "1"
        // and a total of 627.900 reads "627.9". A missing box, account, cost object or origin
        // reads "-". Sorting by the whole string sorts by box number, with manual items ("-")
        // apart from the boxes.
        const data::Result r = sql(
            u"select coalesce(l.numero_caixa::text, '-') || '/' || p.codigo_produto || '/' || "
            u"i.codigo_unidade_digitada"
            u" || '/' || trim_scale(i.quantidade) || '/' || trim_scale(round(i.valor_total, 4)) || '/'"
            u" || coalesce(i.codigo_empenho::text, '-') || '/' || coalesce(i.codigo_objeto_custo::text, '-')"
            u" || '/' || coalesce(i.origem, '-')"
            u"  from kolva_ven.requisicao_produto_item i"
            u"  join kolva_ven.produto p on p.sequencial_produto = i.sequencial_produto"
            u"  left join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
            u" where i.id_requisicao_produto = :id order by 1"_s,
            {{u"id"_s, m_req}});
        QStringList out;
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toString();
        return out;
    }

    // Keys into a field, then Enter: the field is left and its check runs.
    static void enter(QWidget* field, const QString& text)
    {
        // The field's window is made active first, so focus moves and leaving checks behave as
        // they do for a user at the keyboard.
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        // Selecting first makes the typed text replace the field's contents instead of being
        // appended to them.
        if (auto* l = qobject_cast<QLineEdit*>(field)) l->selectAll();
        QTest::keyClicks(field, text);
        // Return is what leaves the field and runs its check. processEvents then lets queued
        // handlers run before the caller reads the form, including the focus moves that follow a
        // refusal.
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    // A refused field emptied again, as the user does before leaving the window.
    static void clear(QWidget* field)
    {
        // Delete after selecting all empties the field without pressing Return, so the field's
        // check does not run again and no second refusal appears.
        field->setFocus();
        if (auto* l = qobject_cast<QLineEdit*>(field)) l->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
    }
    // Index into the origin radio group. The stored rows show 0 as the own-label box (origin 'P'),
    // 1 as the external-label box ('T') and 2 as the manual item ('M').
    static void origem(Item* f, int index)
    {
        QAbstractButton* b = f->rgOrigemProduto->button(index);
        b->setFocus();
        // Space on the focused button selects it as a user would, so the group's click handling
        // runs.
        QTest::keyClick(b, Qt::Key_Space);
    }
    static void save(Item* f)
    {
        QApplication::setActiveWindow(f);
        // Ctrl+S goes to the widget that has the keyboard, or to the form when none has, so the
        // save shortcut starts from the field being edited.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_S,
                        Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    static QString focused()
    {
        // The designer object name of the focused widget, such as "edNumeroCaixa", or an empty
        // string when nothing has focus.
        QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QString();
    }

    // Opens requisition m_req in the detail form and the item editor from there (a new
    // item, or the first item marked and changed), and runs `action` in the editor.
    Detalhe* m_detail = nullptr;
    // The count held by the detail form's item query once the editor has returned. It stays -1
    // when the detail handler never ran.
    int m_detailItems = -1;
    // True when `action` itself left the editor closed, for example by a successful save. It is
    // read before inEditor closes the editor with Sair.
    bool m_editorClosed = false;
    // Two modal handlers are queued, and their order matters. Clicking B_Altera opens the detail
    // form, whose handler clicks Add or Modify. That opens the editor, whose handler runs
    // `action`. Only after the editor returns does the detail handler go on to count the items,
    // run `after` and leave.
    void inEditor(ui::Script& script, const std::function<void(Item*)>& action, bool novo = true,
                  const std::function<void(Detalhe*)>& after = {})
    {
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        // QVERIFY returns from inEditor on failure, so neither handler runs. Locating m_req makes
        // the new requisition the current row that B_Altera opens.
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        m_detailItems = -1;
        m_editorClosed = false;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<Detalhe*>(d);
            m_detail = e;
            if (novo) {
                e->b_Adiciona->click();
            } else {
                // Modify works on the marked items, so the first grid row is checked through the
                // model before b_Modifica is clicked.
                e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked,
                                             Qt::CheckStateRole);
                e->b_Modifica->click();
            }
            // This is read after the editor has closed, so it includes anything the editor just
            // saved.
            m_detailItems = e->qryRequisicaoProdutoItem->recordCount();
            if (after) after(e);
            e->B_Sair->click();
            return d->result();
        });
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
            // A QPointer becomes null if the dialog is deleted while `action` runs.
            QPointer<Item> f = static_cast<Item*>(d);
            QApplication::setActiveWindow(f);
            action(f);
            m_editorClosed = !f->isVisible();
            // An editor that `action` left open is closed with Sair. Cases that leave an unsaved
            // item script the "Deseja gravar" question for that close.
            if (f->isVisible()) f->B_Sair->click();
            return d->result();
        });
        // This click drives the whole chain and returns only after both modal handlers have ended.
        w->B_Altera->click();
        // Cleared so nothing later reads the detail form after it has closed.
        m_detail = nullptr;
    }

    // An item of the requisition, box 100109 of product 1001 with account 311001 and cost object 101.
    void storeItem()
    {
        // Lot 19, product sequence 1, cost object 101, account 311001 and origin 'P' on one KG
        // item. Its total 203.49 is 5.1 kg × 39.90, so the row reads
        // "100109/1001/KG/1/203.49/311001/101/P" until a case changes it.
        sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
            u"id_requisicao_produto,"
            u" id_lote_entrada, sequencial_produto, codigo_objeto_custo, codigo_empenho, peso, quantidade,"
            u" codigo_unidade_digitada, valor_unitario, valor_total, usuario, origem, nome_terminal)"
            u" values (nextval('kolva_ven.sq_requisicao_produto_item'), :r, 19, 1, 101, 311001, 5.1, 1, 'KG',"
            u" 39.90, 203.49, session_user, 'P', 'KOLVA')"_s,
            {{u"r"_s, m_req}});
    }

    // This machine as a station whose barcode reader is on `port`.
    auto readerStation(const QString& port)
    {
        // ClientName names this machine's station KOLVASCAN, the same name as the row inserted
        // below.
        qputenv("ClientName", "KOLVASCAN");
        // The new id is one above the table's largest, since no sequence is used. The port name is
        // stored in upper case, and the reader is set to 9600 baud, 8 data bits, 1 stop bit, no
        // parity and no flow control.
        sql(u"insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, "
            u"porta_leitor, tipo_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor,"
            u" paridade_leitor, controle_fluxo_leitor, terminal_sem_porta_serial)"
            u" values ((select max(id_parametro_balanca) + 1 from kolva_pcp.parametro_balanca), 1, "
            u"'KOLVASCAN', upper(:porta), 'S', 9600, 8, 1, 'Nenhum', 'Nenhum', 0)"_s,
            {{u"porta"_s, port}});
        // Removes the environment variable and the station row together, so the next case reads no
        // reader station.
        return qScopeGuard([this] {
            qunsetenv("ClientName");
            sql(u"delete from kolva_pcp.parametro_balanca where estacao = 'KOLVASCAN'"_s);
        });
    }
    static ComPort* portOf(QObject* editor)
    {
        // Only a direct child named ComPortLeitor is taken. A null editor gives null.
        return editor ? editor->findChild<ComPort*>(u"ComPortLeitor"_s, Qt::FindDirectChildrenOnly) : nullptr;
    }

private slots:
    void initTestCase()
    {
        // Order matters here. The database and its raw connection exist before the module windows
        // are registered and started, and DBSync gets that connection before any form opens.
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        // Temporary files, and through XDG_CONFIG_HOME the user's configuration folder, point into
        // m_temp, so nothing is read from or written to the real user's folders.
        setDiretorioTemporarioBase(m_temp.path());
        // This user's configuration folder (PORT.INI) is the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(u"config"_s)));
        // Exceptions are recorded rather than failing the case at once. This lets the modal
        // handlers finish, and cleanup then reports every text collected.
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    void init() { m_errors.clear(); }
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    void cleanupTestCase()
    {
        // The module is unloaded before the raw connection is finished and the database dropped,
        // the reverse of initTestCase.
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // ------------------------------------------------------------ origins

    void ownLabelBox()
    {
        // Movement type 5 is the plain type that the most cases use: it lets an item save with
        // only the group's default account.
        const auto req = newRequisicao(5);
        ui::Script script;
        QString produto, unidade, conta;
        bool contaLocked = false, focusOnBox = false, palletOffered = false;
        inEditor(script, [&](Item* f) {
            // Read before anything is typed: a new item opens with the keyboard in the box field.
            focusOnBox = focused() == u"edNumeroCaixa"_s;
            palletOffered = f->cbPallet->isEnabled();
            enter(f->edNumeroCaixa, u"100004"_s);
            produto = f->lbProduto->text();
            unidade = f->edUnidade->text();
            conta = f->DBEdit1->text();
            contaLocked = !f->DBEdit1->isEnabled();
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(focusOnBox);
        QVERIFY(palletOffered);
        QCOMPARE(produto, u"ALCATRA BOVINA CONGELADA"_s);
        QCOMPARE(unidade, u"KG"_s);
        // The group's default account, locked, with the one cost object it takes.
        QCOMPARE(conta, u"311003"_s);
        QVERIFY(contaLocked);
        QVERIFY(m_editorClosed);
        QCOMPARE(m_detailItems, 1);
        // Box 100004 stores product 1002 as one KG item totalling 627.9. The group's default
        // account 311003 and that account's only cost object 102 are filled in without being
        // typed.
        QCOMPARE(stored(), QStringList{u"100004/1002/KG/1/627.9/311003/102/P"_s});
        // The terminal stored on the item must be this station's name as NomeEstacao reports it.
        QCOMPARE(
            one(u"select nome_terminal from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, m_req}})
                .toString(),
            NomeEstacao());
    }

    // The box field's check reads the box, its product, the material's unit and its single
    // account in one round trip, all as of one moment; inside a transaction of the host's
    // (where they could not share one) the product's reads follow the box's. A box of
    // another product after the first takes that product's.
    void theBoxFieldChecksInOneRoundTrip_data()
    {
        QTest::addColumn<QStringList>("caixas");
        QTest::addColumn<bool>("hostTransaction");
        QTest::addColumn<QString>("produto");
        // Counts only the last box's check: with two boxes, the first box's trips are overwritten.
        QTest::addColumn<int>("trips"); // the last box's check
        QTest::newRow("a box") << QStringList{u"100004"_s} << false << u"ALCATRA BOVINA CONGELADA"_s << 1;
        QTest::newRow("a box of another product after it")
            << QStringList{u"100004"_s, u"100109"_s} << false << u"PICANHA BOVINA RESFRIADA"_s << 1;
        QTest::newRow("inside the host's transaction")
            << QStringList{u"100004"_s} << true << u"ALCATRA BOVINA CONGELADA"_s << 2;
    }
    void theBoxFieldChecksInOneRoundTrip()
    {
        QFETCH(QStringList, caixas);
        QFETCH(bool, hostTransaction);
        QFETCH(QString, produto);
        QFETCH(int, trips);
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString shown, unidade, conta;
        qint64 measured = -1;
        inEditor(script, [&](Item* f) {
            // A transaction opened on db() before the checks. The round trips are then counted
            // inside it, and the rollback below leaves nothing open.
            if (hostTransaction) db().startTransaction();
            for (const QString& caixa : caixas) {
                // Typed, then checked as a command checks the field it leaves.
                f->edNumeroCaixa->setFocus();
                f->edNumeroCaixa->selectAll();
                QTest::keyClicks(f->edNumeroCaixa, caixa);
                // The counter is read just around the check, so typing and the rest of the form
                // add nothing to `measured`.
                const qint64 before = db().stats().roundTrips;
                // ExecutaOnExit runs the check of the field being left directly, without Return
                // moving focus. ui::guard wraps the call.
                ui::guard([&] { f->ExecutaOnExit(); });
                measured = db().stats().roundTrips - before;
            }
            shown = f->lbProduto->text();
            unidade = f->edUnidade->text();
            conta = f->DBEdit1->text();
            // Rolled back inside the editor, so the requisition's cleanup guard and later cases
            // run with no transaction held. The final QVERIFY checks exactly that.
            if (hostTransaction) db().rollback();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(shown, produto);
        QCOMPARE(unidade, u"KG"_s);
        QCOMPARE(conta, u"311003"_s);
        QCOMPARE(measured, trips);
        QVERIFY(!db().inTransaction());
    }

    void externalLabelBoxTakesTheNewest()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        bool weightNext = false;
        inEditor(script, [&](Item* f) {
            // External label: the product button is shown and the box field is disabled, because
            // the box is chosen from the product and weight typed.
            origem(f, 1);
            QVERIFY(f->b_Produto->isVisible());
            QVERIFY(!f->edNumeroCaixa->isEnabled());
            enter(f->edCodigoProduto, u"1002"_s);
            // After the product, the keyboard moves to one of the account, cost object or weight
            // fields, depending on which ones the product leaves to fill.
            weightNext =
                focused() == u"DBEdit1"_s || focused() == u"edObjCusto"_s || focused() == u"edPeso"_s;
            enter(f->edPeso, u"20.5"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(weightNext);
        // Two boxes of 20.5 kg: the one produced last.
        QCOMPARE(stored(), QStringList{u"100302/1002/KG/1/861/311003/102/T"_s});
    }

    // A box already held by an item is not offered: the next one of that product and weight is.
    void externalLabelSkipsBoxesAlreadyHeld()
    {
        // An item of requisition 1 holds box 100302, so the lookup must go past it to box 100301
        // of the same product and weight.
        sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
            u"id_requisicao_produto,"
            u" id_lote_entrada, sequencial_produto, peso, quantidade, codigo_unidade_digitada, "
            u"valor_unitario,"
            u" valor_total, usuario, origem)"
            u" select nextval('kolva_ven.sq_requisicao_produto_item'), 1, l.id_lote_entrada, "
            u"l.sequencial_produto,"
            u" l.peso, 1, 'KG', 1, l.peso, session_user, 'T' from kolva_pcp.lote_entrada l"
            u" where l.numero_caixa = 100302"_s);
        // Removes only that item, identified through the box's lot, so requisition 1's own items
        // are untouched.
        const auto undo = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1 and "
                u"id_lote_entrada ="
                u" (select id_lote_entrada from kolva_pcp.lote_entrada where numero_caixa = 100302)"_s);
        });
        const auto req = newRequisicao(5);
        ui::Script script;
        inEditor(script, [&](Item* f) {
            origem(f, 1);
            enter(f->edCodigoProduto, u"1002"_s);
            enter(f->edPeso, u"20.5"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // 861 is 20.5 kg × 42.00, the same price as in the previous case.
        QCOMPARE(stored(), QStringList{u"100301/1002/KG/1/861/311003/102/T"_s});
    }

    void manualItem()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        bool quantityOn = false;
        inEditor(script, [&](Item* f) {
            // Manual origin: quantity is typed instead of taken from a box, so its field is
            // enabled.
            origem(f, 2);
            quantityOn = f->edQuantidade->isEnabled();
            enter(f->edCodigoProduto, u"2001"_s);
            enter(f->edQuantidade, u"10"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(quantityOn);
        // Ten units of product 2001 total 32, so its price is 3.20 a unit. A manual item has no
        // box, account or cost object.
        QCOMPARE(stored(), QStringList{u"-/2001/UN/10/32/-/-/M"_s});
    }

    void codesTakeDigitsOnly()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        // The whole refusal text, quoting the typed "12A4", is scripted for the box field.
        script.answer(u"Número da caixa inválido: \"12A4\". Informe somente números."_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString product, account;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"12A4"_s);
            clear(f->edNumeroCaixa);
            origem(f, 2);
            // The product field keeps only the digits of "2a0b0c1", which gives 2001. The account
            // field, given "x", ends up empty, and nothing is saved because the close is answered
            // No.
            enter(f->edCodigoProduto, u"2a0b0c1"_s);
            product = f->edCodigoProduto->text();
            enter(f->DBEdit1, u"x"_s);
            account = f->DBEdit1->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(product, u"2001"_s);
        QVERIFY(account.isEmpty());
        QCOMPARE(items(), 0);
    }

    void boxNotFoundInTheField()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Caixa não encontrada ou já expedida/cancelada!"_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString focus;
        inEditor(script, [&](Item* f) {
            // Box 100202 is refused as shipped. The extra processEvents lets the focus come back
            // after the message before it is read.
            enter(f->edNumeroCaixa, u"100202"_s); // shipped
            QCoreApplication::processEvents();
            focus = focused();
            clear(f->edNumeroCaixa);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The refusal is shown as a warning, with the form's warning caption.
        QCOMPARE(script.messages.first().caption, u".:: Advertência ::."_s);
        QCOMPARE(focus, u"edNumeroCaixa"_s);
    }

    void boxRefusals_data()
    {
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<QString>("message");
        // Several rows give only part of the message. The rows with a variable date or number are
        // checked by a fixed fragment.
        QTest::newRow("on a pallet") << u"100401"_s << u"A caixa 100401 pertence ao pallet 123!"_s;
        QTest::newRow("produced later") << u"100106"_s << u"está com Data Produção ("_s;
        QTest::newRow("open return") << u"100107"_s << u"Esta etiqueta é de origem \"Devolução\""_s;
        QTest::newRow("blocked, with its sector")
            << u"100203"_s << u"Esse produto foi bloqueado pelo Setor: 1-CONTROLE DE QUALIDADE!"_s;
        QTest::newRow("blocked by production")
            << u"100204"_s << u"pelo processo de Bloqueio Produção! Verifique!"_s;
    }
    void boxRefusals()
    {
        QFETCH(QString, caixa);
        QFETCH(QString, message);
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(message);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString box;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, caixa);
            box = f->lbProduto->text();
            clear(f->edNumeroCaixa);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Nothing of the refused box reached the form: its product label stays empty.
        QVERIFY(box.isEmpty()); // nothing of the box reached the item
        QCOMPARE(items(), 0);
    }

    // A block recorded without its sector or its reason still says why, in item and in
    // pallet mode: the message's parts that are missing read as empty, as the original
    // database read a null operand of ||, never as an empty message.
    void blockWithoutSectorOrReason_data()
    {
        QTest::addColumn<bool>("pallet");
        QTest::addColumn<QString>("cleared"); // the column of the block record left null
        QTest::addColumn<QString>("message");
        // A missing sector drops both its code and its name, leaving "Setor: -!" where a set
        // sector reads "Setor: 1-CONTROLE DE QUALIDADE!".
        QTest::newRow("box, no sector")
            << false << "codigo_setor"
            << "Operação não permitida! Esse produto foi bloqueado pelo Setor: -! "
               "Pelo motivo: 1-TEMPERATURA FORA DO PADRÃO! Verifique!";
        QTest::newRow("box, no reason") << false << "codigo_motivo_bloqueio"
                                        << "Operação não permitida! Esse produto foi bloqueado pelo Setor: "
                                           "1-CONTROLE DE QUALIDADE! Pelo motivo: -! Verifique!";
        // In pallet mode the same rule applies, and the message names the pallet instead of the
        // box.
        QTest::newRow("pallet, no sector")
            << true << "codigo_setor"
            << "Operação não permitida! Existem etiquetas bloqueadas pelo Setor: -! Pelo motivo: "
               "2-EMBALAGEM DANIFICADA dentro deste Pallet! Verifique!";
    }
    void blockWithoutSectorOrReason()
    {
        QFETCH(bool, pallet);
        QFETCH(QString, cleared);
        QFETCH(QString, message);
        // Box 100203 (block record 1) and box 100432 of pallet 126 (block record 3).
        const int record = pallet ? 3 : 1;
        // %1 is replaced by the column name from the data row. The old value is kept so the guard
        // below can put it back.
        const QVariant before = one(u"select %1 from kolva_pcp.historico_bloqueio_lote_entrada"
                                    u" where id_historico_bloqueio_lote = :r"_s.arg(cleared),
                                    {{u"r"_s, record}});
        sql(u"update kolva_pcp.historico_bloqueio_lote_entrada set %1 = null"
            u" where id_historico_bloqueio_lote = :r"_s.arg(cleared),
            {{u"r"_s, record}});
        // Captured by reference: `before`, `cleared` and `record` all live until the end of the
        // case. The value is restored even when a QVERIFY fails.
        const auto restore = qScopeGuard([&] {
            sql(u"update kolva_pcp.historico_bloqueio_lote_entrada set %1 = :v"
                u" where id_historico_bloqueio_lote = :r"_s.arg(cleared),
                {{u"v"_s, before}, {u"r"_s, record}});
        });
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(message);
        // A pallet save reports the block and then its own summary. In item mode only the close
        // question follows the refusal.
        if (pallet)
            script.answer(u"Problemas ao Gravar caixas do Pallet ..."_s);
        else
            script.answer(u"Deseja gravar"_s, QMessageBox::No);
        inEditor(script, [&](Item* f) {
            if (pallet) {
                f->cbPallet->click();
                enter(f->edPallet, u"126"_s);
                enter(f->edObjCustoPallet, u"104"_s);
                save(f);
            } else {
                enter(f->edNumeroCaixa, u"100203"_s);
                clear(f->edNumeroCaixa);
            }
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The first message is compared in full, so every part of the wording, including the "-"
        // parts, is checked.
        QCOMPARE(script.messages.first().text, message);
        QCOMPARE(items(), 0);
    }

    // ------------------------------------------------------------ posting refusals

    void postingRefusals_data()
    {
        QTest::addColumn<int>("tipo");
        QTest::addColumn<int>("origem");
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("conta");
        QTest::addColumn<QString>("objeto");
        QTest::addColumn<QString>("peso");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message");
        // When focus is given, it is where the keyboard must be after the refusal.
        QTest::addColumn<QString>("focus"); // empty: wherever the keyboard was
        // Origin 2 with product 1006 and 1 kg. Type 5 is the default, 1 demands an account, and 99
        // is inserted by the "tipoRequer" fixture.
        QTest::newRow("open inventory") << 5 << 2 << ""
                                        << "1006"
                                        << ""
                                        << ""
                                        << "1"
                                        << ""
                                        << "pois existe o Inventário 1 Data"
                                        << "";
        QTest::newRow("blocked material")
            << 5 << 2 << ""
            << "1005"
            << ""
            << ""
            << "1"
            << ""
            << "Não é possível realizar esta operação com um material bloqueado !"
            << "";
        QTest::newRow("no external-label box of that weight")
            << 5 << 1 << ""
            << "1002"
            << ""
            << ""
            << "99"
            << ""
            << "Caixa de Terceiro não encontrada/expedida/cancelada! Tente informar outro peso."
            << "";
        QTest::newRow("manual under stock version 2")
            << 5 << 2 << ""
            << "2001"
            << ""
            << ""
            << "1"
            << "versao2"
            << "Origem Produto \"Manual\" não permitida para Versão Controle Estoque 2! "
            << "";
        QTest::newRow("no box") << 5 << 0 << ""
                                << ""
                                << ""
                                << ""
                                << ""
                                << ""
                                << "Número da Caixa não informado!"
                                << "";
        // The "pesoMudou" fixture changes the weight after the box is read, so the save's lookup
        // by box and weight fails.
        QTest::newRow("box weighed again meanwhile") << 5 << 0 << "100004"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "pesoMudou"
                                                     << "Caixa não encontrada!"
                                                     << "";
        QTest::newRow("box in another warehouse")
            << 5 << 0 << "100105"
            << ""
            << ""
            << ""
            << ""
            << ""
            << "Esta Etiqueta Encontra-se no Almoxarifado: \"11 - CÂMARA FRIA EXPEDIÇÃO\" . Não é Possível "
               "Fazer a "
               "Requisição da Mesma para o Almoxarifado: \"ALMOXARIFADO CENTRAL\""
            << "";
        // Type 1 requires an account, so a manual item without one is refused and the keyboard is
        // sent to the account field.
        QTest::newRow("accounted type without account")
            << 1 << 2 << ""
            << "2001"
            << ""
            << ""
            << "1"
            << ""
            << "O Tipo de Movimentação informado exige que o campo Conta Contábil seja informado. \rPreencha "
               "esse "
               "campo para continuar!"
            << "DBEdit1";
        QTest::newRow("account needs a cost object")
            << 1 << 2 << ""
            << "2001"
            << "411002"
            << ""
            << "1"
            << ""
            << "A Conta Contábil informada necessita de Objeto de Custo."
            << "edObjCusto";
        QTest::newRow("account not for the product")
            << 5 << 2 << ""
            << "3001"
            << "999001"
            << ""
            << "1"
            << ""
            << "Conta contábil não cadastrada na aba consumo do grupo de "
               "família do material deste produto"
            << "";
        QTest::newRow("cost object not the account's") << 5 << 2 << ""
                                                       << "3001"
                                                       << "311001"
                                                       << "103"
                                                       << "1"
                                                       << ""
                                                       << "Objeto custo não permitido pro usuário"
                                                       << "";
        QTest::newRow("box already requisitioned")
            << 5 << 0 << "100002"
            << ""
            << ""
            << ""
            << ""
            << ""
            << QString(
                   u"A caixa 100002 já foi requisitada na Requisção 2 do dia %1! Por favor, verifique! "_s)
            << "";
        QTest::newRow("before the goods arrived")
            << 5 << 0 << "100305"
            << ""
            << ""
            << ""
            << ""
            << ""
            << "Atenção a Data da Movimentação da Requisição não pode ser Menor "
               "que a Data de Entrada da Nota Fiscal! \rNF: 4502 Data Entrada: "
            << "";
        QTest::newRow("product inactive in the warehouse")
            << 5 << 2 << ""
            << "1007"
            << ""
            << ""
            << "1"
            << ""
            << "Produto: 1007-ACÉM BOVINO, não está ativado para o almoxarifado 10\nPor favor verifique!"
            << "edCodigoProduto";
        // Type 99 requires a cost object but is not booked. With an account that takes no cost
        // object, the combination is refused at save time.
        QTest::newRow("type requires a cost object, no account")
            << 99 << 2 << ""
            << "2001"
            << ""
            << ""
            << "1"
            << "tipoRequer"
            << "Atenção. Não é permitido informar um \"Tipo Movimentação\" que \"Requer Objeto de Custo\" e "
               "uma "
               "Conta Contábil que Não \"Requer Objeto de Custo\". Por favor, verifique! "
            << "DBEdit1";
    }
    void postingRefusals()
    {
        QFETCH(int, tipo);
        QFETCH(int, origem);
        QFETCH(QString, caixa);
        QFETCH(QString, produto);
        QFETCH(QString, conta);
        QFETCH(QString, objeto);
        QFETCH(QString, peso);
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // Stock version 2 forbids the manual origin. Type 99 is inserted only for its own row.
        if (fixture == u"versao2"_s) sql(u"update kolva.config_kolva set versao_controle_estoque = 2"_s);
        if (fixture == u"tipoRequer"_s)
            sql(u"insert into kolva_mat.tipo_movimentacao (codigo_tipo_movimentacao, descricao, operacao,"
                u" classificacao, especie_relacionada, necessita_aprovacao, sobra_producao, "
                u"requer_objeto_custo,"
                u" contabilizar) values (99, 'REQUER OBJETO SEM CONTABILIZAR', 'S', 'S', 'OSA', 0, 0, 1, 0)"_s);
        // Both resets run for every row. They restore the values that the "versao2" and
        // "pesoMudou" fixtures change.
        const auto undo = qScopeGuard([&] {
            sql(u"update kolva.config_kolva set versao_controle_estoque = 1"_s);
            sql(u"update kolva_pcp.lote_entrada set peso = 14.950 where id_lote_entrada = 4"_s);
        });
        // Declared before `req`, so it is destroyed after it: the requisition of type 99 is
        // deleted before type 99 itself is dropped.
        const auto dropType = qScopeGuard([&] {
            if (fixture == u"tipoRequer"_s)
                sql(u"delete from kolva_mat.tipo_movimentacao where codigo_tipo_movimentacao = 99"_s);
        });
        const auto req = newRequisicao(tipo);
        // Only the "already requisitioned" row carries %1, which is filled with requisition 2's
        // date as dd/MM/yyyy, the form the message shows.
        if (message.contains(u"%1"_s))
            message = message.arg(one(u"select data_movimento from kolva_ven.requisicao_produto"
                                      u" where id_requisicao_produto = 2"_s)
                                      .toDate()
                                      .toString(u"dd/MM/yyyy"_s));
        ui::Script script;
        // Read with no transaction held: nothing of the save is open while the clerk reads.
        PGTransactionStatusType whileShown = PQTRANS_UNKNOWN;
        // The callback runs while the refusal is on screen. It records the raw connection's state,
        // which must be PQTRANS_IDLE.
        script.answer(message, QMessageBox::Ok, [&] { whileShown = PQtransactionStatus(m_host); });
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString focusAfter;
        bool stillOpen = false;
        inEditor(script, [&](Item* f) {
            if (origem != 0) this->origem(f, origem);
            if (!caixa.isEmpty()) enter(f->edNumeroCaixa, caixa);
            if (!produto.isEmpty()) enter(f->edCodigoProduto, produto);
            if (!conta.isEmpty()) enter(f->DBEdit1, conta);
            if (!objeto.isEmpty()) enter(f->edObjCusto, objeto);
            // The weight is typed only where the field is enabled, since some origins take the
            // weight from the box.
            if (!peso.isEmpty() && f->edPeso->isEnabled()) enter(f->edPeso, peso);
            // Lot 4's weight moves by 0.001 after typing and before saving. The data row expects
            // "Caixa não encontrada!" at the save.
            if (fixture == u"pesoMudou"_s)
                sql(u"update kolva_pcp.lote_entrada set peso = 14.951 where id_lote_entrada = 4"_s);
            save(f);
            focusAfter = focused();
            stillOpen = f->isVisible();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // A refused post keeps the editor open with the item unsaved. It is closed later by
        // inEditor, with the question answered No.
        QVERIFY(stillOpen);
        if (!focus.isEmpty()) QCOMPARE(focusAfter, focus);
        QCOMPARE(whileShown, PQTRANS_IDLE);
        QCOMPARE(items(), 0);
    }

    // Boxes typed in the editor: the lot its checks passed is the lot stored, chosen as the
    // barcode entry chooses (the newest lot of the number), and the production date is
    // compared by whole days.
    void lotsSharingANumber_data()
    {
        // Each line holds an id, a box number, a warehouse and an SQL expression for the
        // production date, which may itself contain spaces.
        QTest::addColumn<QString>("lotes"); // id, box, warehouse, production; one per line
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<qlonglong>("lote");
        // Box 777001 has two lots: 9001 in warehouse 11, produced yesterday, and 9002 in warehouse
        // 10, produced three days ago. The one stored must be 9002.
        QTest::newRow("two free lots: the newest, not the one produced last")
            << u"9001 777001 11 current_date - 1\n9002 777001 10 current_date - 3"_s << u"777001"_s << 9002LL;
        // Produced at 07:00 today in a requisition dated today. Compared by whole day, the lot is
        // not later than the requisition and passes.
        QTest::newRow("produced this morning, moved today")
            << u"9003 777002 10 current_date + time '07:00'"_s << u"777002"_s << 9003LL;
    }
    void lotsSharingANumber()
    {
        QFETCH(QString, lotes);
        QFETCH(QString, caixa);
        QFETCH(qlonglong, lote);
        // Items are deleted before the lots they reference, covering the whole id range whichever
        // row ran.
        const auto undo = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada between 9001 and 9003"_s);
            sql(u"delete from kolva_pcp.lote_entrada where id_lote_entrada between 9001 and 9003"_s);
        });
        for (const QString& l : lotes.split(u'\n')) {
            // p.mid(3) rejoins everything after the third space, so "current_date + time '07:00'"
            // reaches %4 whole. The arg order puts the warehouse in %3 and the date in %4, as the
            // values list expects.
            const QStringList p = l.split(u' ');
            sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
                u" sequencial_produto, peso, quantidade, data_producao, codigo_almoxarifado, id_camara,"
                u" especie_movimento, id_parametro_lote) values (%1, 1, %2, 1, 5, 1, %4, %3, 1, 'PRD', 1)"_s
                    .arg(p[0], p[1], p[2], p.mid(3).join(u' ')));
        }
        const auto req = newRequisicao(5);
        ui::Script script;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, caixa);
            // Cost object 102 is typed before saving.
            enter(f->edObjCusto, u"102"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The editor closed, so the save passed. The stored lot must be the one that the box
        // checks accepted.
        QVERIFY(m_editorClosed);
        QCOMPARE(
            one(u"select id_lote_entrada from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, m_req}})
                .toLongLong(),
            lote);
    }

    // ------------------------------------------------------------ a stored row posted again

    void unchangedRowSkipsTheBoxChecks()
    {
        const auto req = newRequisicao(5);
        storeItem();
        // Box 100109 is no longer free: a new lookup would refuse it.
        sql(u"update kolva_pcp.lote_entrada set expedido = 1 where id_lote_entrada = 19"_s);
        const auto undo = qScopeGuard(
            [&] { sql(u"update kolva_pcp.lote_entrada set expedido = 0 where id_lote_entrada = 19"_s); });
        ui::Script script;
        QString price;
        bool originLocked = false, palletOff = false;
        inEditor(
            script,
            [&](Item* f) {
                // An item opened for change locks its origin and the pallet box. Only its fields
                // can change.
                originLocked = !f->rgOrigemProduto->isEnabled();
                palletOff = !f->cbPallet->isEnabled();
                enter(f->edObjCusto, u"102"_s);
                price = f->dbtValorUnitario->text();
                save(f);
            },
            false);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(originLocked);
        QVERIFY(palletOff);
        // The unit price still shows the stored 39.90 in the form's format: the box was not read
        // again.
        QCOMPARE(price, ui::DatasetModel::formatValue(39.9, u",0.00"_s)); // not loaded again
        // Only the cost object changed, from 101 to 102. The box, product, total and account are
        // the stored ones.
        QCOMPARE(stored(), QStringList{u"100109/1001/KG/1/203.49/311001/102/P"_s});
    }

    // A stored item's box refused since (blocked, shipped, produced after the day): Enter in
    // the box field with the number the row holds looks nothing up, so the rest of the item
    // can still be changed from the keyboard. Another refused box is still refused.
    void storedBoxRefusedSinceKeepsTheItemEditable_data()
    {
        // One SQL assignment applied to lot 19, spliced in through %1.
        QTest::addColumn<QString>("change");  // to box 100109 (lot 19) after it was stored
        QTest::addColumn<QString>("caixa");   // typed into the box field
        QTest::addColumn<QString>("message"); // empty: none, and the item is saved
        QTest::newRow("blocked by quality control, the same number")
            << u"bloqueado = 1"_s << u"100109"_s << QString();
        QTest::newRow("shipped, the same number") << u"expedido = 1"_s << u"100109"_s << QString();
        QTest::newRow("produced after the requisition's day, the same number")
            << u"data_producao = current_date + 1 + time '07:00'"_s << u"100109"_s << QString();
        QTest::newRow("another box, blocked")
            << u"bloqueado = 1"_s << u"100203"_s
            << u"Esse produto foi bloqueado pelo Setor: 1-CONTROLE DE QUALIDADE!"_s;
    }
    void storedBoxRefusedSinceKeepsTheItemEditable()
    {
        QFETCH(QString, change);
        QFETCH(QString, caixa);
        QFETCH(QString, message);
        const auto req = newRequisicao(5);
        storeItem();
        // All three columns are read before the change, so the guard restores whichever one the
        // row touched.
        const data::Result before = sql(
            u"select bloqueado, expedido, data_producao from kolva_pcp.lote_entrada where id_lote_entrada = 19"_s);
        sql(u"update kolva_pcp.lote_entrada set %1 where id_lote_entrada = 19"_s.arg(change));
        const auto undo = qScopeGuard([&] {
            sql(u"update kolva_pcp.lote_entrada set bloqueado = :b, expedido = :e, data_producao = :d"
                u" where id_lote_entrada = 19"_s,
                {{u"b"_s, before.value(0, 0)}, {u"e"_s, before.value(0, 1)}, {u"d"_s, before.value(0, 2)}});
        });
        ui::Script script;
        // Only a refused box puts up messages: the refusal, then the close question.
        if (!message.isEmpty()) {
            script.answer(message);
            script.answer(u"Deseja gravar"_s, QMessageBox::No);
        }
        QString focusAfterBox;
        inEditor(
            script,
            [&](Item* f) {
                enter(f->edNumeroCaixa, caixa);
                focusAfterBox = focused();
                // After a refusal the action returns. inEditor then closes the editor with Sair
                // and the question is answered No.
                if (!message.isEmpty()) return; // closed with Sair, not saved
                enter(f->edObjCusto, u"102"_s);
                save(f);
            },
            false);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Two messages when refused (the refusal and the question), none when the same number
        // passes.
        QCOMPARE(script.messages.size(), message.isEmpty() ? 0 : 2);
        // Enter on the row's own number moves the keyboard on. A refused box keeps it in the box
        // field.
        QCOMPARE(focusAfterBox == u"edNumeroCaixa"_s, !message.isEmpty()); // Enter moved on, or kept it
        QCOMPARE(m_editorClosed, message.isEmpty());
        // Saved, the cost object becomes 102. Refused, the stored row is untouched with 101.
        QCOMPARE(stored(), QStringList{message.isEmpty() ? u"100109/1001/KG/1/203.49/311001/102/P"_s
                                                         : u"100109/1001/KG/1/203.49/311001/101/P"_s});
    }

    void unchangedRowStillMeetsTheInventory()
    {
        const auto req = newRequisicao(5);
        storeItem();
        // Inventory 3 of product 1001 under way again, for any date.
        sql(u"update kolva_pcp.inventario set situacao = 1, data_base_estoque = null where id_inventario = 3"_s);
        const auto undo = qScopeGuard([&] {
            // Puts inventory 3 back as the demo data has it.
            sql(u"update kolva_pcp.inventario set situacao = 2, data_base_estoque = current_date - 41"
                u" where id_inventario = 3"_s);
        });
        ui::Script script;
        // Even an unchanged row is refused while the inventory is open. The refusal is the only
        // message, and the row stays as stored.
        script.answer(u"pois existe o Inventário 3"_s);
        inEditor(
            script, [&](Item* f) { save(f); }, false);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(stored(), QStringList{u"100109/1001/KG/1/203.49/311001/101/P"_s});
    }

    void markingPostsWithoutChecks()
    {
        const auto req = newRequisicao(5);
        storeItem();
        // Inventory 3 of product 1001 under way again, for any date.
        sql(u"update kolva_pcp.inventario set situacao = 1, data_base_estoque = null where id_inventario = 3"_s);
        const auto undo = qScopeGuard([&] {
            sql(u"update kolva_pcp.inventario set situacao = 2, data_base_estoque = current_date - 41"
                u" where id_inventario = 3"_s);
        });
        // Opens the requisition directly, without inEditor, because only the detail form is driven
        // here.
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        int marked = -1;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<Detalhe*>(d);
            // Selecting all marks every item. The value read back from the query must be 1, even
            // with the inventory open.
            e->B_SelecionarTodos->click();
            marked = e->qryRequisicaoProdutoItem->field(u"marcado"_s).asInteger();
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(marked, 1);
        // Marking changes no stored value, so the row reads as storeItem wrote it.
        QCOMPARE(stored(), QStringList{u"100109/1001/KG/1/203.49/311001/101/P"_s});
    }

    // ------------------------------------------------------------ values, accounts, cost objects

    void totalByUnit_data()
    {
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<QString>("total");
        // Manual product 2001 costs 3.20. With 2.5 kg and 4 units, KG gives 2.5 × 3.20 = 8 and UN
        // gives 4 × 3.20 = 12.8.
        QTest::newRow("KG: by weight") << u"KG"_s << u"8"_s;
        QTest::newRow("UN: by quantity") << u"UN"_s << u"12.8"_s;
        // "kg" typed in lower case is stored as "KG" and priced by weight, which gives 8.
        QTest::newRow("typed in lower case") << u"kg"_s << u"8"_s;
    }
    void totalByUnit()
    {
        QFETCH(QString, unidade);
        QFETCH(QString, total);
        const auto req = newRequisicao(5);
        ui::Script script;
        QString shown;
        inEditor(script, [&](Item* f) {
            origem(f, 2);
            enter(f->edCodigoProduto, u"2001"_s);
            // A decimal comma is typed here. The form reads it as 2.5.
            enter(f->edPeso, u"2,5"_s);
            enter(f->edUnidade, unidade);
            enter(f->edQuantidade, u"4"_s);
            shown = f->dbtValorTotal->text();
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(shown, ui::DatasetModel::formatValue(total.toDouble(), u",0.00"_s));
        // The stored unit is compared in upper case, so the lower-case row expects "KG".
        QCOMPARE(stored(), QStringList{u"-/2001/%1/4/%2/-/-/M"_s.arg(unidade.toUpper(), total)});
    }

    void accountAndCostObject_data()
    {
        QTest::addColumn<QString>("conta");
        // An empty value means no cost object is typed.
        QTest::addColumn<QString>("objeto"); // typed; empty: none typed
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("saved"); // account/cost object stored; empty: nothing
        QTest::newRow("several linked, one of them") << "311001"
                                                     << "101"
                                                     << ""
                                                     << "311001/101";
        QTest::newRow("several linked, another") << "311001"
                                                 << "103"
                                                 << "Objeto custo não permitido pro usuário"
                                                 << "";
        // Account 311002 has exactly one linked cost object, 103, which is filled in without
        // typing.
        QTest::newRow("one linked: forced") << "311002"
                                            << ""
                                            << ""
                                            << "311002/103";
        QTest::newRow("none linked: any of the user's") << "411002"
                                                        << "106"
                                                        << ""
                                                        << "411002/106";
        QTest::newRow("inactive cost object") << "411002"
                                              << "105"
                                              << "Objeto de Custo não esta Ativo!!"
                                              << "";
        QTest::newRow("unknown cost object") << "411002"
                                             << "777"
                                             << "Objeto de Custo não encontrado!!"
                                             << "";
        // Account 411001 takes no cost object, so none is stored ("-").
        QTest::newRow("account takes none: cleared") << "411001"
                                                     << ""
                                                     << ""
                                                     << "411001/-";
        QTest::newRow("account not for the product")
            << "399001"
            << ""
            << "Conta contábil não cadastrada na aba consumo do grupo de família do material deste "
               "produto"
            << "";
    }
    void accountAndCostObject()
    {
        QFETCH(QString, conta);
        QFETCH(QString, objeto);
        QFETCH(QString, message);
        QFETCH(QString, saved);
        const auto req = newRequisicao(5);
        ui::Script script;
        if (!message.isEmpty()) {
            script.answer(message);
            script.answer(u"Deseja gravar"_s, QMessageBox::No);
        }
        inEditor(script, [&](Item* f) {
            origem(f, 2);
            // Product 3001: group 3 takes 311001, 411001, 411002 and its registered accounts;
            // product 2001: group 2 takes any consumption account.
            enter(f->edCodigoProduto, conta == u"399001"_s || conta == u"311001"_s ? u"3001"_s : u"2001"_s);
            enter(f->DBEdit1, conta);
            if (!objeto.isEmpty()) enter(f->edObjCusto, objeto);
            // A cost object refused on leaving keeps the keyboard in its field. The field is
            // emptied and the action returns without saving, so the close is answered No.
            if (!objeto.isEmpty() && !message.isEmpty() && f->edObjCusto->hasFocus())
                return clear(f->edObjCusto); // refused on leaving
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        if (saved.isEmpty()) {
            QCOMPARE(items(), 0);
        } else {
            QCOMPARE(items(), 1);
            // The stored account and cost object, "-" when none, must match the row's expected
            // pair.
            QCOMPARE(sql(u"select codigo_empenho || '/' || coalesce(codigo_objeto_custo::text, '-')"
                         u" from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                         {{u"id"_s, m_req}})
                         .value(0, 0)
                         .toString(),
                     saved);
        }
    }

    void costObjectsOfTheUser()
    {
        // kolva_estoque's employee has cost objects 101 and 102 only.
        const auto req = newRequisicao(5);
        // Runs on db(), so the forms' own queries work as kolva_estoque until the guard resets the
        // authorization.
        sql(u"SET SESSION AUTHORIZATION kolva_estoque"_s);
        const auto back = qScopeGuard([&] { sql(u"RESET SESSION AUTHORIZATION"_s); });
        ui::Script script;
        script.answer(u"Objeto custo não permitido pro usuário"_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        inEditor(script, [&](Item* f) {
            origem(f, 2);
            enter(f->edCodigoProduto, u"2001"_s);
            enter(f->DBEdit1, u"411002"_s);
            // 104 is not among this user's cost objects, so the save is refused and nothing is
            // stored.
            enter(f->edObjCusto, u"104"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(items(), 0);
    }

    void movementTypeRefusesAnAccountWithoutCostObject()
    {
        // Type 4 requires a cost object, and account 411001 takes none, so the two cannot be
        // combined.
        const auto req = newRequisicao(4); // requires a cost object
        ui::Script script;
        script.answer(u"Atenção. Não é permitido informar um \"Tipo Movimentação\""_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString focus;
        inEditor(script, [&](Item* f) {
            origem(f, 2);
            enter(f->edCodigoProduto, u"2001"_s);
            enter(f->DBEdit1, u"411001"_s);
            QCoreApplication::processEvents();
            focus = focused();
            clear(f->DBEdit1);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The refusal comes when the account field is left, and the keyboard stays in that field.
        QCOMPARE(focus, u"DBEdit1"_s);
    }

    // F3 in the account, cost object and unit fields: each lookup offers its list, and a
    // chosen code goes through the field's check.
    void lookupsOfferTheirLists()
    {
        const auto req = newRequisicao(5);
        QStringList contas, objetos, unidades;
        // The column of codes of every row offered, then the row whose code is `pick` chosen.
        auto choose = [](QStringList& codes, int column, qlonglong pick) {
            return [&codes, column, pick](QDialog* d) {
                data::Dataset* q = static_cast<TF_PesquisaGlobal5*>(d)->Query;
                for (int i = 0; i < q->recordCount(); ++i)
                    codes << q->valueAt(i, column).toString();
                codes.sort();
                for (int i = 0; i < q->recordCount(); ++i)
                    if (q->valueAt(i, column).toLongLong() == pick ||
                        q->valueAt(i, column).toString() == u"UN"_s)
                        q->moveTo(i);
                return int(QDialog::Accepted);
            };
        };
        ui::Script script;
        QString conta, objeto, unidade;
        inEditor(script, [&](Item* f) {
            // Queued in the order of the F3 presses below: account, cost object, then unit.
            script.modal(u"F_PesquisaGlobal5"_s, choose(contas, 1, 411002));
            script.modal(u"F_PesquisaGlobal5"_s, choose(objetos, 1, 104));
            script.modal(u"F_PesquisaGlobal5"_s, choose(unidades, 1, 0));
            origem(f, 2);
            enter(f->edCodigoProduto, u"3001"_s);
            // F3 in each field opens its lookup. That lookup is taken by the next queued handler,
            // and the chosen code then passes the field's check.
            for (QWidget* field : {static_cast<QWidget*>(f->DBEdit1), static_cast<QWidget*>(f->edObjCusto),
                                   static_cast<QWidget*>(f->edUnidade)}) {
                field->setFocus();
                QTest::keyClick(field, Qt::Key_F3);
            }
            conta = f->DBEdit1->text() + u" "_s + f->DBText1->text();
            objeto = f->edObjCusto->text() + u" "_s + f->lbObjetoCusto->text();
            unidade = f->edUnidade->text();
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // Group 3's registered accounts that are active, financial and of the last level.
        QCOMPARE(contas, (QStringList{u"311001"_s, u"411001"_s, u"411002"_s}));
        // An account without linked cost objects: every active one of the user's.
        QCOMPARE(objetos, (QStringList{u"101"_s, u"102"_s, u"103"_s, u"104"_s, u"106"_s, u"201"_s}));
        QCOMPARE(unidades, QStringList{u"UN"_s});
        QCOMPARE(conta, u"411002 MANUTENÇÃO E REPAROS"_s);
        QCOMPARE(objeto, u"104 ADMINISTRATIVO"_s);
        QCOMPARE(unidade, u"UN"_s);
        // The chosen account 411002, cost object 104 and unit UN are stored on a manual item of
        // product 3001.
        QCOMPARE(stored(), QStringList{u"-/3001/UN/1/0/411002/104/M"_s});
    }

    // ------------------------------------------------------------ Novo and closing

    void novoAfterAnExternalLabelItem()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        QString produto, unidade, objeto, focus;
        int origemNova = -1;
        inEditor(script, [&](Item* f) {
            origem(f, 1);
            enter(f->edCodigoProduto, u"1002"_s);
            enter(f->edObjCusto, u"102"_s);
            enter(f->edPeso, u"20.5"_s);
            QApplication::setActiveWindow(f);
            // Insert is the "&Novo" shortcut. It saves the first item and starts a new one,
            // keeping the origin, product, unit and cost object, with the keyboard in the weight
            // field.
            QTest::keyClick(f->edPeso, Qt::Key_Insert); // "&Novo"
            origemNova = f->rgOrigemProduto->itemIndex();
            produto = f->edCodigoProduto->text();
            unidade = f->edUnidade->text();
            objeto = f->edObjCusto->text();
            focus = focused();
            // Only the weight is typed for the second item.
            enter(f->edPeso, u"18,75"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(origemNova, 1);
        QCOMPARE(produto, u"1002"_s);
        QCOMPARE(unidade, u"KG"_s);
        QCOMPARE(objeto, u"102"_s);
        QCOMPARE(focus, u"edPeso"_s);
        // Two external-label boxes, each the newest of its weight. 787.5 is 18.75 kg × 42.00.
        QCOMPARE(stored(), (QStringList{u"100302/1002/KG/1/861/311003/102/T"_s,
                                        u"100303/1002/KG/1/787.5/311003/102/T"_s}));
    }

    void originClickClearsTheItem()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QStringList after;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100004"_s);
            // Changing the origin after a box was loaded empties every item field. The joined
            // texts must all be empty.
            origem(f, 2);
            after << f->edNumeroCaixa->text() << f->edCodigoProduto->text() << f->edPeso->text()
                  << f->edUnidade->text() << f->dbtValorTotal->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(after.join(u""_s), QString());
    }

    void cancelledNewItemFreesTheHeader()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        bool warehouseFree = false;
        inEditor(
            script, [](Item*) {}, true, [&](Detalhe* e) { warehouseFree = e->DBEdit1->isEnabled(); });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(warehouseFree);
        QCOMPARE(items(), 0);
    }

    void insertInTheGridAddsAnItem()
    {
        const auto req = newRequisicao(5);
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        // Counted before and after, to show that Insert in the grid starts an item without
        // creating a header.
        const int headers = one(u"select count(*) from kolva_ven.requisicao_produto"_s).toInt();
        bool headerInEdit = false;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<Detalhe*>(d);
            QApplication::setActiveWindow(e);
            e->cxGrid1->setFocus();
            // Insert in the grid puts the header in Edit state and opens the item editor, whose
            // handler saves box 100004.
            QTest::keyClick(e->cxGrid1, Qt::Key_Insert);
            headerInEdit = e->MainTable->state() == data::DatasetState::Edit;
            e->B_Sair->click();
            return d->result();
        });
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
            auto* f = static_cast<Item*>(d);
            enter(f->edNumeroCaixa, u"100004"_s);
            save(f);
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(headerInEdit);
        QCOMPARE(items(), 1);
        // The header count is unchanged: the item went to the current requisition.
        QCOMPARE(one(u"select count(*) from kolva_ven.requisicao_produto"_s).toInt(), headers);
    }

    void insertDoesNothingWhereAddingIsOff()
    {
        // Requisition 2 is closed.
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        // A closed requisition accepts no new items.
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 2));
        bool sameHeader = false;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<Detalhe*>(d);
            QApplication::setActiveWindow(e);
            e->cxGrid1->setFocus();
            QTest::keyClick(e->cxGrid1, Qt::Key_Insert);
            // After Insert the detail form still shows requisition 2: no new header was started.
            sameHeader = e->MainTable->field(u"id_requisicao_produto"_s).asInteger() == 2;
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(sameHeader);
    }

    void enterInTheGridChangesTheMarkedItem()
    {
        const auto req = newRequisicao(5);
        storeItem();
        auto w = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = w.get();
        w->show();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        bool editing = false;
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<Detalhe*>(d);
            QApplication::setActiveWindow(e);
            // The first row is marked and Return is pressed in the grid, which opens the editor on
            // that item.
            e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            e->cxGrid1->setFocus();
            QTest::keyClick(e->cxGrid1, Qt::Key_Return);
            e->B_Sair->click();
            return d->result();
        });
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
            auto* f = static_cast<Item*>(d);
            // The editor holds the marked item in Edit state, and only its cost object changes.
            editing = f->MainTable->state() == data::DatasetState::Edit;
            enter(f->edObjCusto, u"102"_s);
            save(f);
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(editing);
        QCOMPARE(stored(), QStringList{u"100109/1001/KG/1/203.49/311001/102/P"_s});
    }

    // A code of 16 characters or more in the box field is cut by the barcode layout.
    void longCodeInTheBoxField()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        QStringList cut;
        inEditor(script, [&](Item* f) {
            // The box routine is replaced for this code. It records what it was given and takes 10
            // characters from position 5: "0000100004" gives 100004.
            f->PegaNumeroCaixa = [&](const QString& codigo) {
                cut << codigo;
                return QString::number(codigo.mid(4, 10).toLongLong()); // layout of 20: box at 5, 10 digits
            };
            enter(f->edNumeroCaixa, u"10020000100004001000"_s);
            // Reset before the save, so the rest of the editor uses its own routine again.
            f->PegaNumeroCaixa = nullptr;
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(cut, QStringList{u"10020000100004001000"_s});
        QCOMPARE(stored(), QStringList{u"100004/1002/KG/1/627.9/311003/102/P"_s});
    }

    // ------------------------------------------------------------ pallets

    // A pallet of one product, by its typed number: the product's unit and average cost
    // are offered, and each box is stored at the unit price once, by its weight for "KG"
    // (the box quantity is not applied).
    void palletFromTypedNumber_data()
    {
        QTest::addColumn<QString>("pallet");
        QTest::addColumn<QString>("unidade"); // typed over the product's, when given
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("preco");
        QTest::addColumn<QStringList>("itens");
        // Each box at 39.90 a kilo: 402.99 is 10.1 kg × 39.90, and the next boxes add 0.1 kg each.
        const QStringList porPeso{
            u"100401/1001/KG/1/402.99/311003/102/P"_s, u"100402/1001/KG/1/406.98/311003/102/P"_s,
            u"100403/1001/KG/1/410.97/311003/102/P"_s, u"100404/1001/KG/1/414.96/311003/102/P"_s};
        QTest::newRow("KG: by the box weight")
            << u"123"_s << QString() << u"1001 - PICANHA BOVINA RESFRIADA"_s << u"39,90"_s << porPeso;
        QTest::newRow("kg typed: the unit KG, by the box weight")
            << u"123"_s << u" kg"_s << u"1001 - PICANHA BOVINA RESFRIADA"_s << u"39,90"_s << porPeso;
        // Boxes of 12 and 6 units in CX are each stored at 22, the unit price counted once per box
        // and not multiplied by the quantity.
        QTest::newRow("CX, boxes of 12 and 6: the unit price once")
            << u"127"_s << QString() << u"1004 - LINGUIÇA TOSCANA CX 12 UN"_s << u"22,00"_s
            << QStringList{u"100441/1004/CX/12/22/311003/102/P"_s, u"100442/1004/CX/6/22/311003/102/P"_s};
    }
    void palletFromTypedNumber()
    {
        QFETCH(QString, pallet);
        QFETCH(QString, unidade);
        QFETCH(QString, produto);
        QFETCH(QString, preco);
        QFETCH(QStringList, itens);
        // Pallet 127: two boxes of product 1004 (unit CX, counts its box quantities).
        const auto undo = qScopeGuard([this] {
            sql(u"delete from kolva_pcp.lote_entrada where id_pallet = 127"_s);
            sql(u"delete from kolva_pcp.pallet where id_pallet = 127"_s);
        });
        // Pallet 127 of product sequence 4 in warehouse 10, with lots 91 and 92 weighing 6 and 3
        // kg and holding 12 and 6 units.
        sql(u"insert into kolva_pcp.pallet (id_pallet, tipo, sequencial_produto, codigo_almoxarifado,"
            u" data_montagem) values (127, 'U', 4, 10, current_date - 2)"_s);
        sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
            u" sequencial_produto, peso, quantidade, data_producao, codigo_almoxarifado, id_camara, "
            u"id_pallet,"
            u" especie_movimento, id_parametro_lote)"
            u" values (91, 1, 100441, 4, 6, 12, current_date - 2, 10, 1, 127, 'PRD', 1),"
            u"        (92, 1, 100442, 4, 3, 6, current_date - 2, 10, 1, 127, 'PRD', 1)"_s);
        const auto req = newRequisicao(5);
        ui::Script script;
        QString shownProduto, shownPreco, conta;
        bool originLocked = false;
        qint64 palletTrips = -1;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            // Pallet mode locks the origin buttons.
            originLocked = !f->rgOrigemProduto->isEnabled();
            // The pallet, its product, the unit and the single account: one round trip.
            f->edPallet->setFocus();
            QTest::keyClicks(f->edPallet, pallet);
            // Only the pallet field's check is counted, as for the box field.
            const qint64 before = db().stats().roundTrips;
            ui::guard([&] { f->ExecutaOnExit(); });
            palletTrips = db().stats().roundTrips - before;
            // The pallet is then typed again and left with Return, as a user would.
            enter(f->edPallet, pallet);
            shownProduto = f->lbProdutoPallet->text();
            shownPreco = f->lbValorUnitarioPallet->text();
            conta = f->edtEmpenho->text();
            enter(f->edObjCustoPallet, u"102"_s);
            // When the unit is null the product's own unit is kept. " kg", with its space and
            // lower case, still stores KG.
            if (!unidade.isNull()) enter(f->edUnidadePallet, unidade);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(originLocked);
        QCOMPARE(palletTrips, 1);
        QCOMPARE(shownProduto, produto);
        QCOMPARE(shownPreco, preco);
        QCOMPARE(conta, u"311003"_s);
        QVERIFY(m_editorClosed);
        QCOMPARE(m_detailItems, int(itens.size()));
        QCOMPARE(stored(), itens);
        // Taken at this station, as on every other path.
        QCOMPARE(one(u"select string_agg(distinct coalesce(nome_terminal, '-'), ',')"
                     u" from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                     {{u"id"_s, m_req}})
                     .toString(),
                 NomeEstacao());
    }

    void mixedPalletPricedPerBox()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        QString produto;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            // A pallet code read as a label: the "P" prefix and zero padding give pallet 124.
            enter(f->edPallet, u"P00000000000124"_s);
            produto = f->lbProdutoPallet->text();
            enter(f->edObjCustoPallet, u"104"_s);
            enter(f->edUnidadePallet, u"KG"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // A pallet of several products shows "Misto" and offers no single account, so the items
        // store none ("-").
        QCOMPARE(produto, u"Misto"_s);
        // Each box at its own material's average cost; 1004 counts its box quantity.
        QCOMPARE(stored(),
                 (QStringList{u"100411/1001/KG/1/395.01/-/104/P"_s, u"100412/1003/KG/1/165/-/104/P"_s,
                              u"100413/1004/KG/10/110/-/104/P"_s}));
    }

    // A box whose average cost cannot be read is written at 0; the pallet goes on.
    void mixedPalletCostUnreadLeavesTheBoxAtZero()
    {
        // The real function is renamed aside, and the wrapper below raises only for product 1003's
        // material before delegating to it.
        sql(u"alter function kolva_mat.custo_medio(numeric, timestamp without time zone, numeric)"
            u" rename to custo_medio_tst"_s);
        // The wrapper is dropped before the renamed function gets its name back, since both share
        // one signature.
        const auto undo = qScopeGuard([this] {
            sql(u"drop function kolva_mat.custo_medio(numeric, timestamp without time zone, numeric)"_s);
            sql(u"alter function kolva_mat.custo_medio_tst(numeric, timestamp without time zone, numeric)"
                u" rename to custo_medio"_s);
        });
        sql(uR"sql(create function kolva_mat.custo_medio(m numeric, d timestamp without time zone, e numeric)
returns numeric language plpgsql stable as $$
begin
    if m = (select codigo_material from kolva_ven.produto where codigo_produto = 1003) then
        raise exception 'custo indisponível';
    end if;
    return kolva_mat.custo_medio_tst(m, d, e);
end $$)sql"_s);
        // Executable by everyone, so the forms' role can call the wrapper.
        sql(u"grant execute on function kolva_mat.custo_medio(numeric, timestamp without time zone, numeric)"
            u" to public"_s);
        const auto req = newRequisicao(5);
        ui::Script script;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            enter(f->edPallet, u"124"_s);
            enter(f->edObjCustoPallet, u"104"_s);
            enter(f->edUnidadePallet, u"KG"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(m_editorClosed);
        // Box 100412 is stored at 0. The other boxes keep the totals they have when the cost can
        // be read.
        QCOMPARE(stored(), (QStringList{u"100411/1001/KG/1/395.01/-/104/P"_s, u"100412/1003/KG/1/0/-/104/P"_s,
                                        u"100413/1004/KG/10/110/-/104/P"_s}));
    }

    // A box of the pallet already in a requisition is named with that requisition; nothing
    // of the pallet is written.
    void palletWithARequisitionedBox()
    {
        // An item of requisition 1 already holds box 100402 of pallet 123.
        sql(u"insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item, "
            u"id_requisicao_produto,"
            u" id_lote_entrada, sequencial_produto, peso, quantidade, codigo_unidade_digitada, "
            u"valor_unitario,"
            u" valor_total, usuario, origem)"
            u" select nextval('kolva_ven.sq_requisicao_produto_item'), 1, l.id_lote_entrada, "
            u"l.sequencial_produto,"
            u" l.peso, 1, 'KG', 1, l.peso, session_user, 'P' from kolva_pcp.lote_entrada l"
            u" where l.numero_caixa = 100402"_s);
        const auto undo = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1 and "
                u"id_lote_entrada ="
                u" (select id_lote_entrada from kolva_pcp.lote_entrada where numero_caixa = 100402)"_s);
        });
        const auto req = newRequisicao(5);
        ui::Script script;
        // The message names requisition 1. The pallet's summary follows, and none of the pallet's
        // four boxes is stored.
        script.answer(u"A caixa 100402 já foi requisitada na Requisção 1 do dia "_s);
        script.answer(u"Problemas ao Gravar caixas do Pallet ..."_s);
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            enter(f->edPallet, u"123"_s);
            enter(f->edObjCustoPallet, u"102"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(items(), 0);
    }

    // A box reserved for a sales-order lot is not available: the pallet goes without it.
    void palletLeavesReservedBoxesOut()
    {
        // A sales-order lot reservation on box 100404 takes it out of the pallet.
        sql(u"update kolva_pcp.lote_entrada set id_item_pedido_lote = 1 where numero_caixa = 100404"_s);
        const auto undo = qScopeGuard([this] {
            sql(u"update kolva_pcp.lote_entrada set id_item_pedido_lote = null where numero_caixa = 100404"_s);
        });
        const auto req = newRequisicao(5);
        ui::Script script;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            enter(f->edPallet, u"123"_s);
            enter(f->edObjCustoPallet, u"102"_s);
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The other three boxes of pallet 123 are stored as in the unreserved case.
        QCOMPARE(stored(), (QStringList{u"100401/1001/KG/1/402.99/311003/102/P"_s,
                                        u"100402/1001/KG/1/406.98/311003/102/P"_s,
                                        u"100403/1001/KG/1/410.97/311003/102/P"_s}));
    }

    void palletWritesAllOrNothing_data()
    {
        QTest::addColumn<QString>("pallet");
        QTest::addColumn<QString>("message");
        QTest::newRow("a box of another warehouse")
            << u"125"_s
            << u"O pallet informado contém caixas que não pertencem ao almoxarifado informado na Requisição de Produtos."_s;
        QTest::newRow("a blocked box")
            << u"126"_s
            << u"Existem etiquetas bloqueadas pelo Setor: 1-CONTROLE DE QUALIDADE! Pelo motivo: 2-EMBALAGEM DANIFICADA dentro deste Pallet!"_s;
    }
    void palletWritesAllOrNothing()
    {
        QFETCH(QString, pallet);
        QFETCH(QString, message);
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(message);
        script.answer(u"Problemas ao Gravar caixas do Pallet ..."_s);
        bool stillOpen = false, rowReady = false;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            enter(f->edPallet, pallet);
            enter(f->edObjCustoPallet, u"104"_s);
            // One box fails, so no box is written.
            save(f);
            stillOpen = f->isVisible();
            // After the failure the editor is still open, with a new row ready for another try.
            rowReady = f->MainTable->state() == data::DatasetState::Insert;
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(stillOpen);
        QVERIFY(rowReady);
        QCOMPARE(m_detailItems, 0);
        QCOMPARE(items(), 0);
    }

    void palletNotFound()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Pallet não encontrado !"_s);
        script.answer(u"Pallet não encontrado !"_s);
        QString focus, text;
        inEditor(script, [&](Item* f) {
            f->cbPallet->click();
            // An unknown pallet is refused. The keyboard stays in the field, which shows the
            // number as "P999".
            enter(f->edPallet, u"999"_s);
            focus = focused();
            text = f->edPallet->text();
            // A non-numeric code is refused too. The field is emptied without Return, so no third
            // check runs.
            enter(f->edPallet, u"PXYZ"_s);
            f->edPallet->clear();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(focus, u"edPallet"_s);
        QCOMPARE(text, u"P999"_s);
        QCOMPARE(items(), 0);
    }

    // What the station's reader delivers: a box in item mode, a pallet in pallet mode.
    void readerPackets()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Caixa não encontrada ou já expedida/cancelada!"_s);
        script.answer(u"Pallet não encontrado !"_s);
        QString produto, pallet;
        inEditor(script, [&](Item* f) {
            // Packets are delivered by calling the reader slot directly. Surrounding spaces and CR
            // LF are dropped, so " 100004\r\n" loads box 100004.
            f->DataPacketLeitorPacket(u"100202"_s); // shipped
            f->DataPacketLeitorPacket(u" 100004\r\n"_s);
            produto = f->lbProduto->text();
            f->cbPallet->click();
            // In pallet mode, P-coded packets are read as pallets: 999 is refused and 123 loads
            // its product.
            f->DataPacketLeitorPacket(u"P00000000000999"_s);
            f->DataPacketLeitorPacket(u"P00000000000123"_s);
            pallet = f->lbProdutoPallet->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(produto, u"ALCATRA BOVINA CONGELADA"_s);
        QCOMPARE(pallet, u"1001 - PICANHA BOVINA RESFRIADA"_s);
        // Nothing is saved: packets only fill the form.
        QCOMPARE(items(), 0);
    }

    // The editor's reader is free again however the editor closes, for the detail form or
    // another window to take.
    void readerReleasedHoweverTheEditorCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Grava, item") << u"grava"_s;
        QTest::newRow("Grava, pallet") << u"pallet"_s;
        QTest::newRow("Sair") << u"sair"_s;
        QTest::newRow("Esc") << u"esc"_s;
        QTest::newRow("title bar") << u"close"_s;
    }
    void readerReleasedHoweverTheEditorCloses()
    {
        QFETCH(QString, how);
        // A pseudo-terminal pair. Its reader end is the station's serial port, so a real ComPort
        // opens it.
        test::PtyPair pty(u"ttyFecha"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        const auto req = newRequisicao(5);
        ui::Script script;
        // The new row as shown is given up.
        if (how != u"grava"_s && how != u"pallet"_s) script.answer(u"Dados alterados"_s, QMessageBox::No);
        bool openWhileShown = false, openAfter = true, freeAfter = false;
        inEditor(
            script,
            [&](Item* f) {
                // The port is open while the editor is shown, both for a new item and for a
                // pallet.
                openWhileShown = portOf(f) && portOf(f)->isOpen();
                if (how == u"grava"_s) {
                    enter(f->edNumeroCaixa, u"100003"_s);
                    save(f);
                } else if (how == u"pallet"_s) {
                    f->cbPallet->click();
                    enter(f->edPallet, u"123"_s);
                    enter(f->edObjCustoPallet, u"102"_s);
                    save(f);
                } else if (how == u"sair"_s) {
                    f->B_Sair->click();
                } else if (how == u"esc"_s) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                } else {
                    f->close();
                }
                QVERIFY(!f->isVisible());
            },
            true,
            [&](Detalhe* d) {
                // Read from the detail form after the editor has closed. The editor's port must be
                // closed, and PortaSerialExiste must report the device as available.
                openAfter = portOf(d->F_RequisicaoProdutoItem)->isOpen();
                freeAfter = PortaSerialExiste(pty.reader());
            });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(openWhileShown);
        QVERIFY2(!openAfter, "the item editor kept its port after closing");
        QVERIFY(freeAfter);
    }

    // "&Novo" keeps the reader open: a box read while the last item was being saved is the
    // next item's.
    void readerStaysOpenAcrossNovo()
    {
        test::PtyPair pty(u"ttyNovo"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        const auto req = newRequisicao(5);
        ui::Script script;
        QString produto;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100003"_s);
            // The box is read; its bytes wait at the port while "&Novo" saves.
            // A 20-character own label: product(1,4) box(5,10) factory(15,3) check(18,3).
            pty.send("10010000100004001000\r\n");
            const int fd = int(portOf(f)->handle());
            int waiting = 0;
            // Polls FIONREAD every 10 ms for up to 1000 tries, about 10 s, until the bytes are
            // waiting unread.
            for (int i = 0; i < 1000 && waiting == 0; ++i) {
                ::ioctl(fd, FIONREAD, &waiting);
                if (waiting == 0) QTest::qSleep(10);
            }
            QVERIFY(waiting > 0);
            // Novo saves box 100003 while the packet waits. The open port then delivers box 100004
            // to the new item.
            f->B_Novo->click();
            QTRY_COMPARE_WITH_TIMEOUT(f->lbProduto->text(), u"ALCATRA BOVINA CONGELADA"_s, 10000);
            produto = f->lbProduto->text();
            // Scripted only now, so it answers just the close of the second, unsaved item.
            script.answer(u"Deseja gravar"_s, QMessageBox::No);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(produto, u"ALCATRA BOVINA CONGELADA"_s);
        // Only the first item was saved.
        QCOMPARE(items(), 1);
    }

    // ------------------------------------------------------------ two stations, a failed commit

    // A refused box never keeps the editor open: after its message, Esc, "&Sair" or the
    // title bar ask about the unsaved item once; discarding closes the window without the
    // field's check running again, and nothing is stored.
    void aRefusedBoxNeverTrapsTheEditor_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << u"Esc"_s;
        QTest::newRow("Sair") << u"Sair"_s;
        QTest::newRow("title bar") << u"title bar"_s;
    }
    void aRefusedBoxNeverTrapsTheEditor()
    {
        QFETCH(QString, how);
        const auto req = newRequisicao(5);
        ui::Script script;
        script.answer(u"Caixa não encontrada ou já expedida/cancelada!"_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        bool closed = false;
        qsizetype refusals = -1;
        QString focus;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100202"_s); // shipped
            QCoreApplication::processEvents();
            // Counted before the window is closed: only the refusal so far.
            refusals = script.messages.size();
            focus = focused();
            // Esc goes to the focused widget, Sair is clicked, or the window is closed as from the
            // title bar.
            if (how == u"Esc"_s)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else if (how == u"Sair"_s)
                f->B_Sair->click();
            else
                f->close();
            closed = !f->isVisible();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(refusals, 1);
        QCOMPARE(focus, u"edNumeroCaixa"_s);
        // The refusal appears once, then the discard question. Leaving did not run the box field's
        // check again.
        QCOMPARE(script.messages.size(), 2); // the refusal once, then the question
        QVERIFY(closed);
        QCOMPARE(items(), 0);
    }

    // A wedge scanner typing its next code over the refusal of a box typed in the box
    // field: the code is the next box, and its Enter does not close the message.
    void aWedgeCodeOverABoxRefusalIsTheNextBox()
    {
        const auto req = newRequisicao(5);
        ui::Script script;
        QPushButton okStandIn(u"OK"_s); // what has the keyboard while the message is up
        bool okPressed = false;
        connect(&okStandIn, &QPushButton::clicked, this, [&] { okPressed = true; });
        // While the refusal is up, a full label and its Return are typed at the button okStandIn.
        script.answer(u"Caixa não encontrada ou já expedida/cancelada!"_s, QMessageBox::Ok, [&] {
            // A 20-character own label of box 100004: product(1,4) box(5,10) factory(15,3).
            QTest::keyClicks(&okStandIn, u"10010000100004001000"_s);
            QTest::keyClick(&okStandIn, Qt::Key_Return);
        });
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        QString box, produto;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100202"_s); // shipped
            QTRY_COMPARE_WITH_TIMEOUT(f->lbProduto->text(), u"ALCATRA BOVINA CONGELADA"_s, 10000);
            produto = f->lbProduto->text();
            box = f->edNumeroCaixa->text().trimmed();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The button's click handler never ran. The typed label went to the editor as the next
        // box.
        QVERIFY(!okPressed);
        // Compared as a number, since the reader path may show the box with padding.
        QCOMPARE(box.toLongLong(), 100004); // as the reader path shows it
        QCOMPARE(produto, u"ALCATRA BOVINA CONGELADA"_s);
        QCOMPARE(items(), 0);
    }

    // A reader's packet that arrives while one of the editor's lookups is up waits for the
    // editor: the lookup's choice is not disturbed, and the box loads once it closes. The
    // lookup really runs its own event loop here, as in the product.
    void aPacketWaitsForTheEditorUnderItsLookup()
    {
        test::PtyPair pty(u"ttyPesquisa"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        const auto req = newRequisicao(5);
        // A real event loop, so the lookup runs its own loop as it does in use.
        ui::Script script(ui::Script::Loop::Real);
        qsizetype heldUnder = -1;
        QString produtoUnder{u"not read"_s}, produtoAfter;
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        inEditor(script, [&](Item* f) {
            auto* gate = f->findChild<ScanGate*>(u"ScanGate"_s);
            QVERIFY(gate);
            // Handles the next modal dialog, here the product lookup. It sends a label, waits
            // until the gate holds it, checks that the form is unchanged, then cancels.
            script.modal(QString(), [&](QDialog*) {
                pty.send("10010000100004001000\r\n");
                (void)QTest::qWaitFor([&] { return gate->held() == 1; }, 10000);
                heldUnder = gate->held();
                produtoUnder = f->lbProduto->text();
                return int(QDialog::Rejected);
            });
            f->edCodigoProduto->setFocus();
            // The product button opens the lookup with the keyboard in the product field.
            f->b_Produto->click();
            QTRY_COMPARE_WITH_TIMEOUT(f->lbProduto->text(), u"ALCATRA BOVINA CONGELADA"_s, 10000);
            produtoAfter = f->lbProduto->text();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(heldUnder, 1);
        // Nothing was loaded while the lookup was up. The box comes only once the lookup closes.
        QCOMPARE(produtoUnder, QString());
        QCOMPARE(produtoAfter, u"ALCATRA BOVINA CONGELADA"_s);
    }

    void sameBoxAtTwoStations()
    {
        const auto req = newRequisicao(5);
        // The other station holds box 100005 in an item of requisition 1, not yet committed.
        PGconn* other = m_db->openRaw(1);
        // Declared before `undo`, so the other station's row is deleted first and its connection
        // finished afterwards.
        const auto close = qScopeGuard([&] { PQfinish(other); });
        // The second station's item holding lot 5 stays uncommitted until the thread below commits
        // it.
        PQclear(PQexec(other, "begin"));
        PGresult* r =
            PQexec(other, "insert into kolva_ven.requisicao_produto_item (id_requisicao_produto_item,"
                          " id_requisicao_produto, id_lote_entrada, sequencial_produto, peso, quantidade,"
                          " codigo_unidade_digitada, valor_unitario, valor_total, usuario, origem)"
                          " values (nextval('kolva_ven.sq_requisicao_produto_item'), 1, 5, 3, 9.8, 1, 'KG',"
                          " 18.75, 183.75, 'kolva_demo', 'P')");
        QCOMPARE(PQresultStatus(r), PGRES_COMMAND_OK);
        PQclear(r);
        const auto undo = qScopeGuard([&] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 1 and id_lote_entrada = 5"_s);
        });
        ui::Script script;
        script.answer(u"A caixa 100005 já foi requisitada na Requisção 1 do dia"_s);
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100005"_s);
            // The other station commits while this one writes the item.
            std::thread commit([other] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                PQclear(PQexec(other, "commit"));
            });
            save(f);
            // Joined inside the action, so the other station's row is committed before the editor
            // closes.
            commit.join();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // This station's save is refused, naming requisition 1, and stores nothing.
        QCOMPARE(items(), 0);
    }

    void failedCommitKeepsTheItemPending()
    {
        const auto req = newRequisicao(5);
        // A check the database runs at commit, failing once.
        // (A sequence: what the failed transaction draws is not rolled back.)
        sql(u"create sequence public.tst_falha_commit"_s);
        // Only the first draw of the sequence is 1, so only the first commit fails and the next
        // one passes.
        sql(uR"sql(create or replace function public.tst_falha_commit() returns trigger language plpgsql as $$
begin
    if nextval('public.tst_falha_commit') = 1 then
        raise exception 'falha no commit';
    end if;
    return null;
end $$)sql"_s);
        // Deferred to commit time, so the insert succeeds and the failure comes at commit.
        sql(u"create constraint trigger tst_falha_commit after insert on kolva_ven.requisicao_produto_item"
            u" deferrable initially deferred for each row execute function public.tst_falha_commit()"_s);
        // Dropped in dependency order: trigger, then function, then sequence.
        const auto undo = qScopeGuard([&] {
            sql(u"drop trigger tst_falha_commit on kolva_ven.requisicao_produto_item"_s);
            sql(u"drop function public.tst_falha_commit()"_s);
            sql(u"drop sequence public.tst_falha_commit"_s);
        });
        ui::Script script;
        bool stillOpen = false;
        int afterFailure = -1;
        inEditor(script, [&](Item* f) {
            enter(f->edNumeroCaixa, u"100003"_s);
            // The first save fails at commit. The editor stays open and nothing is stored.
            save(f);
            stillOpen = f->isVisible();
            afterFailure = items();
            // The second save commits the same item, and the editor closes.
            save(f);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The commit failure reached the handler exactly once. It is cleared here so cleanup
        // passes.
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors.first().contains(u"falha no commit"_s));
        m_errors.clear();
        QVERIFY(stillOpen);
        QCOMPARE(afterFailure, 0);
        QVERIFY(m_editorClosed);
        QCOMPARE(stored(), QStringList{u"100003/1002/KG/1/638.4/311003/102/P"_s});
    }
};

// Creates the application and runs the slots. The .moc include is needed because a Q_OBJECT class
// is defined in this .cpp.
QTEST_MAIN(TstItem)
#include "tst_item.moc"
