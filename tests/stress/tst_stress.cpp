// Several stations at once: eight processes, each a module loaded by its own host session,
// scan overlapping sets of boxes into their requisitions (some shared) while a ninth closes
// and reopens those requisitions from the list. Afterwards the database must hold each box
// once, nothing added while a requisition was closed, and exactly what every window said
// it stored.
#include "estacao.h"
#include "testdb.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace kolva;
using namespace Qt::StringLiterals;

namespace {

constexpr qlonglong kPrimeiraCaixa = 940000;
constexpr int kCaixas = 1600; // the pool, a ring
constexpr int kJanela = 400;  // the boxes one station scans
constexpr int kPasso = 200;   // so neighbours share half their boxes
constexpr int kEstacoes = 8;
const QList<qlonglong> kRequisicoes{9101, 9102, 9103, 9104, 9105};

// Three stations on one requisition, two on another, three on their own.
qlonglong requisicaoDa(int estacao)
{
    return estacao < 3 ? 9101 : estacao < 5 ? 9102 : 9103 + (estacao - 5);
}
QString nomeDa(int estacao)
{
    return u"ESTRESSE%1"_s.arg(estacao + 1);
}
int segundos()
{
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("KOLVA_STRESS_SECONDS", &ok);
    return ok && s > 0 ? s : 60;
}
// A refusal's text without its numbers, so refusals of one kind count together.
QString motivo(const QJsonArray& mensagens)
{
    if (mensagens.isEmpty()) return u"(sem mensagem)"_s;
    QString m = mensagens.first().toString().simplified();
    m.replace(QRegularExpression(u"\\d+"_s), u"#"_s);
    return m.left(90);
}

} // namespace

