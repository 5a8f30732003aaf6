// What the clerk is still typing when a command is reached, in every window: the
// command first completes it (a grid cell in edit commits, the focused field's exit
// check runs), a refused value stops the command, and an accepted one is what the
// command uses and stores. Commands are reached as a user reaches them: a click on the
// focus-less button, its mnemonic, its shortcut.
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "listwindow.h"
#include "module_globals.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>
#include <functional>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

using Lote = TF_Requisitar_Produto_Lote;
using Item = TF_RequisicaoProdutoItem;
using Detalhe = TF_RequisicaoProdutoDetalhe;

namespace {

// The `way` column of the test data holds one of these as an int, and reach() switches on it to
// decide which input events to send.
enum Way { Click, Mnemonic, Shortcut };

// Reaches a command the way the user does, the keyboard staying in the field being typed.
// `settle` lets queued work run afterwards; not for a window that frees itself on closing
// (it would be gone under the script that shows it).
void reach(QToolButton* button, int way, const QString& shortcut, bool settle = true)
{
    // Qt only fires mnemonics and shortcuts in the active window, so the button's window is made
    // active before any key is sent.
    QWidget* window = button->window();
    QApplication::setActiveWindow(window);
    // Keys go to the widget that has the focus, so the field being typed receives them and its own
    // exit check is what the command has to trigger. With no focus widget at all, the window takes
    // them.
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    switch (way) {
    case Click:
        QTest::mouseClick(button, Qt::LeftButton);
        break;
    case Mnemonic: {
        const QString caption = button->text();
        // The mnemonic is the letter after '&'. For a caption written "&Novo", the code sends
        // Alt+n, lower-cased as a keyboard press would be.
        const qsizetype amp = caption.indexOf(u'&');
        // QVERIFY2 returns from reach() on failure, so a caption with no '&' sends no key at all
        // and the test fails with that caption.
        QVERIFY2(amp >= 0, qPrintable(caption));
        QTest::keyClick(focus, caption.at(amp + 1).toLower().toLatin1(), Qt::AltModifier);
        break;
    }
    case Shortcut:
        // QKeySequence parses the text in the test data, such as "Ctrl+S", "F9" or "Ins", and each
        // combination is sent to the focused field.
        QTest::keySequence(focus, QKeySequence(shortcut));
        break;
    }
    // With settle false, queued events are left for the caller's own loop, because processing them
    // here could delete a window that frees itself while its script is still running.
    if (settle) QCoreApplication::processEvents();
}

// Keys into a field, nothing after them: the field keeps the keyboard.
void type(QWidget* field, const QString& text)
{
    // The window is activated and the field focused before the keys, so keyClicks lands where a
    // user's typing would.
    QApplication::setActiveWindow(field->window());
    field->setFocus();
    // Selecting everything first makes the typed text replace the field's current value instead of
    // being appended to it.
    if (auto* l = qobject_cast<QLineEdit*>(field)) l->selectAll();
    // Only the characters are sent, with no Enter or Tab, so the field's exit handling has not run
    // yet when the command is reached.
    QTest::keyClicks(field, text);
}

} // namespace

