// Barcode entry in the detail form: cutting box numbers out of barcodes, the checks a box
// passes, items stored from the barcode field, a keyboard-wedge scanner and the serial
// reader (real bytes through socat pseudo-terminals), scans queued behind a refusal, scans
// into a requisition closed and reopened at another station.
#include "CodigoBarras.h"
#include "ComPort.h"
#include "DataPacket.h"
#include "Rotinas.h"
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "listwindow.h"
#include "module_globals.h"
#include "ptypair.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>
#include <optional>

using namespace kolva;
using namespace Qt::StringLiterals;
using kolva::test::openList;

namespace {
// A 20-character own label: product(1,4) box(5,10) factory(15,3) check(18,3).
QString label20(qlonglong box)
{
    // Builds a 20-character label with the box number zero-padded to 10 digits. label20(100102)
    // gives "1001" + "0000100102" + "001000": product at 1 to 4, box at 5 to 14, factory "001" at
    // 15 to 17, check "000" at 18 to 20.
    return u"1001"_s + u"%1"_s.arg(box, 10, 10, QChar(u'0')) + u"001000"_s;
}
} // namespace

// Runs the detail form against a test database. Most tests add rows and remove them through scope
// guards, so each test starts from the same fixture data.
class TstLeitura : public QObject
{
    Q_OBJECT
public:
    // The window over the detail form when a reader's packet arrives.
    enum class Por { MensagemDeOutroComando, PerguntaAoFechar, Pesquisa };
    // Registers Por with the meta-object system, so it can be a QTest data column and fetched with
    // QFETCH.
    Q_ENUM(Por)

private:
    // Owns the test database for the whole run. It is released last in cleanupTestCase, after the
    // raw connection is closed.
    std::unique_ptr<test::TestDb> m_db;
    // A raw libpq connection from openRaw(1), handed to DBSync and closed with PQfinish at the
    // end.
    PGconn* m_host = nullptr;
    // Exceptions the ui layer caught during a test. cleanup() fails the test if any remain, so a
    // test that expects one must clear it.
    QStringList m_errors;
    // Holds the module's temporary folder and this user's configuration folder.
    QTemporaryDir m_temp;

    // Runs a statement with named :parameters on the module's db() connection.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }

    // Opens requisition `id` in the detail form and runs `action` in it.
    void inDetail(qlonglong id, ui::Script& script,
                  const std::function<void(TF_RequisicaoProdutoDetalhe*)>& action)
    {
        auto w = openList();
        QVERIFY2(w->MainTable->locate(u"id_requisicao_produto"_s, id), "requisition not listed");
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            // Makes the form the active window, so key events and focus checks behave as they
            // would for the clerk.
            QApplication::setActiveWindow(e);
            action(e);
            e->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
    }
    // Types the code into the barcode field and presses Return, which is how a keyboard-wedge
    // scanner ends a code.
    static void typeCode(TF_RequisicaoProdutoDetalhe* e, const QString& code)
    {
        e->edtCodigoBarras->setFocus();
        QTest::keyClicks(e->edtCodigoBarras, code);
        QTest::keyClick(e->edtCodigoBarras, Qt::Key_Return);
    }
    // The boxes stored in a requisition, in the order their items were made.
    QStringList storedBoxes(qlonglong id)
    {
        const data::Result r =
            sql(u"select l.numero_caixa::text from kolva_ven.requisicao_produto_item i"
                " join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
                " where i.id_requisicao_produto = :id order by i.id_requisicao_produto_item"_s,
                {{u"id"_s, id}});
        QStringList out;
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toString();
        return out;
    }
    // Items the test adds to requisition 3 go again at the end, whatever happened.
    auto keepItemsOf3()
    {
        return qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 3"
                " and id_requisicao_produto_item <> 4"_s);
        });
    }
    // `count` good leftover boxes of order 500 from box number `first` on.
    auto leftoverBoxes(qlonglong first, int count)
    {
        sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa, "
            u"sequencial_produto,"
            " peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado, id_camara, expedido, "
            "cancelado,"
            " bloqueado, liberado, especie_movimento, id_parametro_lote, id_tabela_pcp)"
            " select :first + i, 1, :first + i, 1, 5 + i / 100.0, 1, current_date - 1 + time '07:00',"
            " current_date - 1 + time '07:00', 10, 1, 0, 0, 0, 1, 'PRD', 2, 500"
            " from generate_series(0, :n - 1) i"_s,
            {{u"first"_s, first}, {u"n"_s, count}});
        return qScopeGuard([this, first, count] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada between :a and :b"_s,
                {{u"a"_s, first}, {u"b"_s, first + count - 1}});
            sql(u"delete from kolva_pcp.lote_entrada where id_lote_entrada between :a and :b"_s,
                {{u"a"_s, first}, {u"b"_s, first + count - 1}});
        });
    }
    // This machine as a station whose barcode reader is on `port`.
    auto readerStation(const QString& port, int semPorta = 0, const QString& tipo = u"S"_s)
    {
        qputenv("ClientName", "KOLVASCAN");
        // The new id is the table's largest plus one. Reader settings are 9600 baud, 8 data bits
        // and 1 stop bit, with no parity and no flow control.
        sql(u"insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao, "
            u"porta_leitor,"
            " tipo_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor, paridade_leitor,"
            " controle_fluxo_leitor, terminal_sem_porta_serial)"
            " values ((select max(id_parametro_balanca) + 1 from kolva_pcp.parametro_balanca), 1, "
            "'KOLVASCAN',"
            " upper(:porta), :tipo, 9600, 8, 1, 'Nenhum', 'Nenhum', :sem)"_s,
            {{u"porta"_s, port}, {u"tipo"_s, tipo}, {u"sem"_s, semPorta}});
        return qScopeGuard([this] {
            qunsetenv("ClientName");
            sql(u"delete from kolva_pcp.parametro_balanca where estacao = 'KOLVASCAN'"_s);
        });
    }