class TstStress : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    std::unique_ptr<data::Connection> m_conn;
    QTemporaryDir m_dir;
    QList<QJsonObject> m_estacoes; // what each station recorded, in station order
    QJsonObject m_fechador;
    bool m_rodou = false;

    data::Result sql(const QString& s, const data::Params& p = {}) { return m_conn->exec(s, p); }

    // This program as station `nome`, scanning `janela` boxes of the pool from `deslocamento` on.
    QStringList estacao(const QString& nome, qlonglong requisicao, int deslocamento, int segundos) const
    {
        return {u"--estacao"_s,
                nome,
                u"--db"_s,
                m_db->conninfo(),
                u"--requisicao"_s,
                QString::number(requisicao),
                u"--caixas"_s,
                u"%1,%2,%3,%4"_s.arg(kPrimeiraCaixa).arg(kCaixas).arg(deslocamento).arg(kJanela),
                u"--segundos"_s,
                QString::number(segundos),
                u"--saida"_s,
                m_dir.filePath(nome)};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = std::make_unique<test::TestDb>();
        m_conn = m_db->openConnection();
        // Good leftover boxes of order 500, in the warehouse of the requisitions.
        sql(u"insert into kolva_pcp.lote_entrada (id_lote_entrada, codigo_empresa, numero_caixa,"
            " sequencial_produto, peso, quantidade, data_producao, data_etiqueta, codigo_almoxarifado,"
            " id_camara, expedido, cancelado, bloqueado, liberado, especie_movimento, id_parametro_lote,"
            " id_tabela_pcp)"
            " select :first + i, 1, :first + i, 1, 5 + (i % 100) / 100.0, 1, current_date - 1 + time '07:00',"
            " current_date - 1 + time '07:00', 10, 1, 0, 0, 0, 1, 'PRD', 2, 500"
            " from generate_series(0, :n - 1) i"_s,
            {{u"first"_s, kPrimeiraCaixa}, {u"n"_s, kCaixas}});
        sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa,"
            " codigo_almoxarifado, documento, observacao, codigo_tipo_movimentacao, especie, id_tabela_pcp,"
            " situacao)"
            " select id, current_date, 1, 10, id::text, 'ESTRESSE', 2, 'SOB', 500, 'A'"
            " from generate_series(9101, 9106) id"_s);
        // When each item was written, by the server's clock: the schema keeps no such column.
        m_conn->execDirect(uR"sql(
create table public.estresse_item (
    id_requisicao_produto_item bigint, id_requisicao_produto bigint, id_lote_entrada bigint,
    nome_terminal text, incluido_em timestamptz not null);
create function public.estresse_item_registra() returns trigger language plpgsql security definer as $$
begin
    insert into public.estresse_item values (new.id_requisicao_produto_item, new.id_requisicao_produto,
                                             new.id_lote_entrada, new.nome_terminal, clock_timestamp());
    return null;
end $$;
create trigger estresse_item_registra after insert on kolva_ven.requisicao_produto_item
    for each row execute function public.estresse_item_registra();
)sql"_s);
    }
    void cleanupTestCase()
    {
        m_conn.reset();
        m_db.reset();
    }

    // The host unloads the module right after the last scan (the window closes, the module
    // goes): nothing the scan left pending may run the unloaded library's code.
    void unloadingRightAfterAScan()
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(), estacao(u"UNICA"_s, 9106, 0, 2));
        QVERIFY2(p.waitForFinished(60000), "the station did not finish");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QFile f(m_dir.filePath(u"UNICA"_s));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonArray leituras =
            QJsonDocument::fromJson(f.readAll()).object().value(u"leituras"_s).toArray();
        QVERIFY(!leituras.isEmpty());
    }

    // Every process ends by itself, in time, with exit code 0 and its record written.
    void everyProcessEndsCleanly()
    {
        const int s = segundos();
        const QString self = QCoreApplication::applicationFilePath();
        QList<QProcess*> processos;
        auto mata = qScopeGuard([&] {
            for (QProcess* p : processos) {
                if (p->state() != QProcess::NotRunning) {
                    p->kill();
                    p->waitForFinished(5000);
                }
                delete p;
            }
        });
        const auto inicia = [&](const QStringList& args) {
            auto* p = new QProcess;
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(QProcess::nullDevice());
            processos << p;
            p->start(self, args);
        };
        for (int e = 0; e < kEstacoes; ++e)
            inicia(estacao(nomeDa(e), requisicaoDa(e), e * kPasso, s));
        QStringList ids;
        for (qlonglong id : kRequisicoes)
            ids << QString::number(id);
        inicia({u"--fechador"_s, u"--db"_s, m_db->conninfo(), u"--requisicoes"_s, ids.join(u','),
                u"--segundos"_s, QString::number(s), u"--saida"_s, m_dir.filePath(u"FECHADOR"_s)});

        // A generous bound: start-up, the last scan or close, unloading.
        QElapsedTimer relogio;
        relogio.start();
        const qint64 limite = (s + 90) * 1000LL;
        for (int i = 0; i < processos.size(); ++i) {
            QProcess* p = processos[i];
            const QString quem = i < kEstacoes ? nomeDa(i) : u"FECHADOR"_s;
            const bool terminou = p->waitForFinished(int(std::max<qint64>(1, limite - relogio.elapsed())));
            QVERIFY2(terminou, qPrintable(quem + u" did not finish in time"_s));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit, qPrintable(quem + u" crashed"_s));
            QVERIFY2(p->exitCode() == 0, qPrintable(u"%1 exited with %2"_s.arg(quem).arg(p->exitCode())));
        }
        for (int i = 0; i <= kEstacoes; ++i) {
            const QString quem = i < kEstacoes ? nomeDa(i) : u"FECHADOR"_s;
            QFile f(m_dir.filePath(quem));
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(quem + u" wrote no record"_s));
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            QVERIFY2(o.value(u"erros"_s).toArray().isEmpty(),
                     qPrintable(quem + u": "_s + QJsonDocument(o.value(u"erros"_s).toArray()).toJson()));
            QVERIFY2(o.value(u"janelas"_s).toArray().isEmpty(),
                     qPrintable(quem + u" met unexpected windows: "_s +
                                QJsonDocument(o.value(u"janelas"_s).toArray()).toJson()));
            if (i < kEstacoes) {
                QVERIFY2(!o.value(u"leituras"_s).toArray().isEmpty(),
                         qPrintable(quem + u" scanned nothing"_s));
                m_estacoes << o;
            } else {
                QVERIFY2(!o.value(u"intervalos"_s).toArray().isEmpty(), "the closer closed nothing");
                m_fechador = o;
            }
        }
        m_rodou = true;
    }

    void noBoxIsInTwoItems()
    {
        if (!m_rodou) QSKIP("the run did not complete");
        const data::Result duas =
            sql(u"select id_lote_entrada, count(*) from kolva_ven.requisicao_produto_item"
                " where id_lote_entrada between :a and :b group by id_lote_entrada having count(*) > 1"_s,
                {{u"a"_s, kPrimeiraCaixa}, {u"b"_s, kPrimeiraCaixa + kCaixas - 1}});
        QCOMPARE(duas.rowCount(), 0);
        // The box points back at the one item that holds it, and a free box at none.
        const data::Result torta =
            sql(u"select l.id_lote_entrada from kolva_pcp.lote_entrada l"
                " left join kolva_ven.requisicao_produto_item i on i.id_lote_entrada = l.id_lote_entrada"
                " where l.id_lote_entrada between :a and :b"
                "   and l.id_requisicao_produto_item is distinct from i.id_requisicao_produto_item"_s,
                {{u"a"_s, kPrimeiraCaixa}, {u"b"_s, kPrimeiraCaixa + kCaixas - 1}});
        QCOMPARE(torta.rowCount(), 0);
    }

    void nothingIsAddedWhileClosed()
    {
        if (!m_rodou) QSKIP("the run did not complete");
        // Every item written during the run has its time (the comparison below is not empty).
        const data::Result semHora =
            sql(u"select count(*) from kolva_ven.requisicao_produto_item i"
                " where i.id_requisicao_produto between 9101 and 9105 and not exists"
                " (select 1 from public.estresse_item e"
                "   where e.id_requisicao_produto_item = i.id_requisicao_produto_item)"_s);
        QCOMPARE(semHora.value(0, 0).toLongLong(), 0LL);
        QStringList dentro;
        for (const QJsonValue& v : m_fechador.value(u"intervalos"_s).toArray()) {
            const QJsonObject f = v.toObject();
            const data::Result r = sql(
                u"select e.id_requisicao_produto_item, e.nome_terminal, e.incluido_em::text"
                " from public.estresse_item e where e.id_requisicao_produto = :r"
                "   and e.incluido_em > cast(:de as timestamptz) and e.incluido_em < cast(:ate as timestamptz)"_s,
                {{u"r"_s, f.value(u"requisicao"_s).toInteger()},
                 {u"de"_s, f.value(u"de"_s).toString()},
                 {u"ate"_s, f.value(u"ate"_s).toString()}});
            for (int i = 0; i < r.rowCount(); ++i)
                dentro << u"item %1 by %2 at %3 into %4, closed from %5 to %6"_s.arg(
                    r.value(i, 0).toString(), r.value(i, 1).toString(), r.value(i, 2).toString(),
                    QString::number(f.value(u"requisicao"_s).toInteger()), f.value(u"de"_s).toString(),
                    f.value(u"ate"_s).toString());
        }
        QVERIFY2(dentro.isEmpty(), qPrintable(dentro.join(u'\n')));
    }

    // Accepted on the screen: stored in that requisition by that station, once. Refused:
    // nothing stored by that scan.
    void whatEachStationShowedIsStored()
    {
        if (!m_rodou) QSKIP("the run did not complete");
        for (const QJsonObject& o : std::as_const(m_estacoes)) {
            const QString nome = o.value(u"estacao"_s).toString();
            const qlonglong requisicao = o.value(u"requisicao"_s).toInteger();
            QMap<qlonglong, int> aceitas;
            QStringList semResposta; // each scan without an outcome: its box and what was said
            for (const QJsonValue& v : o.value(u"leituras"_s).toArray()) {
                const QJsonObject l = v.toObject();
                const QString r = l.value(u"resultado"_s).toString();
                if (r == u"aceita"_s) ++aceitas[l.value(u"caixa"_s).toInteger()];
                if (r == u"sem resposta"_s) {
                    QStringList ditas;
                    for (const QJsonValue& m : l.value(u"mensagens"_s).toArray())
                        ditas << m.toString().simplified();
                    semResposta << u"box %1 (%2)"_s.arg(l.value(u"caixa"_s).toInteger())
                                       .arg(ditas.isEmpty() ? u"no message"_s : ditas.join(u" / "_s));
                }
            }
            QVERIFY2(semResposta.isEmpty(), qPrintable(u"%1: %2 scans without an outcome: %3"_s.arg(nome)
                                                           .arg(semResposta.size())
                                                           .arg(semResposta.join(u"; "_s))));
            const data::Result r =
                sql(u"select l.numero_caixa, i.id_requisicao_produto"
                    " from kolva_ven.requisicao_produto_item i"
                    " join kolva_pcp.lote_entrada l on l.id_lote_entrada = i.id_lote_entrada"
                    " where i.nome_terminal = :t"_s,
                    {{u"t"_s, nome}});
            QMap<qlonglong, int> guardadas;
            for (int i = 0; i < r.rowCount(); ++i) {
                QCOMPARE(r.value(i, 1).toLongLong(), requisicao);
                ++guardadas[r.value(i, 0).toLongLong()];
            }
            QCOMPARE(guardadas, aceitas);
        }
    }

    // The figures of the run; the checks above are what fails.
    void figures()
    {
        if (!m_rodou) QSKIP("the run did not complete");
        QMap<QString, int> motivos;
        for (const QJsonObject& o : std::as_const(m_estacoes)) {
            int aceitas = 0, recusadas = 0;
            for (const QJsonValue& v : o.value(u"leituras"_s).toArray()) {
                const QJsonObject l = v.toObject();
                if (l.value(u"resultado"_s).toString() == u"aceita"_s) {
                    ++aceitas;
                } else {
                    ++recusadas;
                    ++motivos[motivo(l.value(u"mensagens"_s).toArray())];
                }
            }
            // Resident memory with the form up, at half time and at the end: what stays
            // behind per scan once the first seconds have warmed up what every scan uses.
            const auto mb = [&](const char* chave) {
                return double(o.value(QLatin1StringView(chave)).toInteger(-1)) / 1024;
            };
            const double inicio = mb("memoria_inicio_kb"), meio = mb("memoria_meio_kb"),
                         fim = mb("memoria_fim_kb");
            const qint64 segundaMetade = aceitas + recusadas - o.value(u"leituras_meio"_s).toInteger();
            qInfo("%s (requisition %lld): %d scans accepted, %d refused; memory %.1f MB at the start, "
                  "%.1f MB at half time, %.1f MB at the end (%+.2f kB per scan in the second half)",
                  qPrintable(o.value(u"estacao"_s).toString()), o.value(u"requisicao"_s).toInteger(), aceitas,
                  recusadas, inicio, meio, fim,
                  segundaMetade > 0 ? (fim - meio) * 1024 / segundaMetade : 0.0);
        }
        for (auto it = motivos.cbegin(); it != motivos.cend(); ++it)
            qInfo("  refused %5d x %s", it.value(), qPrintable(it.key()));
        int fechou = 0, reabriu = 0;
        for (const QJsonValue& v : m_fechador.value(u"acoes"_s).toArray())
            ++(v.toObject().value(u"acao"_s).toString() == u"F"_s ? fechou : reabriu);
        const qlonglong duplicadas =
            sql(u"select count(*) from (select id_lote_entrada from kolva_ven.requisicao_produto_item"
                " where id_lote_entrada is not null group by 1 having count(*) > 1) d"_s)
                .value(0, 0)
                .toLongLong();
        qInfo("closer: %d closes, %d reopens; boxes in two items: %lld", fechou, reabriu, duplicadas);
        QCOMPARE(duplicadas, 0LL);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The same program is each station and the closer.
    if (args.contains(u"--estacao"_s)) return stress::runStation(args);
    if (args.contains(u"--fechador"_s)) return stress::runCloser(args);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // The run waits for the stations as long as they scan: QtTest's watchdog (5 minutes
    // unless told) must give the waiting function that and its start-up and unloading.
    // It reads the variable when the first test function starts.
    const qint64 precisa = (segundos() + 300) * 1000LL;
    bool ok = false;
    const qint64 dado = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
    if (!ok || dado < precisa) qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(precisa));
    TstStress tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_stress.moc"