// Each test row opens real windows. ui::Script answers their modal dialogs and message boxes, and
// the database is checked directly through sql() and one().
class TstDigitado : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // A raw libpq connection opened by TestDb::openRaw and handed to DBSync; cleanupTestCase
    // finishes it with PQfinish.
    PGconn* m_host = nullptr;
    // Filled by the exception handler installed in initTestCase. cleanup() fails the row when it
    // is not empty, unless the row consumed the expected error itself.
    QStringList m_errors;

    // Runs a statement with named parameters through db() and returns the whole result.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }
    // The first column of the first row; convenient for counts and for RETURNING.
    QVariant one(const QString& s, const data::Params& p = {}) { return sql(s, p).value(0, 0); }

    // A new open requisition of company 1, warehouse 10, dated today; gone with its items
    // when the scope ends.
    qlonglong m_req = 0;
    // The returned guard must be kept in a variable. Left as a temporary, it is destroyed at the
    // end of the statement and deletes the requisition at once. m_req is also set, so items(),
    // stored() and inDetail() all refer to this requisition.
    auto newRequisicao(int tipo)
    {
        m_req =
            one(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, :t, 'REQ', 'A')"
                u" returning id_requisicao_produto"_s,
                {{u"t"_s, tipo}})
                .toLongLong();
        // The id is captured by value, so the cleanup still deletes this requisition even if m_req
        // is changed later.
        return qScopeGuard([this, id = m_req] {
            // The items are deleted before their header, so no item is left referring to a header
            // that is gone.
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }
    // Counts the items stored for m_req; 0 means the command stored nothing.
    int items()
    {
        return one(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                   {{u"id"_s, m_req}})
            .toInt();
    }
    // The stored items as "box/quantity/total/account/cost object", by box.
    QStringList stored()
    {
        // Each item becomes one string. trim_scale drops trailing zeros, so a quantity of 1.000
        // prints as "1". The left join keeps an item with no batch, showing "-" as its box. "order
        // by 1" sorts on the string itself.
        const data::Result r =
            sql(u"select coalesce(l.numero_caixa::text, '-') || '/' || trim_scale(i.quantidade) || '/'"
                u" || trim_scale(round(i.valor_total, 2)) || '/' || coalesce(i.codigo_empenho::text, '-')"
                u" || '/' || coalesce(i.codigo_objeto_custo::text, '-')"
                u"  from kolva_ven.requisicao_produto_item i"
                u"  left join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
                u" where i.id_requisicao_produto = :id order by 1"_s,
                {{u"id"_s, m_req}});
        QStringList out;
        // One entry per stored item, in the query's order, so comparing with the expected list
        // checks both the count and the order.
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toString();
        return out;
    }

    // The detail form of requisition m_req, opened from the list, running `action`; a
    // window the action opens runs `inner` (both queued before the first opens).
    void inDetail(ui::Script& script, const std::function<void(Detalhe*)>& action,
                  const QString& innerName = {}, const std::function<void(QDialog*)>& inner = {})
    {
        // The list window is positioned on m_req before B_Altera, so the detail form that opens
        // edits this requisition.
        auto w = test::openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        // Handlers are registered before the click that opens the window, because B_Altera does
        // not return until the modal detail form has closed.
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            // The action may close and free the form. QPointer then becomes null, and the B_Sair
            // close below is skipped.
            QPointer<Detalhe> e = static_cast<Detalhe*>(d);
            QApplication::setActiveWindow(e);
            action(e);
            // If the action left the form open, it is closed through its own exit button so that
            // the modal loop ends.
            if (e && e->isVisible()) e->B_Sair->click();
            return d->result();
        });
        // The inner handler is queued together with the outer one, because the window it handles
        // is opened from inside the detail form's action.
        if (inner)
            script.modal(innerName, [&](QDialog* d) {
                const QPointer<QDialog> alive(d); // the batch window frees itself
                QApplication::setActiveWindow(d);
                inner(d);
                // A freed window has no result to read, so 0 is returned in that case.
                return alive ? alive->result() : 0;
            });
        // This blocks until the detail form closes; the scripted handlers run inside it.
        w->B_Altera->click();
    }
    // The item editor for a new item of requisition m_req.
    void inEditor(ui::Script& script, const std::function<void(Item*)>& action)
    {
        // b_Adiciona in the detail form opens F_RequisicaoProdutoItem for a new item, and that
        // window is handed to `action`.
        inDetail(
            script, [](Detalhe* e) { e->b_Adiciona->click(); }, u"F_RequisicaoProdutoItem"_s,
            [&](QDialog* d) {
                // QPointer, because a command such as Novo or Grava may close the item editor.
                QPointer<Item> f = static_cast<Item*>(d);
                action(f);
                if (f && f->isVisible()) f->B_Sair->click();
            });
    }
    // The batch window of requisition m_req.
    void inBatch(ui::Script& script, const std::function<void(Lote*)>& action)
    {
        // b_RequisitarLote in the detail form opens F_Requisitar_Produto_Lote, and that window is
        // handed to `action`.
        inDetail(
            script, [](Detalhe* e) { e->b_RequisitarLote->click(); }, u"F_Requisitar_Produto_Lote"_s,
            [&](QDialog* d) {
                // Requisitar closes and frees this window, so it is tracked with QPointer and
                // closed only if it is still shown.
                QPointer<Lote> f = static_cast<Lote*>(d);
                action(f);
                if (f && f->isVisible()) f->B_Sair->click();
            });
    }

