// A station's database session ends (pg_terminate_backend) at the moment each window
// writes: a header save, a scanned box, the item editor, a pallet, a batch run, a close.
// Nothing of the action is stored, the user is told once that the connection was lost,
// the window closes, and the module goes on: an own login logs in again by itself, the
// host's session stays lost until the host hands over a live one.
#include "NumEdit.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "U_Requisitar_Produto_Lote.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "module_globals.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

using Detalhe = TF_RequisicaoProdutoDetalhe;
using Item = TF_RequisicaoProdutoItem;
using Lote = TF_Requisitar_Produto_Lote;

namespace {
// A 20-character own label: product(1,4) box(5,10) factory(15,3) check(18,3).
QString label20(qlonglong box)
{
    return u"1001"_s + u"%1"_s.arg(box, 10, 10, QChar(u'0')) + u"001000"_s;
}
} // namespace

class TstFaults : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    PGconn* m_host = nullptr;
    // The test's own session: it ends the station's and reads what is stored.
    std::unique_ptr<data::Connection> m_watch;

    data::Result watch(const QString& s, const data::Params& p = {}) { return m_watch->exec(s, p); }

    // Everything a requisition action could write: headers, items, the boxes' links.
    QString stored()
    {
        return watch(u"select md5(coalesce((select string_agg(r::text, '|' order by r.id_requisicao_produto)"
                     u"  from kolva_ven.requisicao_produto r), '') || '#' ||"
                     u" coalesce((select string_agg(i::text, '|' order by i.id_requisicao_produto_item)"
                     u"  from kolva_ven.requisicao_produto_item i), '') || '#' ||"
                     u" coalesce((select string_agg(l.id_lote_entrada || ':' || l.id_requisicao_produto_item,"
                     u"  '|' order by l.id_lote_entrada) from kolva_pcp.lote_entrada l"
                     u"  where l.id_requisicao_produto_item is not null), ''))"_s)
            .value(0, 0)
            .toString();
    }

    // Ends the station's session when the nth statement containing `needle` is about to
    // go out, and waits until the server has let it go.
    struct Kill
    {
        QString needle;
        int nth = 1;
        int seen = 0;
        qlonglong pid = 0;
    } m_kill;
    void armKill(const QString& needle, int nth)
    {
        m_kill = Kill{needle, nth, 0, 0};
        db().onStatement = [this](const QString& sql, const data::Params&) {
            if (m_kill.pid || !sql.contains(m_kill.needle)) return;
            if (++m_kill.seen < m_kill.nth) return;
            m_kill.pid = PQbackendPID(db().handle());
            terminate(m_kill.pid);
        };
    }
    void terminate(qlonglong pid)
    {
        watch(u"select pg_terminate_backend(:pid)"_s, {{u"pid"_s, pid}});
        for (int i = 0;
             i < 1000 && watch(u"select count(*) from pg_stat_activity where pid = :pid"_s, {{u"pid"_s, pid}})
                                 .value(0, 0)
                                 .toInt() > 0;
             ++i)
            QThread::msleep(10);
    }

    // A new open requisition of company 1, warehouse 10, dated today, written by the
    // test's own session; gone with its items when the scope ends.
    qlonglong m_req = 0;
    auto newRequisicao(int tipo)
    {
        m_req = watch(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                      u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                      u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, :t, 'REQ',"
                      u" 'A') returning id_requisicao_produto"_s,
                      {{u"t"_s, tipo}})
                    .value(0, 0)
                    .toLongLong();
        return qScopeGuard([this, id = m_req] {
            watch(
                u"update kolva_ven.requisicao_produto set situacao = 'A' where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            watch(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                  {{u"id"_s, id}});
            watch(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                  {{u"id"_s, id}});
        });
    }
    // `count` good boxes of product 1003 in warehouse 10 from id `first` on.
    auto manyBoxes(qlonglong first, int count)
    {
        watch(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
              u" sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
              u" id_camara, expedido, cancelado, bloqueado, liberado, especie_movimento, id_parametro_lote,"
              u" id_tabela_pcp)"
              u" select :first + i, 1, :first + i, 3, 5 + i / 1000.0, 1, current_date - 1 + time '07:00',"
              u" current_date - 1 + time '07:00', 10, 1, 0, 0, 0, 1, 'PRD', 2, 500"
              u" from generate_series(0, :n - 1) i"_s,
              {{u"first"_s, first}, {u"n"_s, count}});
        return qScopeGuard([this, first, count] {
            watch(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada between :a and :b"_s,
                  {{u"a"_s, first}, {u"b"_s, first + count - 1}});
            watch(u"delete from kolva_pcp.lote_entrada where id_lote_entrada between :a and :b"_s,
                  {{u"a"_s, first}, {u"b"_s, first + count - 1}});
        });
    }

    // Keys into a field, then Enter.
    static void enter(QWidget* field, const QString& text)
    {
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        if (auto* l = qobject_cast<QLineEdit*>(field)) l->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static void type(QWidget* e, const QString& text)
    {
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        if (auto* l = qobject_cast<QLineEdit*>(e)) l->selectAll();
        QTest::keyClicks(e, text);
    }
    static void saveKey(QWidget* w)
    {
        QApplication::setActiveWindow(w);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : w, Qt::Key_S,
                        Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    // Esc, as the user leaves a window; true when it closed.
    static bool escape(QDialog* d)
    {
        QPointer<QDialog> w = d; // the batch window frees itself when it closes
        QApplication::setActiveWindow(d);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d, Qt::Key_Escape);
        return !w || !w->isVisible();
    }

    // Every error window shown, with the technical text it kept.
    QStringList m_shown, m_technical;
    void expectErrorWindow(ui::Script& script)
    {
        script.modal(u"F_Erro"_s, [this](QDialog* d) {
            auto* w = static_cast<TF_Erro*>(d);
            m_shown << w->Memo1->toPlainText();
            m_technical << w->sMensagemTecnica;
            return int(QDialog::Accepted);
        });
    }

    // The module on the host's session (as DBSync leaves it) or on an own login.
    void useSession(bool own)
    {
        if (m_host) PQfinish(m_host);
        m_host = m_db->openRaw(1);
        DBSync(m_host);
        if (own) {
            TDataModule_Library* dm = DataModule_Library();
            dm->Database1.close();
            dm->params = QStringList{u"DATABASE NAME="_s + m_db->name()};
        }
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_watch = m_db->openConnection(1);
        registerModuleWindows();
        moduleStartup();
        useSession(false);
    }
    void cleanup() { db().onStatement = nullptr; }
    void cleanupTestCase()
    {
        moduleUnload();
        if (m_host) PQfinish(m_host);
        m_watch.reset();
        m_db.reset();
    }

    void lostWhileWriting_data()
    {
        QTest::addColumn<QString>("moment");
        QTest::addColumn<QString>("needle"); // the statement the session ends under
        QTest::addColumn<int>("nth");
        QTest::addColumn<bool>("own");
        const QString headerInsert = u"insert into kolva_ven.requisicao_produto ("_s;
        const QString headerUpdate = u"update kolva_ven.requisicao_produto set"_s;
        const QString itemInsert = u"insert into /*PRG#7635*/ kolva_ven.requisicao_produto_item"_s;
        const QString palletInsert = u"insert into /*PRG#7636*/ kolva_ven.requisicao_produto_item"_s;
        const QString close = u"update /*PRG#7634*/ kolva_ven.requisicao_produto"_s;
        const QString layout = u"from kolva_pcp.item_parametro_codigo_barras i"_s;
        for (const bool own : {false, true}) {
            const char* s = own ? ", own login" : ", host's session";
            QTest::addRow("new header%s", s) << "newHeader" << headerInsert << 1 << own;
            QTest::addRow("changed header%s", s) << "changedHeader" << headerUpdate << 1 << own;
            QTest::addRow("scanned box%s", s) << "scan" << itemInsert << 1 << own;
            QTest::addRow("scanned box, reading its barcode layout%s", s) << "scan" << layout << 1 << own;
            QTest::addRow("item editor%s", s) << "item" << itemInsert << 1 << own;
            // Every box of a pallet goes in one insert: the session is lost under it.
            QTest::addRow("pallet, at its insert%s", s) << "pallet" << palletInsert << 1 << own;
            QTest::addRow("batch%s", s) << "batch" << itemInsert << 1 << own;
            QTest::addRow("close%s", s) << "close" << close << 1 << own;
            QTest::addRow("reopen%s", s) << "reopen" << close << 1 << own;
        }
        QTest::addRow("batch of 5000 boxes, between its statements, host's session")
            << "bigBatch" << itemInsert << 2 << false;
        QTest::addRow("batch of 5000 boxes, between its statements, own login")
            << "bigBatch" << itemInsert << 2 << true;
    }
    void lostWhileWriting()
    {
        QFETCH(QString, moment);
        QFETCH(QString, needle);
        QFETCH(int, nth);
        QFETCH(bool, own);
        useSession(own);
        const auto back = qScopeGuard([this] { useSession(false); });
        m_shown.clear();
        m_technical.clear();
        auto req = newRequisicao(5);
        if (moment == u"scan"_s) m_req = 3; // of the production order the box belongs to
        std::optional<decltype(manyBoxes(0, 0))> boxes;
        if (moment == u"bigBatch"_s) boxes.emplace(manyBoxes(9000000, 5000));
        if (moment == u"reopen"_s)
            watch(
                u"update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = :id"_s,
                {{u"id"_s, m_req}});
        QString before;

        auto list = std::make_unique<TF_RequisicaoProduto>();
        globals().F_RequisicaoProduto = list.get();
        list->show();
        QApplication::setActiveWindow(list.get());
        QVERIFY(list->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        armKill(needle, nth);

        ui::Script script;
        // Closing a window whose changes were not saved: over an own login that logs in
        // again the question comes and "No" discards them; over the lost host session
        // nothing could be saved, so the window closes without asking.
        const bool asks =
            own && (moment == u"newHeader"_s || moment == u"changedHeader"_s || moment == u"item"_s);
        if (asks) script.answer(u"Dados alterados. Deseja gravar o registro?"_s, QMessageBox::No);
        QString storedAfterAction;
        bool closedByEsc = false;
        bool actionEnded = false;
        // Runs in the window that writes: the action, what is stored then, and Esc.
        const auto act = [&](QDialog* d, const std::function<void()>& action) {
            QPointer<QDialog> w = d;
            before = stored(); // after what opening the window saved (the header, before an item)
            action();
            storedAfterAction = stored();
            actionEnded = true;
            closedByEsc = !w || !w->isVisible() || escape(w);
        };
        if (moment == u"newHeader"_s || moment == u"changedHeader"_s) {
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<Detalhe*>(d);
                act(d, [&] {
                    if (moment == u"newHeader"_s) {
                        type(e->DBEdit1, u"10"_s);
                        type(e->DBEdit3, u"5"_s);
                    }
                    type(e->DBEdit4, u"perdida"_s);
                    saveKey(e);
                });
                return d->result();
            });
            expectErrorWindow(script);
            if (moment == u"newHeader"_s)
                list->Novo1->trigger();
            else
                list->B_Altera->click();
        } else if (moment == u"scan"_s) {
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<Detalhe*>(d);
                act(d, [&] { enter(e->edtCodigoBarras, label20(100103)); });
                return d->result();
            });
            expectErrorWindow(script);
            list->B_Altera->click();
        } else if (moment == u"item"_s || moment == u"pallet"_s) {
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<Detalhe*>(d);
                e->b_Adiciona->click();
                if (d->isVisible()) escape(d);
                return d->result();
            });
            script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
                auto* f = static_cast<Item*>(d);
                act(d, [&] {
                    if (moment == u"item"_s) {
                        enter(f->edNumeroCaixa, u"100004"_s);
                    } else {
                        f->cbPallet->click();
                        enter(f->edPallet, u"123"_s);
                        enter(f->edObjCustoPallet, u"102"_s);
                    }
                    saveKey(f);
                });
                return d->result();
            });
            expectErrorWindow(script);
            list->B_Altera->click();
        } else if (moment == u"batch"_s || moment == u"bigBatch"_s) {
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<Detalhe*>(d);
                e->b_RequisitarLote->click();
                if (d->isVisible()) escape(d);
                return d->result();
            });
            script.modal(u"F_Requisitar_Produto_Lote"_s, [&](QDialog* d) {
                auto* f = static_cast<Lote*>(d);
                act(d, [&] {
                    f->edt_Produto->setValue(1003);
                    ui::guard([&] { f->edt_ProdutoExit(); });
                    f->b_executa->click();
                    f->B_SelecionarTodos_NFS->click();
                    f->B_Requisitar->click();
                });
                return 0;
            });
            expectErrorWindow(script);
            list->B_Altera->click();
        } else {
            expectErrorWindow(script);
            act(nullptr, [&] { list->B_Fechar->click(); });
        }
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(actionEnded);
        QVERIFY2(m_kill.pid, "the statement never went out");
        QCOMPARE(storedAfterAction, before);
        QCOMPARE(m_shown, QStringList{ConnectionLostError::userText()});
        QVERIFY2(m_technical.value(0).contains(u"terminating connection"_s) ||
                     m_technical.value(0).contains(u"server closed the connection"_s),
                 qPrintable(m_technical.value(0)));
        if (moment != u"close"_s && moment != u"reopen"_s) QVERIFY(closedByEsc);
        QCOMPARE(stored(), before);

        // The next command.
        db().onStatement = nullptr;
        m_shown.clear();
        ui::Script next;
        if (!own) expectErrorWindow(next);
        list->B_Localiza->click();
        QVERIFY2(next.verify().isEmpty(), SCRIPT_PROBLEMS(next));
        if (own) {
            // Logged in again by itself.
            QVERIFY(m_shown.isEmpty());
            QVERIFY(db().isOpen());
            QVERIFY(PQbackendPID(db().handle()) != m_kill.pid);
        } else {
            // The host's session stays lost, without a crash, until the host hands over a live one.
            QCOMPARE(m_shown, QStringList{ConnectionLostError::userText()});
            useSession(false);
            ui::Script synced;
            list->B_Localiza->click();
            QVERIFY2(synced.verify().isEmpty(), SCRIPT_PROBLEMS(synced));
        }
        QVERIFY(list->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        QCOMPARE(stored(), before);
        ui::Script leaving;
        QVERIFY(escape(list.get()));
        QVERIFY2(leaving.verify().isEmpty(), SCRIPT_PROBLEMS(leaving));
    }
};

QTEST_MAIN(TstFaults)
#include "tst_faults.moc"