private slots:
    // ClientName is cleared first, so no station row matches until a test calls readerStation.
    void initTestCase()
    {
        qunsetenv("ClientName");
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        // The raw connection opened above is what DBSync receives.
        DBSync(m_host);
        setDiretorioTemporarioBase(m_temp.path());
        // This user's configuration folder (PORT.INI) is the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(u"config"_s)));
        // Exceptions the ui layer catches are collected in m_errors instead of being shown, and
        // cleanup() checks them.
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }
    // Each test starts with no collected errors.
    void init() { m_errors.clear(); }
    // A test fails if an exception was caught and not expected.
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    // Tears down in reverse: the module first, then the raw connection, then the database.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // ------------------------------------------------------------------ plain decisions

    void cutting_data()
    {
        // Each row gives a code, the layout registered for its length, and the box or failure
        // expected from cortaNumeroCaixa.
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<int>("boxPos");
        QTest::addColumn<int>("boxLen");
        QTest::addColumn<int>("factoryLen"); // 0: the layout has no factory field
        QTest::addColumn<int>("imprimeEmpresa");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("failure");
        // Failures are compared as ints, so they can sit in a QTest data column.
        const int none = int(CorteCaixa::Falha::Nenhuma),
                  unregistered = int(CorteCaixa::Falha::TamanhoNaoCadastrado),
                  invalid = int(CorteCaixa::Falha::Invalido);
        // Positions count from 1: box at 5 with length 10 takes characters 5 to 14, "0000100101".
        QTest::newRow("box field") << u"10010000100101001000"_s << true << 5 << 10 << 3 << 0
                                   << u"0000100101"_s << none;
        // imprimeEmpresa 1 appends the factory field that follows the box: "0000200001" + "001" =
        // "0000200001001".
        QTest::newRow("factory code on")
            << u"10010000200001001000"_s << true << 5 << 10 << 3 << 1 << u"0000200001001"_s << none;
        // With imprimeEmpresa 1 but no factory field in the layout, the box stands alone.
        QTest::newRow("factory code on, layout without one")
            << u"10010000200001001000"_s << true << 5 << 10 << 0 << 1 << u"0000200001"_s << none;
        // Spaces around the code are trimmed before cutting.
        QTest::newRow("spaces around")
            << u"  10010000100101001000 "_s << true << 5 << 10 << 3 << 0 << u"0000100101"_s << none;
        // No layout at all for this length: the failure is an unregistered length and there is no
        // box.
        QTest::newRow("unregistered length")
            << u"123"_s << false << 0 << 0 << 0 << 0 << QString() << unregistered;
        // Nine characters cannot hold a box field running to character 14.
        QTest::newRow("shorter than the box field")
            << u"100100001"_s << true << 5 << 10 << 3 << 0 << QString() << invalid;
        // A registered layout without a box field gives no box and no failure. The form then says
        // nothing, as the refusals test shows.
        QTest::newRow("layout without a box field")
            << u"7891234567895"_s << true << 0 << 0 << 0 << 0 << QString() << none;
        // The box field must be all digits; the 'A' makes it invalid.
        QTest::newRow("box field not all digits")
            << u"100100001A0101001000"_s << true << 5 << 10 << 3 << 0 << QString() << invalid;
    }
    void cutting()
    {
        QFETCH(QString, code);
        QFETCH(bool, registered);
        QFETCH(int, boxPos);
        QFETCH(int, boxLen);
        QFETCH(int, factoryLen);
        QFETCH(int, imprimeEmpresa);
        QFETCH(QString, box);
        QFETCH(int, failure);
        // No layout stands for a length that is not registered.
        std::optional<LayoutCodigoBarras> layout;
        if (registered) {
            layout.emplace();
            if (boxLen) layout->numeroCaixa = CampoCodigoBarras{boxPos, boxLen};
            // The factory field starts right after the box field.
            if (factoryLen) layout->codigoFabrica = CampoCodigoBarras{boxPos + boxLen, factoryLen};
        }
        const CorteCaixa c = cortaNumeroCaixa(code, layout, imprimeEmpresa);
        QCOMPARE(c.caixa, box);
        QCOMPARE(int(c.falha), failure);
    }

    // change lists what a box that otherwise passes has wrong. check is the number of the first
    // check that refuses it, and most rows add faults of later checks too, to show the earlier
    // check wins. The order is: 1 not found, 2 cancelled, 3 shipped, 4 blocked, 5 not leftover, 6
    // product, 7 warehouse, 8 date, 9 open return.
    void checksInOrder_data()
    {
        QTest::addColumn<QString>("change"); // what differs from a box that passes
        QTest::addColumn<int>("check");
        QTest::addColumn<QString>("text");
        QTest::newRow("passes") << u""_s << 0 << QString();
        QTest::newRow("not found beats everything")
            << u"missing,cancelled,shipped"_s << 1 << u"Caixa \"123\" não foi localizada na Produção!"_s;
        QTest::newRow("cancelled before shipped")
            << u"cancelled,shipped,blocked"_s << 2 << u"Caixa \"123\" esta Cancelada no Sistema!"_s;
        QTest::newRow("shipped before blocked")
            << u"shipped,blocked,normal"_s << 3 << u"Caixa \"123\" esta Expedida no Sistema!"_s;
        QTest::newRow("blocked before leftover") << u"blocked,normal,order"_s << 4 << u"Bloqueio Produção"_s;
        QTest::newRow("not a leftover lot")
            << u"normal,order,warehouse"_s << 5 << u"Caixa 123 não foi pesada em um lote de sobra!"_s;
        // A null leftover flag is refused like a 0.
        QTest::newRow("leftover flag null") << u"nullLeftover"_s << 5 << u"lote de sobra"_s;
        QTest::newRow("product not in the order")
            << u"order,warehouse,date"_s << 6 << u"O produto 1001 não pertence a OP informada."_s;
        QTest::newRow("other warehouse")
            << u"warehouse,date,return"_s << 7 << u"Almoxarifado: \"CAMARA 2\" . Não é Possível"_s;
        QTest::newRow("produced after the movement date")
            << u"date,return"_s << 8 << u"A caixa 123 está com Data Produção ("_s;
        // Produced at 07:00 on the movement day is not after a movement at midnight, so the date
        // check compares whole days. A day and an hour later is refused.
        QTest::newRow("same day is not after") << u"sameDay"_s << 0 << QString();
        QTest::newRow("open return") << u"return"_s << 9 << u"origem \"Devolução\""_s;
        // A return that is liberado passes.
        QTest::newRow("concluded return") << u"concludedReturn"_s << 0 << QString();
    }
    void checksInOrder()
    {
        QFETCH(QString, change);
        QFETCH(int, check);
        QFETCH(QString, text);
        const QStringList list = change.split(u',');
        // True when the row's change list names k.
        auto has = [&](const char* k) { return list.contains(QString::fromLatin1(k)); };
        // The movement starts at midnight, which the date rows are built around.
        const QDateTime movimento(QDate(2026, 12, 16), QTime(0, 0));
        CaixaLida box;
        box.encontrada = !has("missing");
        box.caixa = u"123"_s;
        box.cancelado = has("cancelled");
        box.expedido = has("shipped");
        box.bloqueado = has("blocked");
        // Null for "nullLeftover", 0 for "normal", 1 (a leftover lot) otherwise.
        box.sobraProducao = has("nullLeftover") ? QVariant() : QVariant(has("normal") ? 0 : 1);
        // 9 is not among the products 1, 2, 3 given to the requisition below.
        box.sequencialProduto = has("order") ? 9 : 1;
        box.codigoProduto = u"1001"_s;
        // 11 differs from the requisition's warehouse 10.
        box.codigoAlmoxarifado = has("warehouse") ? 11 : 10;
        box.nomeAlmoxarifado = u"CAMARA 2"_s;
        // "date" is a day and an hour after the movement, "sameDay" is seven hours into it, and
        // every other row is a day before.
        box.dataProducao = has("date")      ? movimento.addDays(1).addSecs(3600)
                           : has("sameDay") ? movimento.addSecs(7 * 3600)
                                            : movimento.addDays(-1);
        box.especieMovimento = has("return") || has("concludedReturn") ? u"DEV"_s : u"PRD"_s;
        // Only the open return is not liberado; the concluded one is.
        box.liberado = has("return") ? 0 : 1;
        // The requisition's products 1, 2 and 3, its warehouse 10 and name, and the movement time.
        RequisicaoLeitura req{{1, 2, 3}, 10, u"ALMOXARIFADO CENTRAL"_s, movimento};
        const RecusaCaixa r = verificaCaixa(box, req);
        QCOMPARE(r.numero, check);
        if (!text.isEmpty()) QVERIFY2(r.texto.contains(text), qPrintable(r.texto));
        // The refusal is flagged erro only for checks 8 and 9. It is false for every earlier check
        // and for a box that passes.
        QCOMPARE(r.erro, check >= 8);
    }

    // ------------------------------------------------------------------ the barcode field

    void refusals_data()
    {
        // message is the text expected in the single refusal. A null message means nothing is
        // shown at all.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("unregistered length")
            << u" 12345 "_s << u"Tamanho(5) do Código de Barras não cadastrado!"_s;
        QTest::newRow("layout without a box field") << u"7891234567895"_s << QString();
        QTest::newRow("box not all digits") << u"1001000010010A001000"_s << u"Código de Barras Inválido!"_s;
        // An unknown box is quoted with the label's leading zeros.
        QTest::newRow("not found") << label20(999999)
                                   << u"Caixa \"0000999999\" não foi localizada na Produção!"_s;
        QTest::newRow("cancelled") << label20(100201) << u"esta Cancelada no Sistema!"_s;
        QTest::newRow("shipped") << label20(100202) << u"esta Expedida no Sistema!"_s;
        QTest::newRow("blocked with history") << label20(100203)
                                              << u"Operação não permitida! Esse produto foi bloqueado pelo "
                                                 u"Setor: 1-CONTROLE DE QUALIDADE! Pelo "
                                                 "motivo: 1-TEMPERATURA FORA DO PADRÃO! Verifique!"_s;
        QTest::newRow("blocked leftover with history") << label20(100206) << u"Setor: 2-SIF"_s;
        QTest::newRow("not a leftover lot") << label20(100109) << u"não foi pesada em um lote de sobra!"_s;
        QTest::newRow("product of another order") << label20(100104) << u"não pertence a OP informada"_s;
        QTest::newRow("other warehouse")
            << label20(100105) << u"Esta Etiqueta Encontra-se no Almoxarifado: \""_s;
        QTest::newRow("produced later")
            << label20(100106) << u"maior que a Data de Movimento da Requisição!"_s;
        QTest::newRow("open return") << label20(100107) << u"Devolução\" e a mesma encontra-se em aberto!"_s;
    }
    // For every refusal: nothing stored, the field emptied and still focused, and the outcome
    // "refused". While the message is up the outcome is already set and the field already red.
    void refusals()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        auto undo = keepItemsOf3();
        const QStringList before = storedBoxes(3);
        ui::Script script;
        // Set inside the form's action, so the answer callback, which runs while the message is
        // up, can reach the form.
        TF_RequisicaoProdutoDetalhe* form = nullptr;
        // The refusal is heard and seen while its message is up, not once it is closed.
        QString outcomeWhileOpen;
        QColor colourWhileOpen;
        // A 13-character code is the layout without a box field: nothing is said.
        if (!message.isNull())
            script.answer(message, QMessageBox::Ok, [&] {
                outcomeWhileOpen = form->lastScanOutcome;
                colourWhileOpen = form->edtCodigoBarras->palette().color(QPalette::Base);
            });
        QString left, outcome;
        bool focused = false;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            form = e;
            typeCode(e, code);
            // Read after the refusal, so the field must already be empty and keep the keyboard for
            // the next scan.
            left = e->edtCodigoBarras->text();
            focused = e->edtCodigoBarras->hasFocus();
            outcome = e->lastScanOutcome;
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), message.isNull() ? 0 : 1);
        // Requisition 3 holds the same boxes as before the scan.
        QCOMPARE(storedBoxes(3), before);
        QVERIFY(left.isEmpty());
        QVERIFY(focused);
        QCOMPARE(outcome, u"refused"_s);
        if (!message.isNull()) {
            QCOMPARE(outcomeWhileOpen, u"refused"_s);
            // Red is the refusal colour, checked while the message is up.
            QCOMPARE(colourWhileOpen, QColor(0xFF, 0xC2, 0xC2));
        }
    }

    // A refusal's red stays on the field while its message is up, however long the clerk
    // takes to read it, and for its usual moment after; then the field is back to normal.
    // The message really runs its own event loop here, as in the product.
    void aRefusalStaysRedWhileItsMessageIsUp()
    {
        // Real event loops let time pass inside the message, as it does for a clerk.
        auto undo = keepItemsOf3();
        ui::Script script(ui::Script::Loop::Real);
        TF_RequisicaoProdutoDetalhe* form = nullptr;
        const auto colour = [&] { return form->edtCodigoBarras->palette().color(QPalette::Base); };
        // The same red the refusals test expects.
        const QColor red(0xFF, 0xC2, 0xC2);
        QColor whileRead, justAfter, later;
        script.answer(u"esta Expedida no Sistema!"_s, QMessageBox::Ok, [&] {
            QTest::qWait(1200); // longer than the flash lasts
            whileRead = colour();
        });
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            form = e;
            typeCode(e, label20(100202)); // shipped
            // Read right after the message closed: still red.
            justAfter = colour();
            QTest::qWait(1200);
            // After the flash's time has passed once the message is gone, the field is no longer
            // red.
            later = colour();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(whileRead, red);
        QCOMPARE(justAfter, red);
        QVERIFY(later != red);
    }

    // A block recorded without its sector still says why: the missing part reads as
    // empty, as the original database read a null operand of ||.
    void blockWithoutSectorStillSaysWhy()
    {
        auto undo = keepItemsOf3();
        // History row 1 loses its sector. The guard sets it back to 1 whatever the test's result.
        sql(u"update kolva_pcp.historico_bloqueio_lote_entrada set codigo_setor = null"
            u" where id_historico_bloqueio_lote = 1"_s);
        const auto restore = qScopeGuard([this] {
            sql(u"update kolva_pcp.historico_bloqueio_lote_entrada set codigo_setor = 1"
                u" where id_historico_bloqueio_lote = 1"_s);
        });
        // With no sector, the text between "Setor: " and "!" is only "-".
        const QString message = u"Operação não permitida! Esse produto foi bloqueado pelo Setor: -! Pelo "
                                u"motivo: 1-TEMPERATURA FORA DO PADRÃO! Verifique!"_s;
        ui::Script script;
        script.answer(message);
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) { typeCode(e, label20(100203)); });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 1);
        // The whole text must match, not just part of it.
        QCOMPARE(script.messages.first().text, message);
    }

    // A scan with spaces around it is stored as an item of requisition 3 with the values the
    // database gives it. The grid re-reads and the field flashes green. Scanning the same box
    // again is refused once and stores nothing.
    void aScannedBoxBecomesAnItem()
    {
        auto undo = keepItemsOf3();
        ui::Script script;
        QString left, outcome, lastBox;
        QColor flash;
        int rows = 0;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            typeCode(e, u"  "_s + label20(100102) + u" "_s);
            left = e->edtCodigoBarras->text();
            outcome = e->lastScanOutcome;
            flash = e->edtCodigoBarras->palette().color(QPalette::Base);
            rows = e->qryRequisicaoProdutoItem->recordCount();
            lastBox = e->qryRequisicaoProdutoItem->field(u"numero_caixa"_s).asString();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The new box follows the fixture's box.
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"100102"_s}));
        // The item stored for lot 12, read back field by field.
        const data::Result item = sql(
            u"select origem, sequencial_produto, peso, quantidade, codigo_unidade_digitada, codigo_empenho,"
            " codigo_objeto_custo, valor_unitario, valor_total, nome_terminal"
            " from kolva_ven.requisicao_produto_item where id_lote_entrada = 12"_s);
        QCOMPARE(item.rowCount(), 1);
        QCOMPARE(item.value(0, u"origem"_s).toString(), u"P"_s);
        QCOMPARE(item.value(0, u"sequencial_produto"_s).toInt(), 2);
        QCOMPARE(item.value(0, u"peso"_s).toDouble(), 4.1);
        QCOMPARE(item.value(0, u"codigo_empenho"_s).toInt(), 311003); // the leftover account
        QCOMPARE(item.value(0, u"codigo_objeto_custo"_s).toInt(), 102);
        // The database's own average cost for product 1002 at the requisition's movement date. The
        // item's unit value must equal it.
        const double cost = sql(u"select kolva_mat.custo_medio(1002, data_movimento, 1)"
                                " from kolva_ven.requisicao_produto where id_requisicao_produto = 3"_s)
                                .value(0, 0)
                                .toDouble();
        QCOMPARE(item.value(0, u"valor_unitario"_s).toDouble(), cost);
        QVERIFY(left.isEmpty());
        QCOMPARE(outcome, u"accepted"_s);
        // Green is the acceptance colour.
        QCOMPARE(flash, QColor(0xB9, 0xF6, 0xCA));
        QCOMPARE(rows, 2);              // the grid re-read
        QCOMPARE(lastBox, u"100102"_s); // on the last row

        // The same box again: refused once (by the posting rules' message or, failing that,
        // by the database's unique box), stored once.
        ui::Script again;
        // The form is opened again for the second scan of the same box.
        inDetail(3, again, [&](TF_RequisicaoProdutoDetalhe* e) {
            typeCode(e, label20(100102));
            outcome = e->lastScanOutcome;
        });
        // No modal besides the detail form itself opened.
        QCOMPARE(again.modalsShown.size(), 1);
        // One refusal, counted either as a message or as a caught exception. m_errors is cleared
        // so cleanup() does not fail the test for the expected one.
        QCOMPARE(again.messages.size() + m_errors.size(), 1);
        m_errors.clear();
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"100102"_s}));
        QCOMPARE(outcome, u"refused"_s);
    }

    // A station on a remote link: a stored box costs three round trips (the first reads,
    // the checks, the insert with its row read back), and the grid shows the stored row
    // with what only the database knows of it (its description, its station).
    void aScanIsThreeRoundTrips()
    {
        // Three fresh leftover boxes, 920001 to 920003, all of order 500.
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(920001, 3);
        ui::Script script;
        QList<qint64> trips;
        QStringList shown;
        int rows = 0;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            for (const qlonglong box : {920001, 920002, 920003}) {
                // Round trips are counted per scan, from the connection's statistics.
                const qint64 before = db().stats().roundTrips;
                typeCode(e, label20(box));
                trips << db().stats().roundTrips - before;
                data::Dataset* q = e->qryRequisicaoProdutoItem;
                // What the grid's current row shows after each scan, in the same shape as the
                // query below builds from the database.
                shown << q->field(u"numero_caixa"_s).asString() + u' ' + q->field(u"descricao"_s).asString() +
                             u' ' + q->field(u"nome_terminal"_s).asString() + u' ' + e->lastScanOutcome;
            }
            rows = e->qryRequisicaoProdutoItem->recordCount();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"920001"_s, u"920002"_s, u"920003"_s}));
        // What the grid showed of each stored row is what the database holds.
        const data::Result stored =
            sql(u"select l.numero_caixa::text || ' ' || p.descricao || ' ' || i.nome_terminal || ' accepted'"
                " from kolva_ven.requisicao_produto_item i"
                " join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
                " join kolva_ven.produto p on p.sequencial_produto = i.sequencial_produto"
                " where i.id_requisicao_produto = 3 and l.numero_caixa >= 920001"
                " order by i.id_requisicao_produto_item"_s);
        QStringList expected;
        for (int i = 0; i < stored.rowCount(); ++i)
            expected << stored.value(i, 0).toString();
        QCOMPARE(shown, expected);
        // The fixture's box plus the three scanned.
        QCOMPARE(rows, 4);
        // The form's first scan learns the barcode layout before it can read the box: one
        // trip more. Statements are prepared in the trips that first run them.
        QCOMPARE(trips, (QList<qint64>{4, 3, 3}));
    }

    // Leaving the field with Tab enters the code just like Return does. A second Tab from the now
    // empty field adds nothing, so only 100103 joins the fixture box.
    void leavingTheFieldEntersTheCode()
    {
        auto undo = keepItemsOf3();
        ui::Script script;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            e->edtCodigoBarras->setFocus();
            QTest::keyClicks(e->edtCodigoBarras, label20(100103));
            QTest::keyClick(e->edtCodigoBarras, Qt::Key_Tab);
            // Leaving an empty field does nothing.
            e->edtCodigoBarras->setFocus();
            QTest::keyClick(e->edtCodigoBarras, Qt::Key_Tab);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"100103"_s}));
    }

    // Requisition 9003 has order 503. Answers are scripted in order: first the unknown box in
    // requisition 3, then box 100102 refused in 9003 because its product is not in order 503.
    void productionOrderBelongsToTheRequisitionShown()
    {
        auto undo = keepItemsOf3();
        // A second leftover requisition, for order 503 (products 1001 and 1004).
        sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa,"
            " codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie, id_tabela_pcp, situacao)"
            " values (9003, current_date, 1, 10, '9003', 2, 'SOB', 503, 'A')"_s);
        auto drop = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 9003"_s);
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = 9003"_s);
        });
        ui::Script script;
        script.answer(u"Caixa \"0000999999\" não foi localizada"_s);
        script.answer(u"O produto 1002 não pertence a OP informada."_s);
        // This scan runs the form's order lookup for requisition 3 before the form closes.
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) { typeCode(e, label20(999999)); });
        bool closedAtShow = false;
        inDetail(9003, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            // On the next opening the order query is not open, so nothing of requisition 3's order
            // carries over to 9003.
            closedAtShow = !e->Q_BuscaOP->isOpen();
            typeCode(e, label20(100102)); // of order 500, not of 503
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(closedAtShow);
        // The refused box left no item in 9003.
        QVERIFY(storedBoxes(9003).isEmpty());
    }

    // A stored leftover requisition opens ready to scan: the keyboard is in the barcode
    // field, so the first scan is not typed into another field and lost.
    void aStoredLeftoverRequisitionOpensOnTheBarcodeField()
    {
        auto undo = keepItemsOf3();
        ui::Script script;
        QString focused;
        // The action types into whatever holds the keyboard when the form opens, ignoring the form
        // pointer.
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe*) {
            focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
            QTest::keyClicks(QApplication::focusWidget(), label20(100103));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The keyboard was in the barcode field, so the box was stored.
        QCOMPARE(focused, u"edtCodigoBarras"_s);
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"100103"_s}));
    }

    // A header changed in the form and not saved yet (here the production order of a
    // leftover requisition without items) is saved before a scanned box is checked against
    // it: the box stored always belongs to the header stored, and closing asks nothing.
    void aScanSavesTheHeaderChangesFirst()
    {
        // Requisition 9004 starts with order 503 and no items.
        sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa, codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie, "
            u"id_tabela_pcp,"
            u" situacao) values (9004, current_date, 1, 10, '9004', 2, 'SOB', 503, 'A')"_s);
        auto drop = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 9004"_s);
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = 9004"_s);
        });
        ui::Script script;
        QString outcome;
        inDetail(9004, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            // selectAll makes the typed 500 replace 503 instead of joining it.
            e->edtOrdemProducao->setFocus();
            e->edtOrdemProducao->selectAll();
            QTest::keyClicks(e->edtOrdemProducao, u"500"_s);
            QTest::keyClick(e->edtOrdemProducao, Qt::Key_Tab);
            // Scanned while the header change is still unsaved.
            typeCode(e, label20(100102)); // of order 500
            outcome = e->lastScanOutcome;
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(outcome, u"accepted"_s);
        QCOMPARE(storedBoxes(9004), QStringList{u"100102"_s});
        // The header now stored carries the order the box was checked against.
        QCOMPARE(
            sql(u"select id_tabela_pcp from kolva_ven.requisicao_produto where id_requisicao_produto = 9004"_s)
                .value(0, 0)
                .toInt(),
            500);
    }

    // Two free lots share a box number and weight: the lot stored is the one the scan's
    // checks passed (the newest), never the other one, whatever their production dates.
    void lotsSharingANumberStoreTheLotChecked_data()
    {
        // Each line is "id warehouse production", where production is an SQL expression that may
        // itself contain spaces.
        QTest::addColumn<QString>("lotes"); // id, warehouse, production; one per line
        QTest::addColumn<qlonglong>("lote");
        // Lot 9201 is in warehouse 11, produced yesterday. Lot 9202 is in warehouse 10, produced
        // three days ago. 9202 must be stored.
        QTest::newRow("the older lot produced later in another warehouse")
            << u"9201 11 current_date - 1\n9202 10 current_date - 3"_s << 9202LL;
        QTest::newRow("both in the requisition's warehouse, the older produced later")
            << u"9201 10 current_date - 1\n9202 10 current_date - 3"_s << 9202LL;
    }
    void lotsSharingANumberStoreTheLotChecked()
    {
        QFETCH(QString, lotes);
        QFETCH(qlonglong, lote);
        auto undo = keepItemsOf3();
        const auto drop = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_lote_entrada between 9201 and 9202"_s);
            sql(u"delete from kolva_pcp.lote_entrada where id_lote_entrada between 9201 and 9202"_s);
        });
        // Leftover lots of order 500, box 777101, 5 kg.
        for (const QString& l : lotes.split(u'\n')) {
            const QStringList p = l.split(u' ');
            sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
                u" sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
                u" id_camara, expedido, cancelado, bloqueado, liberado, especie_movimento, id_parametro_lote,"
                u" id_tabela_pcp) values (%1, 1, 777101, 1, 5, 1, %3, %3, %2, 1, 0, 0, 0, 1, 'PRD', 2, 500)"_s
                    .arg(p[0], p[1], p.mid(2).join(u' ')));
        }
        ui::Script script;
        QString outcome;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            typeCode(e, label20(777101));
            outcome = e->lastScanOutcome;
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(outcome, u"accepted"_s);
        const data::Result r =
            sql(u"select i.id_lote_entrada, l.codigo_almoxarifado from kolva_ven.requisicao_produto_item i"
                u" join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
                u" where i.id_requisicao_produto = 3 and l.numero_caixa = 777101"_s);
        QCOMPARE(r.rowCount(), 1);
        // The stored lot is the one expected, and it sits in the requisition's warehouse 10.
        QCOMPARE(r.value(0, 0).toLongLong(), lote);
        QCOMPARE(r.value(0, 1).toInt(), 10);
    }

    // A scan adds an item only where "Adiciona" may: under the approval workflow, only while
    // the requisition is being created. Refused aloud, with the reason; nothing stored.
    void scanFollowsThePermissionToAdd_data()
    {
        // Rows cross the approval setting, a requisition new or stored (approved or not), and the
        // keyboard or the serial reader. A refusal's message ends with the requisition's
        // situation.
        QTest::addColumn<bool>("workflow");
        QTest::addColumn<QString>("requisicao"); // "new": created in the form; else stored, approved or not
        QTest::addColumn<bool>("reader");        // the serial reader, or a keyboard-wedge scanner
        QTest::addColumn<QString>("message");    // empty: the box is stored
        const QString recusa = u"pois a mesma está sujeita a aprovação e já foi gravada. Os itens são "
                               u"incluídos somente enquanto a requisição é criada. Situação: "_s;
        QTest::newRow("approval workflow, stored, awaiting approval")
            << true << u"awaiting"_s << false << recusa + u"Aguardando Aprovação."_s;
        QTest::newRow("approval workflow, stored, approved")
            << true << u"approved"_s << false << recusa + u"Aprovada."_s;
        QTest::newRow("approval workflow, stored, approved, serial reader")
            << true << u"approved"_s << true << recusa + u"Aprovada."_s;
        QTest::newRow("approval workflow, being created") << true << u"new"_s << false << QString();
        QTest::newRow("no approval workflow, approved") << false << u"approved"_s << false << QString();
        QTest::newRow("no approval workflow, approved, serial reader")
            << false << u"approved"_s << true << QString();
    }
    void scanFollowsThePermissionToAdd()
    {
        QFETCH(bool, workflow);
        QFETCH(QString, requisicao);
        QFETCH(bool, reader);
        QFETCH(QString, message);
        // The pseudo-terminal and the station exist only for reader rows. Held in optionals, their
        // guards still run at the end of the test.
        std::optional<test::PtyPair> pty;
        std::optional<decltype(readerStation(QString()))> station;
        if (reader) {
            pty.emplace(u"ttyAprova"_s);
            QVERIFY(pty->ready());
            station.emplace(readerStation(pty->reader()));
        }
        // The workflow setting is global. The guard below always sets it back to 0.
        sql(u"update kolva.config_kolva set utiliza_wf_producao = :w"_s, {{u"w"_s, workflow ? 1 : 0}});
        auto boxes = leftoverBoxes(940001, 1);
        qlonglong id = 0;
        // Captures id by reference, so it cleans up the requisition whether id is set by the
        // insert or by the form.
        const auto drop = qScopeGuard([&] {
            sql(u"update kolva.config_kolva set utiliza_wf_producao = 0"_s);
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
        const bool novo = requisicao == u"new"_s;
        // A stored leftover requisition of the type that needs approval, order 500.
        if (!novo)
            id = sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                     u" codigo_empresa, codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie,"
                     u" id_tabela_pcp, situacao, data_aprovacao, usuario_aprovacao)"
                     u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, '9005', 8,"
                     u" 'SOB', 500, 'A', :aprovada, :usuario) returning id_requisicao_produto"_s,
                     {{u"aprovada"_s,
                       requisicao == u"approved"_s ? QVariant(QDateTime::currentDateTime()) : QVariant()},
                      {u"usuario"_s, requisicao == u"approved"_s ? QVariant(u"APROVADOR"_s) : QVariant()}})
                     .value(0, 0)
                     .toLongLong();
        ui::Script script;
        if (!message.isEmpty()) script.answer(message);
        QString outcome;
        QColor flash;
        bool typed = true;
        // Scans one box into the form and records what the clerk sees. typed checks that the field
        // is shown and editable even when the scan is refused, so the refusal comes from the scan
        // itself.
        const auto scanIn = [&](TF_RequisicaoProdutoDetalhe* e) {
            typed = e->edtCodigoBarras->isVisible() && !e->edtCodigoBarras->isReadOnly();
            // Cleared first, so the wait below sees this scan's outcome and not a leftover one.
            e->lastScanOutcome.clear();
            if (reader) {
                QVERIFY(e->ComPortLeitor->isOpen());
                // One label ended by CR LF, as the reader sends it. The wait allows up to 10
                // seconds for the form to handle it.
                pty->send(label20(940001).toLatin1() + "\r\n");
                QTRY_VERIFY_WITH_TIMEOUT(!e->lastScanOutcome.isEmpty(), 10000);
            } else {
                typeCode(e, label20(940001));
            }
            outcome = e->lastScanOutcome;
            flash = e->edtCodigoBarras->palette().color(QPalette::Base);
        };
        // A new requisition is made in the form: three header fields typed and left with Tab, then
        // the scan.
        if (novo) {
            auto w = openList();
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                QApplication::setActiveWindow(e);
                for (const auto& [field, text] :
                     {std::pair{e->DBEdit1, u"10"_s}, std::pair{e->DBEdit3, u"8"_s},
                      std::pair{e->edtOrdemProducao, u"500"_s}}) {
                    field->setFocus();
                    field->selectAll();
                    QTest::keyClicks(field, text);
                    QTest::keyClick(field, Qt::Key_Tab);
                }
                scanIn(e);
                // Read after the scan, so the requisition already has a stored id by then.
                id = e->header()->field(u"id_requisicao_produto"_s).value().toLongLong();
                e->B_Sair->click();
                return d->result();
            });
            w->B_Novo->click();
        } else {
            inDetail(id, script, scanIn);
        }
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(typed);
        QCOMPARE(script.messages.size(), message.isEmpty() ? 0 : 1);
        QVERIFY(id > 0);
        // The box is stored exactly when no refusal is expected.
        QCOMPARE(storedBoxes(id), message.isEmpty() ? QStringList{u"940001"_s} : QStringList());
        QCOMPARE(outcome, message.isEmpty() ? u"accepted"_s : u"refused"_s);
        // Green for a stored box, red for a refusal.
        QCOMPARE(flash, message.isEmpty() ? QColor(0xB9, 0xF6, 0xCA) : QColor(0xFF, 0xC2, 0xC2));
    }

    // ------------------------------------------------------------------ closed elsewhere

    // The requisition closed at another station, before the form showed it or while it is
    // open: a box scanned into it is refused aloud and nothing is stored. Once it is reopened
    // there, the next scan is taken, and the form shows the requisition open again.
    void scanIntoAClosedRequisition_data()
    {
        QTest::addColumn<bool>("reader");       // the serial reader, or a keyboard-wedge scanner
        QTest::addColumn<bool>("closedAtShow"); // closed before the form showed it, or after
        QTest::newRow("keyboard, closed before the form opened") << false << true;
        QTest::newRow("keyboard, closed while the form is open") << false << false;
        QTest::newRow("reader, closed before the form opened") << true << true;
        QTest::newRow("reader, closed while the form is open") << true << false;
    }
    void scanIntoAClosedRequisition()
    {
        QFETCH(bool, reader);
        QFETCH(bool, closedAtShow);
        // A pseudo-terminal serves every row, so the port opens for keyboard rows too and portOpen
        // can be checked in each.
        test::PtyPair pty(u"ttyFecha"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(930001, 1);
        // A second connection changes the situation the way another station would, outside the
        // form's own connection.
        auto other = m_db->openConnection(); // another station
        const auto situacao = [&](const QString& s) {
            other->exec(
                u"update kolva_ven.requisicao_produto set situacao = :s where id_requisicao_produto = 3"_s,
                {{u"s"_s, s}});
        };
        auto reopen = qScopeGuard([&] { situacao(u"A"_s); }); // first, so the items can go
        // For these rows the requisition is closed before the form opens.
        if (closedAtShow) situacao(u"F"_s);

        // What the worker saw of one scan.
        struct Visto
        {
            QString outcome;
            QColor flash;
            bool fieldTakesTyping = false;
            QStringList stored;
        } refused, accepted;
        ui::Script script;
        // The one refusal expected across both scans.
        script.answer(u"Requisição fechada: os itens não podem ser alterados."_s);
        bool portOpen = false;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            portOpen = e->ComPortLeitor->isOpen();
            // Scans the same box and records the outcome, the field's colour, whether it takes
            // typing, and what requisition 3 holds.
            const auto scanBox = [&](Visto& visto) {
                e->lastScanOutcome.clear();
                if (reader) {
                    pty.send(label20(930001).toLatin1() + "\r\n");
                    QTRY_VERIFY_WITH_TIMEOUT(!e->lastScanOutcome.isEmpty(), 10000);
                } else {
                    typeCode(e, label20(930001));
                }
                visto = {e->lastScanOutcome, e->edtCodigoBarras->palette().color(QPalette::Base),
                         !e->edtCodigoBarras->isReadOnly(), storedBoxes(3)};
            };
            // For these rows the requisition closes only once the form is already showing it.
            if (!closedAtShow) situacao(u"F"_s);
            scanBox(refused);
            // Reopened elsewhere; the same box scanned again must now be stored.
            situacao(u"A"_s);
            scanBox(accepted);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), 1);
        QVERIFY(portOpen);
        QCOMPARE(refused.outcome, u"refused"_s);
        QCOMPARE(refused.flash, QColor(0xFF, 0xC2, 0xC2));
        QCOMPARE(refused.stored, QStringList{u"100101"_s});
        QVERIFY2(!refused.fieldTakesTyping, "the form does not show the requisition closed");
        QCOMPARE(accepted.outcome, u"accepted"_s);
        QCOMPARE(accepted.flash, QColor(0xB9, 0xF6, 0xCA));
        QCOMPARE(accepted.stored, (QStringList{u"100101"_s, u"930001"_s}));
        QVERIFY2(accepted.fieldTakesTyping, "the form does not show the requisition open again");
    }

    // ------------------------------------------------------------------ bursts

    void keyboardWedgeBurstBehindARefusal()
    {
        // Six fresh boxes, 910001 to 910006. A shipped box in the middle of a burst must not lose
        // the codes typed while its refusal is up.
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(910001, 6);
        ui::Script script;
        QPushButton okStandIn(u"OK"_s); // what has the keyboard while the message is open
        bool okPressed = false;
        connect(&okStandIn, &QPushButton::clicked, this, [&] { okPressed = true; });
        script.answer(u"esta Expedida no Sistema!"_s, QMessageBox::Ok, [&] {
            // The scanner goes on typing: three codes land on the message box.
            for (qlonglong b : {910003, 910004, 910005}) {
                QTest::keyClicks(&okStandIn, label20(b));
                QTest::keyClick(&okStandIn, Qt::Key_Return);
            }
            // The first 8 characters of 910006; the other 12 arrive in the field after the
            // message.
            QTest::keyClicks(&okStandIn, label20(910006).left(8)); // half a code
        });
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            // 910001 and 910002 are stored and 100202 is refused, opening the message above.
            for (qlonglong b : {910001, 910002, 100202})
                typeCode(e, label20(b));
            // The rest of the half code arrives in the field.
            QTest::keyClicks(e->edtCodigoBarras, label20(910006).mid(8));
            // Return ends the code whose first half was typed under the message.
            QTest::keyClick(e->edtCodigoBarras, Qt::Key_Return);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(!okPressed);
        // The burst's boxes are stored in the order typed, including 910006, which was split
        // around the message.
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"910001"_s, u"910002"_s, u"910003"_s, u"910004"_s,
                                              u"910005"_s, u"910006"_s}));
    }

    void serialBurstWhileARefusalIsOpen()
    {
        test::PtyPair pty(u"ttyDet"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto undo = keepItemsOf3();
        // Twenty fresh boxes from 920001 on.
        auto boxes = leftoverBoxes(920001, 20);
        QStringList expected{u"100101"_s};
        QByteArray burst;
        // Boxes 920001 to 920020, except that the tenth is shipped box 100202. Each code is ended
        // by CR LF.
        for (int i = 0; i < 20; ++i) {
            // The 10th is shipped: its refusal comes after the nine before it, in order.
            const qlonglong box = i == 9 ? 100202 : 920001 + i;
            if (i != 9) expected << QString::number(box);
            burst += label20(box).toLatin1() + "\r\n";
        }
        ui::Script script;
        TF_RequisicaoProdutoDetalhe* form = nullptr;
        bool queued = false;
        // The refusal of cancelled box 100201, sent after the form opened. While it is up, the
        // whole burst arrives in 37-byte pieces, and the test waits until all twenty codes are
        // queued.
        script.answer(u"esta Cancelada no Sistema!"_s, QMessageBox::Ok, [&] {
            // Twenty packets while the first refusal is open, cut into odd pieces.
            for (int at = 0; at < burst.size(); at += 37)
                pty.send(burst.mid(at, 37));
            QTRY_COMPARE_WITH_TIMEOUT(form->scans.waiting(), 20, 10000);
            queued = true;
        });
        // The second refusal comes after the nine boxes queued before it.
        script.answer(u"Caixa \"0000100202\" esta Expedida no Sistema!"_s);
        bool open = false, leitor = false;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            form = e;
            open = e->ComPortLeitor->isOpen();
            leitor = e->B_Leitor->isEnabled();
            pty.send(label20(100201).toLatin1() + "\r\n");
            // Waits up to 20 seconds until the burst was queued and the queue is no longer busy.
            QTRY_VERIFY_WITH_TIMEOUT(queued && !e->scans.busy(), 20000);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(open);
        QVERIFY(leitor);
        // One message for the cancelled box and one for the shipped one.
        QCOMPARE(script.messages.size(), 2);
        // The fixture box, then the nineteen good boxes in the order sent.
        QCOMPARE(storedBoxes(3), expected);
    }

    // A reader's code, like a key press, belongs to the window on top: under another window
    // of the form (a message of another command, the close question, a lookup) it waits,
    // and it is stored once the form is back. The windows really run their own loops here,
    // as in the product, so that the packet arrives while they are up.
    void packetsWaitForTheFormToBeOnTop_data()
    {
        // Each row names the window the packet arrives under.
        QTest::addColumn<Por>("por");
        QTest::newRow("a message of another command") << Por::MensagemDeOutroComando;
        QTest::newRow("the close question, cancelled") << Por::PerguntaAoFechar;
        QTest::newRow("the production order lookup") << Por::Pesquisa;
    }
    void packetsWaitForTheFormToBeOnTop()
    {
        QFETCH(Por, por);
        test::PtyPair pty(u"ttyEspera"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto boxes = leftoverBoxes(930101, 1);
        // Requisition 9005 for order 500, with no items.
        sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa, codigo_almoxarifado, documento, codigo_tipo_movimentacao, especie, "
            u"id_tabela_pcp, situacao) values (9005, current_date, 1, 10, '9005', 2, 'SOB', 500, 'A')"_s);
        auto drop = qScopeGuard([this] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 9005"_s);
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = 9005"_s);
        });
        // Each window runs its own loop, so the packet is read while that window is up.
        ui::Script script(ui::Script::Loop::Real);
        TF_RequisicaoProdutoDetalhe* form = nullptr;
        // Start values a run could not produce, so a callback that never ran fails the
        // comparisons.
        qsizetype heldUnder = -1;
        QStringList storedUnder{u"not read"_s};
        // While the other window is up: the packet arrives and waits.
        auto underTheWindow = [&] {
            pty.send(label20(930101).toLatin1() + "\r\n");
            QTRY_COMPARE_WITH_TIMEOUT(form->heldScans(), 1, 10000);
            heldUnder = form->heldScans();
            storedUnder = storedBoxes(9005);
        };
        QStringList storedAfter;
        inDetail(9005, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            form = e;
            switch (por) {
            // The delete question is answered No, with the packet sent while it is up. ui::guard
            // runs the command as the form's buttons would.
            case Por::MensagemDeOutroComando:
                script.answer(u"Deseja Excluir"_s, QMessageBox::No, underTheWindow);
                ui::guard([e] { e->b_ExcluiClick(); });
                break;
            // An edited header makes closing ask. Cancel keeps the form open, so the held code can
            // still be stored.
            case Por::PerguntaAoFechar:
                e->header()->edit();
                e->header()->field(u"observacao"_s).setValue(u"SOBRA DA TARDE"_s);
                script.answer(u"Dados alterados"_s, QMessageBox::Cancel, underTheWindow);
                e->B_Sair->click();
                break;
            case Por::Pesquisa:
                // Handles the lookup window that btnOrdemProducao opens. It sends the packet
                // inside it, then rejects it.
                script.modal(QString(), [&](QDialog*) {
                    underTheWindow();
                    return int(QDialog::Rejected);
                });
                e->btnOrdemProducao->click();
                break;
            }
            // Once the window is gone the held code is stored; the wait allows up to 10 seconds.
            QTRY_COMPARE_WITH_TIMEOUT(storedBoxes(9005), QStringList{u"930101"_s}, 10000);
            storedAfter = storedBoxes(9005);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(heldUnder, 1);
        QCOMPARE(storedUnder, QStringList());
        QCOMPARE(storedAfter, QStringList{u"930101"_s});
    }

    // A reader's code arriving while the clerk types a code by hand in the barcode field
    // is stored, and the typing stays where it was.
    void aPacketLeavesWhatTheClerkIsTyping()
    {
        test::PtyPair pty(u"ttyDigita"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(930201, 1);
        ui::Script script;
        QString left;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            e->edtCodigoBarras->setFocus();
            // A hand-typed part of a code, left in the field while the packet arrives.
            QTest::keyClicks(e->edtCodigoBarras, u"0000100"_s);
            pty.send(label20(930201).toLatin1() + "\r\n");
            // The packet's box is stored while the typing is still in the field.
            QTRY_COMPARE_WITH_TIMEOUT(storedBoxes(3), (QStringList{u"100101"_s, u"930201"_s}), 10000);
            left = e->edtCodigoBarras->text();
            // The partial text is emptied before the form is closed.
            e->edtCodigoBarras->clear();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        // The packet did not disturb what was typed.
        QCOMPARE(left, u"0000100"_s);
    }

    // In leftover mode a keyboard-wedge scanner's burst (digits milliseconds apart, then
    // Enter) is a scan wherever the keyboard was left in the form; the field it landed in
    // keeps what it held. A person typing digits there is not a scan.
    void aWedgeBurstAnywhereInTheFormIsAScan_data()
    {
        // where names the widget to focus; empty means one Tab on from the barcode field.
        // msBetweenKeys is the delay between keys: 0 for a scanner, 60 for a person.
        QTest::addColumn<QString>("where"); // empty: one Tab on from the barcode field
        QTest::addColumn<int>("msBetweenKeys");
        QTest::addColumn<bool>("stored");
        QTest::newRow("the item grid") << u"cxGrid1"_s << 0 << true;
        QTest::newRow("one Tab on from the barcode field") << QString() << 0 << true;
        QTest::newRow("a person typing in the item grid") << u"cxGrid1"_s << 60 << false;
    }
    void aWedgeBurstAnywhereInTheFormIsAScan()
    {
        QFETCH(QString, where);
        QFETCH(int, msBetweenKeys);
        QFETCH(bool, stored);
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(930301, 1);
        ui::Script script;
        QString before, after, focused;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            // Tab moves the keyboard to whatever follows the barcode field.
            if (where.isEmpty()) {
                e->edtCodigoBarras->setFocus();
                QTest::keyClick(e->edtCodigoBarras, Qt::Key_Tab);
            } else {
                e->findChild<QWidget*>(where)->setFocus();
            }
            QWidget* target = QApplication::focusWidget();
            focused = target ? target->objectName() : QString();
            // With no focus widget or still the barcode field, nothing is typed. The check on
            // focused below then fails the test.
            if (!target || target == e->edtCodigoBarras) return;
            auto* edit = qobject_cast<QLineEdit*>(target);
            if (edit) before = edit->text();
            // Each character is a separate key press, msBetweenKeys apart.
            for (QChar c : label20(930301))
                QTest::keyClick(target, c.toLatin1(), Qt::NoModifier, msBetweenKeys);
            if (edit) after = edit->text();
            // Only the scanner rows end with Return.
            if (stored) QTest::keyClick(target, Qt::Key_Return);
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(!focused.isEmpty() && focused != u"edtCodigoBarras"_s, qPrintable(focused));
        QCOMPARE(storedBoxes(3).contains(u"930301"_s), stored);
        // When the burst was taken as a scan, a line edit that had the keyboard keeps its old
        // text.
        if (stored) QCOMPARE(after, before);
    }

    // One reader, two windows: the detail form reads in leftover mode and lets the port go
    // before it opens the item editor, which takes it while it is open and gives it up
    // when it closes. Leaving leftover mode lets the port go as well.
    void thePortPassesToTheItemEditorAndBack()
    {
        test::PtyPair pty(u"ttyPasse"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto undo = keepItemsOf3();
        ui::Script script;
        // Each flag starts opposite to what the test expects, so a step that never ran fails its
        // check.
        bool detailBefore = false, detailDuringEditor = true, editorOpen = false, editorAfter = true;
        bool reopened = false, afterPlain = true;
        ComPort* editorPort = nullptr;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            detailBefore = e->ComPortLeitor->isOpen();
            // The item editor's own port is its direct child named ComPortLeitor. It is checked
            // while the editor is open, together with whether the detail form still holds its
            // port.
            script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
                editorPort = d->findChild<ComPort*>(u"ComPortLeitor"_s, Qt::FindDirectChildrenOnly);
                editorOpen = editorPort && editorPort->isOpen();
                detailDuringEditor = e->ComPortLeitor->isOpen();
                static_cast<TF_RequisicaoProdutoItem*>(d)->B_Sair->click();
                return d->result();
            });
            // The toolbar keeps "Adiciona" off in leftover mode; the command itself is what
            // hands the port over.
            script.answer(u"Dados alterados"_s, QMessageBox::No);
            // b_AdicionaClick is called through ui::guard, as a button would run it.
            ui::guard([e] { e->b_AdicionaClick(); });
            // After the editor closed, its port must be closed too.
            editorAfter = editorPort && editorPort->isOpen();
            // Entering leftover mode again opens the detail form's port; leaving it closes the
            // port.
            e->ConfiguraSobraProducao(true);
            reopened = e->ComPortLeitor->isOpen();
            e->ConfiguraSobraProducao(false);
            afterPlain = e->ComPortLeitor->isOpen();
            script.answer(u"Dados alterados"_s, QMessageBox::No); // leaving: the header was touched
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(detailBefore, "the detail form did not open the reader in leftover mode");
        QVERIFY2(!detailDuringEditor, "the detail form kept the reader while the item editor was open");
        QVERIFY2(editorOpen, "the item editor did not get the reader");
        QVERIFY2(!editorAfter, "the item editor kept the reader after closing");
        QVERIFY(reopened);
        QVERIFY2(!afterPlain, "the detail form kept the reader out of leftover mode");
    }

    // Half a code read when the clerk sets the port up by hand is not glued to the next one:
    // the next box is stored as it was read, without a message.
    void halfACodeBeforeTheSetUpByHand_data()
    {
        // The port set-up dialog is either confirmed or cancelled; both must drop the half code.
        QTest::addColumn<bool>("confirm");
        QTest::newRow("set up, OK") << true;
        QTest::newRow("set up, cancelled") << false;
    }
    void halfACodeBeforeTheSetUpByHand()
    {
        QFETCH(bool, confirm);
        test::PtyPair pty(u"ttyMeio"_s);
        QVERIFY(pty.ready());
        auto station = readerStation(pty.reader());
        auto undo = keepItemsOf3();
        auto boxes = leftoverBoxes(940001, 1);
        ui::Script script;
        bool open = false;
        QString outcome;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            // Seven characters with no CR LF: the packet reader is left holding an unfinished
            // code.
            pty.send(label20(940001).left(7).toLatin1());
            // Waits until the packet reader really holds those bytes before the set-up.
            QTRY_VERIFY_WITH_TIMEOUT(!e->DataPacketLeitor->pending().isEmpty(), 10000);
            script.modal(u"F_ConfiguraPorta"_s, [&](QDialog* d) {
                d->findChild<QDialogButtonBox*>()
                    ->button(confirm ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    ->click();
                return d->result();
            });
            // Opens the set-up dialog, answered above with OK or Cancel.
            e->B_Leitor->click();
            open = e->ComPortLeitor->isOpen();
            e->lastScanOutcome.clear();
            // A whole label. Had the seven held characters been kept, it would read as 27
            // characters instead of this 20-character label.
            pty.send(label20(940001).toLatin1() + "\r\n");
            QTRY_VERIFY_WITH_TIMEOUT(!e->lastScanOutcome.isEmpty(), 10000);
            outcome = e->lastScanOutcome;
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(open);
        QCOMPARE(outcome, u"accepted"_s);
        // The box was stored as sent, after the fixture's box.
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"940001"_s}));
    }

    void missingPortWarnsAndTheFormWorksOn()
    {
        // A device path that does not exist. Its warning quotes the port upper-cased, as
        // readerStation stored it.
        auto station = readerStation(u"/dev/ttyKolvaNenhum"_s);
        auto undo = keepItemsOf3();
        ui::Script script;
        script.answer(
            u"Porta de Comunicação parametrizada \"/DEV/TTYKOLVANENHUM\" não existe ou está indisponível."_s);
        bool open = true;
        // The port stays closed, yet a typed scan is still stored.
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            open = e->ComPortLeitor->isOpen();
            typeCode(e, label20(100103));
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(!open);
        QCOMPARE(storedBoxes(3), (QStringList{u"100101"_s, u"100103"_s}));
    }

    void stationWithoutSerialPortNeverOpensIt()
    {
        // A real pseudo-terminal, so the port would open if the form tried.
        test::PtyPair pty(u"ttySem"_s);
        // One station marked as having no serial port (type S), and one with a port but a reader
        // of type T.
        for (auto [semPorta, tipo] : {std::pair{1, u"S"_s}, std::pair{0, u"T"_s}}) {
            auto station = readerStation(pty.reader(), semPorta, tipo);
            ui::Script script;
            bool open = true, enabled = false;
            inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
                open = e->ComPortLeitor->isOpen();
                enabled = e->B_Leitor->isEnabled();
                e->B_Leitor->click(); // does nothing for a reader that is not serial
                // open records whether the port was open at any point, before or after the click.
                open = open || e->ComPortLeitor->isOpen();
            });
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
            QVERIFY(!open);
            // The reader button is enabled only for the station not marked as without a port.
            QCOMPARE(enabled, semPorta == 0);
        }
    }

    void portSetUpByHand()
    {
        // The station points to a missing device. The dialog below then picks this pseudo-terminal
        // instead.
        test::PtyPair pty(u"ttyMan"_s);
        auto station = readerStation(u"/dev/ttyKolvaNenhum"_s);
        ui::Script script;
        // The missing port's warning, shown when the form opens.
        script.answer(u"não existe ou está indisponível."_s);
        bool open = false;
        qint32 rate = 0;
        inDetail(3, script, [&](TF_RequisicaoProdutoDetalhe* e) {
            script.modal(u"F_ConfiguraPorta"_s, [&](QDialog* d) {
                auto* porta = d->findChild<QComboBox*>(u"cbPorta"_s);
                porta->setCurrentText(pty.reader());
                auto* rate = d->findChild<QComboBox*>(u"cbVelocidade"_s);
                // The rate is chosen by the item data the combo box holds, 19200.
                rate->setCurrentIndex(rate->findData(19200));
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return d->result();
            });
            e->B_Leitor->click();
            open = e->ComPortLeitor->isOpen();
            // The port opened at the rate chosen by hand.
            rate = e->ComPortLeitor->baudRate();
        });
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(open);
        QCOMPARE(rate, 19200);
        // PORT.INI in this user's configuration folder, which initTestCase pointed at the test's
        // own temporary folder.
        QSettings ini(pastaConfiguracaoUsuario() + u"PORT.INI"_s, QSettings::IniFormat);
        QCOMPARE(ini.value(u"ComPortLeitor/BaudRate"_s).toInt(), 19200);
    }
};

// Runs every private slot of TstLeitura as a Qt Test case.
QTEST_MAIN(TstLeitura)
#include "tst_leitura.moc"