private slots:
    // Setup in order: the database clone first, then the host's own connection to it. Module
    // windows are registered and the module is started, then DBSync is given that connection.
    // Exceptions reported by the UI are collected for cleanup() to check.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    // Each row starts with no collected errors.
    void init() { m_errors.clear(); }
    // Any UI exception a row did not expect fails that row, and every message is listed.
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    // Teardown runs in the reverse order of setup. The module is unloaded while m_host is still
    // open, then the connection is finished, and last TestDb's destructor drops the database.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // One row per window, value being typed and way to its command. `refusal` is the
    // message that stops the command (empty: accepted); `outcome` what was stored.
    void commandCompletesTheTyping_data()
    {
        // Each column is fetched by name in commandCompletesTheTyping.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QStringList>("outcome");

        // The expected outcome when a refusal means nothing may be stored.
        const QStringList none;
        // The five batch rows are produced twice, once clicked and once by mnemonic. The second
        // name is only the row-name suffix, and the shortcut column stays empty for both.
        for (const auto& [way, name] : {std::pair{int(Click), "click"}, std::pair{int(Mnemonic), "Alt+R"}}) {
            // 999999 is meant to be an account that does not exist; the refusal is a message box,
            // answered by the script.
            QTest::addRow("batch, an account that is none, %s", name)
                << "batch"
                << "edt_ContaContabil"
                << "999999"
                << "B_Requisitar" << way << ""
                << "Conta contábil não cadastrada." << none;
            QTest::addRow("batch, a cost object that is none, %s", name)
                << "batch"
                << "edt_ObjetoCusto"
                << "424242"
                << "B_Requisitar" << way << ""
                << "Objeto de custo não cadastrado ou não está ativo." << none;
            QTest::addRow("batch, an account typed, %s", name) << "batch"
                                                               << "edt_ContaContabil"
                                                               << "311004"
                                                               << "B_Requisitar" << way << ""
                                                               << "" << QStringList{u"account 311004"_s};
            // The quantity is left in a grid cell still in edit. The command must commit it, so
            // the item from the first listed box stores 5.
            QTest::addRow("batch, a quantity in the cell, %s", name) << "batch"
                                                                     << "Qtd."
                                                                     << "5"
                                                                     << "B_Requisitar" << way << ""
                                                                     << "" << QStringList{u"first box 5"_s};
            // This message starts with a quote, which sends it down the data-layer path: it must
            // reach m_errors, not a message box.
            QTest::addRow("batch, no number in the cell, %s", name)
                << "batch"
                << "Qtd."
                << "nan"
                << "B_Requisitar" << way << ""
                << "'nan' não é um valor numérico válido para o campo 'Qtd.'" << none;
        }
        QTest::newRow("batch, a product typed, F9") << "batch"
                                                    << "edt_Produto"
                                                    << "1003"
                                                    << "b_executa" << int(Shortcut) << "F9"
                                                    << "" << QStringList{u"listed 1003"_s};

        // A single-product pallet: its boxes at the product's price and the group's account.
        const QStringList pallet123{u"100401/1/402.99/311003/102"_s, u"100402/1/406.98/311003/102"_s,
                                    u"100403/1/410.97/311003/102"_s, u"100404/1/414.96/311003/102"_s};
        // The same pallet, typed without Enter and reached five ways (Grava and Novo, by click,
        // mnemonic and shortcut), must each store the same four boxes with cost object 102.
        QTest::newRow("pallet code without Enter, Grava clicked") << "pallet"
                                                                  << "edPallet"
                                                                  << "123"
                                                                  << "B_Grava" << int(Click) << ""
                                                                  << "" << pallet123;
        QTest::newRow("pallet code without Enter, Alt+G") << "pallet"
                                                          << "edPallet"
                                                          << "123"
                                                          << "B_Grava" << int(Mnemonic) << ""
                                                          << "" << pallet123;
        QTest::newRow("pallet code without Enter, Ctrl+S") << "pallet"
                                                           << "edPallet"
                                                           << "123"
                                                           << "B_Grava" << int(Shortcut) << "Ctrl+S"
                                                           << "" << pallet123;
        QTest::newRow("pallet code without Enter, Novo clicked") << "pallet"
                                                                 << "edPallet"
                                                                 << "123"
                                                                 << "B_Novo" << int(Click) << ""
                                                                 << "" << pallet123;
        QTest::newRow("pallet code without Enter, Insert") << "pallet"
                                                           << "edPallet"
                                                           << "123"
                                                           << "B_Novo" << int(Shortcut) << "Ins"
                                                           << "" << pallet123;
        // An unknown pallet is refused by both Grava and Novo, and nothing is stored.
        QTest::newRow("pallet that is none, Ctrl+S") << "pallet"
                                                     << "edPallet"
                                                     << "999"
                                                     << "B_Grava" << int(Shortcut) << "Ctrl+S"
                                                     << "Pallet não encontrado !" << none;
        QTest::newRow("pallet that is none, Alt+N") << "pallet"
                                                    << "edPallet"
                                                    << "999"
                                                    << "B_Novo" << int(Mnemonic) << ""
                                                    << "Pallet não encontrado !" << none;

        // Expected: box 100004, quantity 1, total 627.9, account 311003, and no cost object ("-"),
        // since this row enters none.
        QTest::newRow("box without Enter, Grava clicked") << "item"
                                                          << "edNumeroCaixa"
                                                          << "100004"
                                                          << "B_Grava" << int(Click) << ""
                                                          << "" << QStringList{u"100004/1/627.9/311003/-"_s};
        // 100202 is a box the refusal text describes as missing, shipped or cancelled, so neither
        // Grava nor Novo may store it.
        QTest::newRow("shipped box without Enter, Ctrl+S")
            << "item"
            << "edNumeroCaixa"
            << "100202"
            << "B_Grava" << int(Shortcut) << "Ctrl+S"
            << "Caixa não encontrada ou já expedida/cancelada!" << none;
        QTest::newRow("shipped box without Enter, Alt+N")
            << "item"
            << "edNumeroCaixa"
            << "100202"
            << "B_Novo" << int(Mnemonic) << ""
            << "Caixa não encontrada ou já expedida/cancelada!" << none;

        // Warehouse 13 is typed into the header's warehouse field last and is refused whether
        // Adiciona or Grava is used.
        QTest::newRow("inactive warehouse in the header, Adiciona clicked")
            << "detail"
            << "DBEdit1"
            << "13"
            << "b_Adiciona" << int(Click) << ""
            << "O Almoxarifado informado não existe ou inativo no Sistema!" << none;
        QTest::newRow("inactive warehouse in the header, Ctrl+S")
            << "detail"
            << "DBEdit1"
            << "13"
            << "B_Grava" << int(Shortcut) << "Ctrl+S"
            << "O Almoxarifado informado não existe ou inativo no Sistema!" << none;
        QTest::newRow("a warehouse in the header, Alt+G") << "detail"
                                                          << "DBEdit1"
                                                          << "11"
                                                          << "B_Grava" << int(Mnemonic) << ""
                                                          << "" << QStringList{u"stored with warehouse 11"_s};

        // In the list window, the typed filter must be applied before Localiza runs, or rows of
        // other warehouses would remain.
        QTest::newRow("a warehouse filter typed, Localiza clicked")
            << "list"
            << "edtAlmoxarifado"
            << "11"
            << "B_Localiza" << int(Click) << ""
            << "" << QStringList{u"listed warehouse 11"_s};
        QTest::newRow("a warehouse filter typed, Alt+L") << "list"
                                                         << "edtAlmoxarifado"
                                                         << "11"
                                                         << "B_Localiza" << int(Mnemonic) << ""
                                                         << "" << QStringList{u"listed warehouse 11"_s};
    }
    // Opens the row's window, types without leaving the field, reaches the command, then compares
    // what was stored or listed with `outcome`. It also checks that a refusal was shown and that
    // the window stayed open.
    void commandCompletesTheTyping()
    {
        QFETCH(QString, window);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, command);
        QFETCH(int, way);
        QFETCH(QString, shortcut);
        QFETCH(QString, refusal);
        QFETCH(QStringList, outcome);

        // The guard in `req` removes the requisition and its items when the row ends, whatever the
        // outcome.
        const auto req = newRequisicao(5);
        ui::Script script;
        // A refusal told in a message box is answered there; one of the data layer goes
        // to the error window (m_errors).
        const bool dataRefusal = refusal.startsWith(u'\'');
        // A message-box refusal is answered by matching its text. A data-layer refusal starts with
        // a quote and is checked in m_errors at the end instead.
        if (!refusal.isEmpty() && !dataRefusal) script.answer(refusal);
        // A batch run that goes through says how many boxes it requisitioned.
        if (window == u"batch" && command == u"B_Requisitar" && refusal.isEmpty())
            script.answer(u"caixas foram requisitadas."_s);
        // Whether the window was still shown right after the command; a refused value must leave
        // it open.
        bool open = false;
        // Built by each branch in the same wording as the `outcome` column, then compared with it.
        QStringList seen;

        // Batch window: everything happens inside inBatch's action, because the window frees
        // itself when Requisitar closes it.
        if (window == u"batch") {
            inBatch(script, [&](Lote* lote) {
                QPointer<Lote> f(lote); // Requisitar closes it, and it frees itself
                // Product 1003 (chamber 1) listed and every box ticked; or, to list by F9,
                // only the product typed.
                const bool listing = command == u"b_executa";
                // Ordinary rows use chamber 1 with product 1003. The F9 row sets chamber 0 and
                // leaves the product to be typed.
                f->edt_Camara->setValue(listing ? 0 : 1);
                // The exit handler is called directly, just as leaving the field would call it.
                ui::guard([&] { f->edt_CamaraExit(); });
                if (!listing) {
                    f->edt_Produto->setValue(1003);
                    ui::guard([&] { f->edt_ProdutoExit(); });
                    // The boxes are listed first, then all of them are ticked, so Requisitar has
                    // rows to act on.
                    f->b_executa->click();
                    f->B_SelecionarTodos_NFS->click();
                }
                auto* grid = f->cxGrid1DBTableView1;
                data::Dataset* q = f->Q_ConsultaGrid;
                const qlonglong first =
                    listing
                        ? 0
                        : q->valueAt(grid->datasetRow(0), q->fieldIndex(u"id_lote_entrada"_s)).toLongLong();
                // Column 3 of row 0 is taken to be the Qtd. cell. edit() opens its editor, which
                // takes the focus, and the check makes sure an editor widget exists apart from the
                // grid.
                if (field == u"Qtd.") {
                    const QModelIndex index = grid->model()->index(0, 3);
                    grid->setFocus();
                    grid->setCurrentIndex(index);
                    grid->edit(index);
                    QWidget* editor = QApplication::focusWidget();
                    QVERIFY(editor && editor != grid);
                    // The digits go into the editor with no Enter, so the cell is still in edit
                    // when the command is reached.
                    QTest::keyClicks(editor, typed);
                } else {
                    type(f->findChild<QWidget*>(field), typed);
                }
                // No settling here: Requisitar closes and frees the window while this handler is
                // still running.
                reach(f->findChild<QToolButton*>(command), way, shortcut, false);
                // If the window has been freed, the QPointer is null and the window counts as
                // closed.
                open = f && f->isVisible();
                if (listing) {
                    // Counts the free boxes of the typed product in warehouse 10 (not shipped,
                    // cancelled, ordered or already requisitioned). The listing passes only when
                    // it shows exactly that many, and at least one.
                    const int boxes =
                        one(u"select count(*) from kolva_pcp.lote_entrada l join kolva_ven.produto p"
                            u" using (sequencial_produto) where p.codigo_produto = :p and "
                            u"l.codigo_almoxarifado = 10"
                            u" and l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null"
                            u" and l.id_requisicao_produto_item is null"_s,
                            {{u"p"_s, typed.toInt()}})
                            .toInt();
                    // f is checked first: a freed window has no listing to compare.
                    if (f && q->recordCount() == boxes && boxes > 0) seen << u"listed %1"_s.arg(typed);
                } else if (items() > 0) {
                    // The first column is true when every item carries account 311004. The second
                    // is the quantity stored for the first box. For a typed 5 it reads 5, which
                    // arg(double) prints as "5", giving "first box 5".
                    const data::Result r =
                        sql(u"select count(*) filter (where codigo_empenho = 311004) = count(*),"
                            u" max(quantidade) filter (where id_lote_entrada = :first)"
                            u" from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                            {{u"id"_s, m_req}, {u"first"_s, first}});
                    if (field == u"Qtd.")
                        seen << u"first box %1"_s.arg(r.value(0, 1).toDouble());
                    else
                        seen << (r.value(0, 0).toBool() ? u"account 311004"_s : u"another account"_s);
                }
                // A refused cell is left as the user leaves it: Esc drops it.
                if (f && field == u"Qtd.")
                    if (QWidget* editor = QApplication::focusWidget(); editor && editor != grid)
                        QTest::keyClick(editor, Qt::Key_Escape);
            });
        } else if (window == u"pallet" || window == u"item") {
            // For a refused box the item window's "Deseja gravar" question is answered No, so
            // nothing is stored on the way out.
            if (!refusal.isEmpty() && window == u"item") script.answer(u"Deseja gravar"_s, QMessageBox::No);
            inEditor(script, [&](Item* f) {
                if (window == u"pallet") {
                    // Pallet mode: the cost object is entered with Return, so its own check runs
                    // and it is committed before the pallet code is typed. processEvents lets the
                    // work this queues finish.
                    f->cbPallet->click();
                    type(f->edObjCustoPallet, u"102"_s);
                    QTest::keyClick(f->edObjCustoPallet, Qt::Key_Return);
                    QCoreApplication::processEvents();
                }
                // The value under test is typed last and left without Enter.
                type(f->findChild<QWidget*>(field), typed);
                // Settling is allowed here, because the item editor is closed by B_Sair rather
                // than freeing itself.
                reach(f->findChild<QToolButton*>(command), way, shortcut);
                open = f->isVisible();
                if (open && !refusal.isEmpty()) {
                    // What was refused is cleared, as the user does before leaving.
                    auto* edit = f->findChild<QLineEdit*>(field);
                    edit->setFocus();
                    edit->selectAll();
                    QTest::keyClick(edit, Qt::Key_Delete);
                }
            });
            // Read after the editor and the detail form have closed, so everything the commands
            // stored is counted.
            seen = stored();
        } else if (window == u"detail") {
            // A new requisition: its movement type entered, the warehouse typed last. The
            // item editor would open only once the header passed its checks; it is not
            // scripted, so opening it is a problem the script reports.
            const qlonglong next =
                one(u"select last_value + 1 from kolva_ven.sq_requisicao_produto"_s).toLongLong();
            const auto undo = qScopeGuard([&] {
                sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto >= :n"_s,
                    {{u"n"_s, next}});
            });
            // A refused header prompts about changed data when the form closes; No discards it.
            if (!refusal.isEmpty()) script.answer(u"Dados alterados"_s, QMessageBox::No);
            auto w = test::openList();
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                QPointer<Detalhe> e = static_cast<Detalhe*>(d);
                QApplication::setActiveWindow(e);
                // The movement type is entered and left with Tab so its check runs. The warehouse
                // comes last and gets no Tab, leaving its check to the command.
                type(e->DBEdit3, u"5"_s);
                QTest::keyClick(e->DBEdit3, Qt::Key_Tab);
                type(e->DBEdit1, typed);
                reach(e->findChild<QToolButton*>(command), way, shortcut);
                open = e && e->isVisible();
                if (open) e->B_Sair->click();
                return d->result();
            });
            // Novo1 opens an empty detail form, which the handler above fills in.
            w->Novo1->trigger();
            // Every header saved during this row is reported by its warehouse. A refused header
            // leaves no rows, matching `none`.
            const data::Result r = sql(u"select codigo_almoxarifado from kolva_ven.requisicao_produto"
                                       u" where id_requisicao_produto >= :n"_s,
                                       {{u"n"_s, next}});
            for (int i = 0; i < r.rowCount(); ++i)
                seen << u"stored with warehouse %1"_s.arg(r.value(i, 0).toLongLong());
        } else if (window == u"list") {
            // List window: the filter is typed and Localiza reached while the filter field still
            // has the keyboard.
            auto w = test::openList();
            type(w->edtAlmoxarifado, typed);
            reach(w->B_Localiza, way, shortcut);
            open = w->isVisible();
            data::Dataset* q = w->MainTable;
            // Starts false for an empty list, so a search that finds nothing does not count as
            // "listed warehouse 11".
            bool all = q->recordCount() > 0;
            for (int i = 0; i < q->recordCount(); ++i)
                all = all && q->valueAt(i, q->fieldIndex(u"codigo_almoxarifado"_s)).toLongLong() == 11;
            if (all) seen << u"listed warehouse 11"_s;
        }

        // A data-layer refusal must produce exactly one error containing its message. It is
        // cleared afterwards so that cleanup() does not fail the row again.
        if (dataRefusal) {
            QCOMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors.first().contains(refusal), qPrintable(m_errors.first()));
            m_errors.clear();
        }
        // Unanswered expectations, unexpected dialogs and anything else the script noticed fail
        // the row, and every item is listed.
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // A refusal must leave the user in the window where the value was typed.
        if (!refusal.isEmpty()) QVERIFY2(open, "a refused value keeps the window open");
        QCOMPARE(seen, outcome);
    }
};

QTEST_MAIN(TstDigitado)
#include "tst_digitado.moc"
