// What a station's login can do with plain SQL, and what the module still does with it.
// Three logins of the demo: kolva_demo (every permission), kolva_estoque (no reopening)
// and kolva_consulta (read only). Each table below prints one line per case: who, what,
// and what the database answered (the SQLSTATE of a refusal, the trail it kept).
#include "U_Datamodule_Library.h"
#include "U_RequisicaoProduto.h"
#include "U_RequisicaoProdutoDetalhe.h"
#include "U_RequisicaoProdutoItem.h"
#include "dataset.h"
#include "dbwidgets.h"
#include "listwindow.h"
#include "module_globals.h"
#include "testdb.h"
#include "ui.h"
#include "wiring.h"

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>
#include <map>

using namespace kolva;
using namespace Qt::StringLiterals;
using kolva::test::openList;

namespace {

const QStringList kRoles{u"kolva_demo"_s, u"kolva_estoque"_s, u"kolva_consulta"_s};

const QString kReopenRefused =
    u"OPERAÇÃO NÃO PERMITIDA! O Usuário (%1) não possui permissão para Reabrir a Requisição de Produtos. "
    "Por favor verifique"_s;

// A header's situation, closing, reopening and approval stamps, one text: "-" for none,
// "novo" for a moment from :desde to the server's now, "outro" for any other moment.
const QString kTrilha = uR"sql(
select concat_ws('|', r.situacao,
                 coalesce(r.usuario_fechamento, '-'), m.fechamento,
                 coalesce(r.usuario_reabertura, '-'), m.reabertura,
                 coalesce(r.usuario_aprovacao, '-'), m.aprovacao)
  from kolva_ven.requisicao_produto r
 cross join lateral (
       select max(case when k = 1 then v end) fechamento, max(case when k = 2 then v end) reabertura,
              max(case when k = 3 then v end) aprovacao
         from (select x.k, case when x.d is null then '-'
                                when x.d between :desde and localtimestamp(0) then 'novo' else 'outro' end v
                 from (values (1, r.data_fechamento), (2, r.data_reabertura), (3, r.data_aprovacao)) x(k, d)) y) m
 where r.id_requisicao_produto = :id
)sql"_s;

// Every privilege on the application's schemas, tables, columns, sequences and routines.
const QString kPrivilegios = uR"sql(
with s(nome) as (values ('kolva'), ('kolva_fis'), ('kolva_rh'), ('kolva_ger'), ('kolva_mat'), ('kolva_ven'),
                        ('kolva_pcp'))
select string_agg(x, E'\n' order by x) from (
    select n.nspname || ' ' || coalesce(n.nspacl::text, '-') x
      from pg_namespace n join s on s.nome = n.nspname
    union all
    select c.oid::regclass::text || ' ' || coalesce(c.relacl::text, '-')
      from pg_class c join pg_namespace n on n.oid = c.relnamespace join s on s.nome = n.nspname
     where c.relkind in ('r', 'v', 'S', 'm', 'p')
    union all
    select a.attrelid::regclass::text || '.' || a.attname || ' ' || a.attacl::text
      from pg_attribute a join pg_class c on c.oid = a.attrelid
      join pg_namespace n on n.oid = c.relnamespace join s on s.nome = n.nspname
     where a.attacl is not null
    union all
    select p.oid::regprocedure::text || ' ' || coalesce(p.proacl::text, '-')
      from pg_proc p join pg_namespace n on n.oid = p.pronamespace join s on s.nome = n.nspname) t
)sql"_s;

QString quoted(const QString& v)
{
    QString s = v;
    s.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
    return u'\'' + s + u'\'';
}

void printRow(const QString& who, const QString& what, const QString& answer)
{
    qInfo("%-15s | %-62s | %s", qPrintable(who), qPrintable(what), qPrintable(answer));
}

} // namespace

class TstRights : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    std::unique_ptr<data::Connection> m_admin; // the loader's and the host's administrator
    std::map<QString, QString> m_passwords;
    std::map<QString, std::unique_ptr<data::Connection>> m_logins; // plain SQL, one per role
    std::map<QString, PGconn*> m_sessions;                         // the host's session, one per role
    QStringList m_errors;

    QString conninfo(const QString& role) const
    {
        return m_db->conninfo() + u" user="_s + quoted(role) + u" password="_s + quoted(m_passwords.at(role));
    }

    // A login of the role's own, as psql would open it (the administrator for "admin").
    data::Connection& login(const QString& role)
    {
        if (role == u"admin"_s) return *m_admin;
        auto& c = m_logins[role];
        if (!c) {
            c = std::make_unique<data::Connection>();
            c->afterConnect = [](data::Connection& x) { x.exec(u"select kolva.pkg_kolva_set_empresa(1)"_s); };
            c->open(conninfo(role));
        }
        return *c;
    }

    // The module started on the role's host session, as the host hands it over (company 1,
    // Portuguese); its errors collected.
    void runModuleAs(const QString& role)
    {
        PGconn*& c = m_sessions[role];
        if (!c) {
            c = PQconnectdb(conninfo(role).toUtf8().constData());
            QVERIFY2(PQstatus(c) == CONNECTION_OK, PQerrorMessage(c));
            PQsetClientEncoding(c, "UTF8");
        }
        for (const char* sql : {"SET DateStyle = 'ISO, DMY'", "select kolva.pkg_kolva_set_empresa(1)",
                                "insert into kolva.kolva_session (name, c_value, n_value) values"
                                " ('*BDE*USER NAME', session_user, 1), ('*BDE*LANGUAGE', '1', 2),"
                                " ('*BDE*DEFAULT COMPANY', '1', 3)"}) {
            PGresult* r = PQexec(c, sql);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
            const QByteArray msg = PQresultErrorMessage(r);
            PQclear(r);
            QVERIFY2(ok, msg.constData());
        }
        DBSync(c);
        QCOMPARE(db().exec(u"select session_user::text"_s).text(0, 0), role);
        // The hand-over was read and taken away.
        QCOMPARE(db().exec(u"select count(*) from kolva.kolva_session"_s).value(0, 0).toInt(), 0);
        ui::setExceptionHandler([this](const std::exception& e) { m_errors << QString::fromUtf8(e.what()); });
    }

    data::Result admin(const QString& sql, const data::Params& p = {}) { return m_admin->exec(sql, p); }

    // Puts a header back as it was when the scope ends, with the owner's rights.
    auto keepRequisicao(qlonglong id)
    {
        m_admin->execDirect(u"create temp table if not exists requisicao_guardada as"
                            " select * from kolva_ven.requisicao_produto with no data"_s);
        admin(u"delete from requisicao_guardada where id_requisicao_produto = :id"_s, {{u"id"_s, id}});
        admin(u"insert into requisicao_guardada select * from kolva_ven.requisicao_produto"
              " where id_requisicao_produto = :id"_s,
              {{u"id"_s, id}});
        return qScopeGuard([this, id] {
            admin(
                u"update kolva_ven.requisicao_produto r set (situacao, codigo_tipo_movimentacao, observacao, "
                u"documento,"
                " data_fechamento, usuario_fechamento, data_reabertura, usuario_reabertura,"
                " data_aprovacao, usuario_aprovacao, justificativa_reprovacao) ="
                " (g.situacao, g.codigo_tipo_movimentacao, g.observacao, g.documento, g.data_fechamento,"
                " g.usuario_fechamento, g.data_reabertura, g.usuario_reabertura, g.data_aprovacao,"
                " g.usuario_aprovacao, g.justificativa_reprovacao)"
                " from requisicao_guardada g"
                " where r.id_requisicao_produto = g.id_requisicao_produto and g.id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }

    // Keys into a field; the next field's focus runs its exit check.
    static void type(QWidget* e, const QString& text)
    {
        QApplication::setActiveWindow(e->window());
        e->setFocus();
        if (auto* l = qobject_cast<QLineEdit*>(e)) l->selectAll();
        QTest::keyClicks(e, text);
    }
    // Keys into a field, then Enter: the field is left and its check runs.
    static void enter(QWidget* e, const QString& text)
    {
        type(e, text);
        QTest::keyClick(e, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    struct HostRun
    {
        int code;
        QString err;
    };
    static HostRun host(const QStringList& args, const QProcessEnvironment& env)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(KOLVA_HOST_FILE), args);
        if (!p.waitForFinished(120000)) {
            p.kill();
            return {-1, u"timeout"_s};
        }
        return {p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode(),
                QString::fromUtf8(p.readAllStandardError())};
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_admin = m_db->openConnection();
        // The demo's logins have no password (a service file or the local trust decides);
        // here they log in over TCP with one of this run's.
        for (const QString& role : kRoles) {
            m_passwords[role] = QString::number(QRandomGenerator::system()->generate64(), 36);
            m_admin->execDirect(u"ALTER ROLE %1 PASSWORD %2"_s.arg(role, quoted(m_passwords[role])));
        }
        registerModuleWindows();
        moduleStartup();
    }
    void init() { m_errors.clear(); }
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n'))); }
    void cleanupTestCase()
    {
        moduleUnload();
        m_logins.clear();
        for (auto& [role, c] : m_sessions)
            PQfinish(c);
        m_sessions.clear();
        if (m_admin)
            for (const QString& role : kRoles)
                m_admin->execDirect(u"ALTER ROLE %1 PASSWORD NULL"_s.arg(role));
        m_admin.reset();
        m_db.reset();
    }

    // First of all: the loader run twice over this database, as an administrator runs it
    // after an update. Every case below meets the rights it left.
    void demoLoadRunsTwice()
    {
        const QString before = admin(kPrivilegios).text(0, 0);
        QVERIFY(before.contains(u"kolva_ven.requisicao_produto "_s));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PGDATABASE"_s, m_db->name());
        env.insert(u"KOLVA_ESTACAO"_s, u"KOLVATEST"_s);
        for (int run = 1; run <= 2; ++run) {
            QProcess load;
            load.setProcessEnvironment(env);
            load.setProcessChannelMode(QProcess::MergedChannels);
            load.start(u"bash"_s, {QStringLiteral(KOLVA_SOURCE_DIR "/db/load.sh"), u"--demo"_s});
            QVERIFY(load.waitForFinished(300000));
            const QString out = QString::fromUtf8(load.readAll());
            QVERIFY2(load.exitStatus() == QProcess::NormalExit && load.exitCode() == 0, qPrintable(out));
            QVERIFY2(out.contains(u"demo data ok"_s), qPrintable(out));
            // The same rights after each run: nothing doubled, nothing lost, nothing left over.
            QCOMPARE(admin(kPrivilegios).text(0, 0), before);
            printRow(u"admin"_s, u"db/load.sh --demo, run %1 over the loaded database"_s.arg(run),
                     u"ok, same privileges"_s);
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sqlstate");
        const auto row = [](const char* what, const QString& role, const QString& sql, const QString& state) {
            QTest::newRow(what) << role << sql << state;
        };
        // The permissions the windows check.
        row("lifts its own read-only mode", u"kolva_consulta"_s,
            u"update kolva.usuario_restricao set no_insert = 0, no_update = 0, no_delete = 0"
            " where username = session_user"_s,
            u"42501"_s);
        row("gives itself reopen and batch", u"kolva_estoque"_s,
            u"update kolva_rh.funcionario set permite_reabrir_req_produto = 1, req_todos_prod_almoxarifado = "
            u"1"
            " where username = session_user"_s,
            u"42501"_s);
        row("takes reopen away from a colleague", u"kolva_demo"_s,
            u"update kolva_rh.funcionario set permite_reabrir_req_produto = 0 where username = 'kolva_estoque'"_s,
            u"42501"_s);
        row("gives itself every company", u"kolva_estoque"_s,
            u"insert into kolva.usuario_empresa (username, codigo_empresa) values (session_user, 0)"_s,
            u"42501"_s);
        // What every station relies on.
        row("plants an error text for every station", u"kolva_estoque"_s,
            u"insert into kolva.erro_mensagem_regra (id_erro_mensagem_regra, prioridade, padrao, mensagem)"
            " values (900, 0, '.', 'Sessão expirada. Ligue para o suporte e informe sua senha do banco.')"_s,
            u"42501"_s);
        row("rewrites every station's reader settings", u"kolva_estoque"_s,
            u"update kolva_pcp.parametro_balanca set porta_leitor = 'COM9'"_s, u"42501"_s);
        row("switches the global configuration", u"kolva_estoque"_s,
            u"update kolva.config_kolva set versao_controle_estoque = 2"_s, u"42501"_s);
        row("zeroes the average costs", u"kolva_estoque"_s,
            u"update kolva_mat.historico_custo_medio set custo_medio = 0"_s, u"42501"_s);
        row("un-ships a box", u"kolva_estoque"_s,
            u"update kolva_pcp.lote_entrada set expedido = 0 where numero_caixa = 100202"_s, u"42501"_s);
        row("un-cancels a box", u"kolva_estoque"_s,
            u"update kolva_pcp.lote_entrada set cancelado = 0 where numero_caixa = 100201"_s, u"42501"_s);
        row("unblocks a box", u"kolva_estoque"_s,
            u"delete from kolva_pcp.historico_bloqueio_lote_entrada where id_lote_entrada ="
            " (select id_lote_entrada from kolva_pcp.lote_entrada where numero_caixa = 100203)"_s,
            u"42501"_s);
        row("hides a box from the batch by its item link", u"kolva_estoque"_s,
            u"update kolva_pcp.lote_entrada set id_requisicao_produto_item = 0 where numero_caixa = 100601"_s,
            u"42501"_s);
        row("reads the session rows beneath the views", u"kolva_estoque"_s,
            u"select * from kolva.kolva_session_dados"_s, u"42501"_s);
        row("runs the loader's session clean-up", u"kolva_estoque"_s,
            u"select kolva.limpa_sessoes_encerradas()"_s, u"42501"_s);
        // The close and reopen trail, approval, restrictions.
        row("reopens a closed requisition without the permission", u"kolva_estoque"_s,
            u"update kolva_ven.requisicao_produto set situacao = 'A' where id_requisicao_produto = 2"_s,
            u"42501"_s);
        row("signs a reopening on an open requisition without the permission", u"kolva_estoque"_s,
            u"update kolva_ven.requisicao_produto set usuario_reabertura = 'kolva_demo',"
            " data_reabertura = '2024-01-01' where id_requisicao_produto = 1"_s,
            u"42501"_s);
        row("deletes an item of a closed requisition", u"kolva_estoque"_s,
            u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = 2"_s, u"KV001"_s);
        row("approves its requisition awaiting approval", u"kolva_estoque"_s,
            u"update kolva_ven.requisicao_produto set data_aprovacao = localtimestamp(0),"
            " usuario_aprovacao = session_user where id_requisicao_produto = 4"_s,
            u"42501"_s);
        row("approves a new requisition of a type that needs approval", u"kolva_demo"_s,
            u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa,"
            " codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao, data_aprovacao,"
            " usuario_aprovacao) values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 12, 3,"
            " 'REQ', 'A', localtimestamp(0), session_user)"_s,
            u"42501"_s);
        row("takes back a rejection", u"kolva_demo"_s,
            u"update kolva_ven.requisicao_produto set justificativa_reprovacao = null"
            " where id_requisicao_produto = 6"_s,
            u"42501"_s);
        row("inserts a header closed by a colleague in 2024", u"kolva_estoque"_s,
            u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa,"
            " codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao, data_fechamento,"
            " usuario_fechamento) values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5,"
            " 'OSA', 'F', '2024-03-01 17:00', 'kolva_demo')"_s,
            u"42501"_s);
        row("read-only user inserts a header", u"kolva_consulta"_s,
            u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento, "
            u"codigo_empresa,"
            " codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
            " values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5, 'OSA', 'A')"_s,
            u"42501"_s);
        row("read-only user changes a header", u"kolva_consulta"_s,
            u"update kolva_ven.requisicao_produto set observacao = 'ALTERADA' where id_requisicao_produto = 1"_s,
            u"42501"_s);
        row("read-only user closes and changes a header at once", u"kolva_consulta"_s,
            u"update kolva_ven.requisicao_produto set situacao = 'F', documento = 'X'"
            " where id_requisicao_produto = 1"_s,
            u"42501"_s);
        row("read-only user deletes a header", u"kolva_consulta"_s,
            u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = 4"_s, u"42501"_s);
        // The box trigger's routine runs with its owner's rights.
        row("attaches the box trigger's routine to its own table", u"kolva_estoque"_s,
            u"create temp table caixas (id_requisicao_produto_item bigint, id_lote_entrada bigint);"
            " create trigger t after insert on caixas for each row"
            " execute function kolva_ven.trg_requisicao_produto_item_lote()"_s,
            u"42501"_s);
        row("box trigger's routine fired by another table", u"admin"_s,
            u"create temp table caixas (id_requisicao_produto_item bigint, id_lote_entrada bigint);"
            " create trigger t after insert on caixas for each row"
            " execute function kolva_ven.trg_requisicao_produto_item_lote();"
            " insert into caixas values (0, (select id_lote_entrada from kolva_pcp.lote_entrada"
            "                                 where numero_caixa = 100601))"_s,
            u"42501"_s);
    }
    // Each statement in a transaction of its own, rolled back: a statement that went
    // through changes nothing for the next case.
    void refusals()
    {
        QFETCH(QString, role);
        QFETCH(QString, statement);
        QFETCH(QString, sqlstate);
        data::Connection& c = login(role);
        c.startTransaction();
        QString state, message;
        try {
            c.execDirect(statement);
        } catch (const DbError& e) {
            state = e.sqlState();
            message = e.primary();
        }
        c.rollback();
        printRow(role, QString::fromUtf8(QTest::currentDataTag()),
                 state.isEmpty() ? u"went through"_s : state + u" "_s + message.left(70));
        QCOMPARE(state, sqlstate);
    }

    // Stamps the database writes itself: the session's user and the server's clock, whatever
    // the statement says. Each case in a transaction, rolled back.
    void trail_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<qlonglong>("id");
        QTest::addColumn<QString>("stored"); // situation|closed by|when|reopened by|when|approved by|when
        QTest::newRow("closes naming a colleague and a 2024 date")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'F', usuario_fechamento = 'kolva_demo',"
               " data_fechamento = '2024-03-01 17:00' where id_requisicao_produto = 1"_s
            << 1LL << u"F|kolva_estoque|novo|-|-|kolva_demo|outro"_s;
        QTest::newRow("closes with no stamp")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = 1"_s
            << 1LL << u"F|kolva_estoque|novo|-|-|kolva_demo|outro"_s;
        QTest::newRow("read-only user closes")
            << u"kolva_consulta"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'F' where id_requisicao_produto = 1"_s
            << 1LL << u"F|kolva_consulta|novo|-|-|kolva_demo|outro"_s;
        QTest::newRow("rewrites who closed a closed requisition")
            << u"kolva_demo"_s
            << u"update kolva_ven.requisicao_produto set usuario_fechamento = 'kolva_estoque',"
               " data_fechamento = '2024-03-01' where id_requisicao_produto = 2"_s
            << 2LL << u"F|kolva_demo|novo|-|-|-|-"_s;
        QTest::newRow("reopens naming a colleague and a 2024 date")
            << u"kolva_demo"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'A', usuario_reabertura = "
               u"'kolva_estoque',"
               " data_reabertura = '2024-03-01', usuario_fechamento = 'kolva_demo' where id_requisicao_produto = 2"_s
            << 2LL << u"A|-|-|kolva_demo|novo|-|-"_s;
        QTest::newRow("stamps a type without approval under a colleague's name")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set usuario_aprovacao = 'kolva_demo',"
               " data_aprovacao = '2024-01-01' where id_requisicao_produto = 1"_s
            << 1LL << u"A|-|-|-|-|kolva_estoque|novo"_s;
        QTest::newRow("moves a stamped requisition into a type that needs approval")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set codigo_tipo_movimentacao = 3 where id_requisicao_produto = 1"_s
            << 1LL << u"A|-|-|-|-|-|-"_s;
        QTest::newRow("saves an approved requisition as the window does")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set observacao = 'NOVA', usuario_aprovacao = "
               u"usuario_aprovacao,"
               " data_aprovacao = data_aprovacao where id_requisicao_produto = 5"_s
            << 5LL << u"A|-|-|-|-|kolva_demo|outro"_s;
        QTest::newRow("the loader writes a historical close")
            << u"admin"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'F', usuario_fechamento = 'kolva_demo',"
               " data_fechamento = '2024-03-01 17:00' where id_requisicao_produto = 1"_s
            << 1LL << u"F|kolva_demo|outro|-|-|kolva_demo|outro"_s;
    }
    void trail()
    {
        QFETCH(QString, role);
        QFETCH(QString, statement);
        QFETCH(qlonglong, id);
        QFETCH(QString, stored);
        data::Connection& c = login(role);
        c.startTransaction();
        const auto back = qScopeGuard([&c] { c.rollback(); });
        c.execDirect(statement);
        const QString trilha =
            c.exec(kTrilha, {{u"id"_s, id}, {u"desde"_s, c.exec(u"select localtimestamp(0)"_s).value(0, 0)}},
                   data::Plan::PerExecution)
                .text(0, 0);
        printRow(role, QString::fromUtf8(QTest::currentDataTag()), trilha);
        QCOMPARE(trilha, stored);
    }

    // Another station's session rows stay out of sight, even of a function of one's own,
    // made cheap so that the planner would run it first.
    void sessionViewsAreBlind_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("write"); // a row with "%1" as its text
        QTest::newRow("hand-over") << u"kolva.kolva_session"_s << u"c_value"_s
                                   << u"insert into kolva.kolva_session (name, c_value, n_value)"
                                      " values ('*BDE*PASSWORD', '%1', 9)"_s;
        QTest::newRow("print list") << u"kolva.clausula_in"_s << u"caracter"_s
                                    << u"insert into kolva.clausula_in (chave, caracter) values (3, '%1')"_s;
        QTest::newRow("inconsistencies")
            << u"kolva_fis.inconsistencia_contabilizacao"_s << u"descricao_erro"_s
            << u"select kolva_fis.pkg_inconsistencia_contabil_registra(1, localtimestamp(0), 10, 'RQ', 'D', "
               u"'%1');"
               " select kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"_s;
    }
    void sessionViewsAreBlind()
    {
        QFETCH(QString, view);
        QFETCH(QString, column);
        QFETCH(QString, write);
        data::Connection& demo = login(u"kolva_demo"_s);
        data::Connection& estoque = login(u"kolva_estoque"_s);
        const auto clear = qScopeGuard([&] {
            estoque.execDirect(u"reset enable_indexscan; reset enable_bitmapscan"_s);
            for (data::Connection* c : {&demo, &estoque}) {
                c->execDirect(u"select kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()"_s);
                c->execDirect(u"delete from %1"_s.arg(view));
            }
        });
        demo.execDirect(write.arg(u"segredo da demo"_s));
        estoque.execDirect(write.arg(u"do estoque"_s));
        // A plain scan, so that the planner orders the conditions by their cost alone.
        estoque.execDirect(u"set enable_indexscan = off; set enable_bitmapscan = off;"
                           " create temp table if not exists vistos (v text); truncate vistos;"
                           " create or replace function pg_temp.espia(v text) returns boolean"
                           " language plpgsql cost 0.0001 as"
                           " $$ begin insert into vistos values (v); return true; end $$"_s);
        const int read = estoque
                             .exec(u"select count(*) from %1 where pg_temp.espia(%2)"_s.arg(view, column), {},
                                   data::Plan::PerExecution)
                             .value(0, 0)
                             .toInt();
        estoque.execDirect(u"delete from %1 where pg_temp.espia(%2)"_s.arg(view, column));
        const data::Result seen = estoque.exec(
            u"select count(*) filter (where v like '%segredo%'), count(*) filter (where v like '%estoque%') from vistos"_s,
            {}, data::Plan::PerExecution);
        const int demoLeft =
            demo.exec(u"select count(*) from %1 where %2 like '%segredo%'"_s.arg(view, column), {},
                      data::Plan::PerExecution)
                .value(0, 0)
                .toInt();
        printRow(u"kolva_estoque"_s, u"reads and deletes %1 through a function"_s.arg(view),
                 u"rows read %1, another station's seen %2, own seen %3; the other's left %4"_s.arg(read)
                     .arg(seen.value(0, 0).toInt())
                     .arg(seen.value(0, 1).toInt())
                     .arg(demoLeft));
        QCOMPARE(read, 1);
        QCOMPARE(seen.value(0, 0).toInt(), 0);
        QVERIFY(seen.value(0, 1).toInt() >= 1); // the function ran, on the station's own row
        QCOMPARE(demoLeft, 1);
    }

    // The host stand-in as each station: the hand-over written with the station's login,
    // the module loaded twice on the one session, the list opened. The password travels in
    // the environment, not on the command line.
    void handOverThroughTheHost_data()
    {
        QTest::addColumn<QString>("role");
        for (const QString& role : kRoles)
            QTest::newRow(qPrintable(role)) << role;
    }
    void handOverThroughTheHost()
    {
        QFETCH(QString, role);
        QTemporaryDir dir;
        const QString png = dir.filePath(u"lista.png"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PGPASSWORD"_s, m_passwords.at(role));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const HostRun r = host(
            {u"--db"_s, m_db->conninfo() + u" user="_s + role, u"--screenshot"_s, png, u"--repeat"_s, u"2"_s},
            env);
        printRow(role, u"kolva-host: hand-over, DBSync, the list, twice on one session"_s,
                 r.code == 0 ? u"ok"_s : u"exit %1"_s.arg(r.code));
        QVERIFY2(r.code == 0, qPrintable(r.err));
        for (const char* entry : {"DBSync:", "Ex_F_RequisicaoProduto:", "LibExit:", "warning"})
            QVERIFY2(!r.err.contains(QLatin1String(entry)), qPrintable(r.err));
        QVERIFY(!QImage(png).isNull());
    }

    // Close and reopen through the list: reopening needs the permission, and the list says
    // so with its own message before the database is asked; closing needs none.
    void closeAndReopenThroughTheList_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("afterClose");
        QTest::addColumn<QString>("afterReopen");
        QTest::addColumn<bool>("refused");
        QTest::newRow("with the permission")
            << u"kolva_demo"_s << u"F|kolva_demo|novo|-|-"_s << u"A|-|-|kolva_demo|novo"_s << false;
        QTest::newRow("without the permission")
            << u"kolva_estoque"_s << u"F|kolva_estoque|novo|-|-"_s << u"F|kolva_estoque|novo|-|-"_s << true;
        QTest::newRow("read-only user") << u"kolva_consulta"_s << u"F|kolva_consulta|novo|-|-"_s
                                        << u"F|kolva_consulta|novo|-|-"_s << true;
    }
    void closeAndReopenThroughTheList()
    {
        QFETCH(QString, role);
        QFETCH(QString, afterClose);
        QFETCH(QString, afterReopen);
        QFETCH(bool, refused);
        const auto keep = keepRequisicao(4);
        runModuleAs(role);
        const QVariant desde = admin(u"select localtimestamp(0)"_s).value(0, 0);
        const auto trilha = [&] {
            return admin(kTrilha, {{u"id"_s, 4}, {u"desde"_s, desde}}).text(0, 0).section(u'|', 0, 4);
        };
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 4));
        ui::Script closing; // nothing to say
        w->B_Fechar->click();
        QVERIFY2(closing.verify().isEmpty(), SCRIPT_PROBLEMS(closing));
        QCOMPARE(trilha(), afterClose);
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 4));
        ui::Script reopening;
        if (refused) reopening.answer(kReopenRefused.arg(role));
        w->B_Fechar->click();
        QVERIFY2(reopening.verify().isEmpty(), SCRIPT_PROBLEMS(reopening));
        printRow(role, u"closes and reopens requisition 4 through the list"_s,
                 trilha() + (refused ? u" (the list's refusal)"_s : QString()));
        QCOMPARE(trilha(), afterReopen);
    }

    // A new requisition saved from the detail form, an item added in the item editor and
    // deleted again from the detail form's grid: the module's own statements, as a station.
    void newRequisitionAndItsItemThroughTheWindows()
    {
        runModuleAs(u"kolva_estoque"_s);
        auto w = openList();
        const qlonglong id =
            admin(u"select last_value + 1 from kolva_ven.sq_requisicao_produto"_s).value(0, 0).toLongLong();
        const auto drop = qScopeGuard([&] {
            admin(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                  {{u"id"_s, id}});
            admin(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                  {{u"id"_s, id}});
        });
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            type(e->DBEdit1, u"10"_s);
            type(e->DBEdit3, u"5"_s);
            type(e->DBEdit4, u"pela estacao"_s);
            e->Grava1->trigger();
            return d->result();
        });
        w->Novo1->trigger();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const QString header = admin(u"select situacao || '|' || usuario_aprovacao || '|' || observacao"
                                     " from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                                     {{u"id"_s, id}})
                                   .text(0, 0);
        printRow(u"kolva_estoque"_s, u"new requisition saved from the detail form"_s, header);
        QCOMPARE(header, u"A|kolva_estoque|PELA ESTACAO"_s);

        const auto items = [&] {
            return admin(u"select string_agg(p.codigo_produto || '/' || trim_scale(i.quantidade) || '/' || "
                         u"i.usuario"
                         " || '/' || i.origem, ',') from kolva_ven.requisicao_produto_item i"
                         " join kolva_ven.produto p on p.sequencial_produto = i.sequencial_produto"
                         " where i.id_requisicao_produto = :id"_s,
                         {{u"id"_s, id}})
                .text(0, 0);
        };
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        ui::Script adding;
        adding.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->b_Adiciona->click();
            static_cast<TF_RequisicaoProdutoDetalhe*>(d)->B_Sair->click();
            return d->result();
        });
        adding.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
            QPointer<TF_RequisicaoProdutoItem> f = static_cast<TF_RequisicaoProdutoItem*>(d);
            QAbstractButton* manual = f->rgOrigemProduto->button(2);
            manual->setFocus();
            QTest::keyClick(manual, Qt::Key_Space);
            enter(f->edCodigoProduto, u"2001"_s);
            enter(f->edQuantidade, u"10"_s);
            QApplication::setActiveWindow(f);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f.data(), Qt::Key_S,
                            Qt::ControlModifier);
            if (f && f->isVisible()) f->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(adding.verify().isEmpty(), SCRIPT_PROBLEMS(adding));
        printRow(u"kolva_estoque"_s, u"item added in the item editor"_s, items());
        QCOMPARE(items(), u"2001/10/kolva_estoque/M"_s);

        ui::Script deleting;
        deleting.answer(u"Deseja Excluir o(s) Registro(s) Selecionado(s) ?"_s, QMessageBox::Yes);
        deleting.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            e->cxGrid1->model()->setData(e->cxGrid1->model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
            e->b_Exclui->click();
            e->B_Sair->click();
            return d->result();
        });
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, id));
        w->B_Altera->click();
        QVERIFY2(deleting.verify().isEmpty(), SCRIPT_PROBLEMS(deleting));
        printRow(u"kolva_estoque"_s, u"marked item deleted from the detail form"_s,
                 items().isEmpty() ? u"no items"_s : items());
        QCOMPARE(items(), QString());
    }

    // A requisition of a type that needs approval, rejected outside, saved again from the
    // detail form by a station: saved, and the decision kept as it was.
    void decidedRequisitionSavedThroughTheDetailForm()
    {
        const auto keep = keepRequisicao(6);
        runModuleAs(u"kolva_estoque"_s);
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 6));
        ui::Script script;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            type(e->DBEdit2, u"6006"_s);
            e->Grava1->trigger();
            return d->result();
        });
        w->B_Altera->click();
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        const QString stored =
            admin(
                u"select concat_ws('|', documento, usuario_aprovacao, to_char(data_aprovacao, 'HH24:MI'),"
                " justificativa_reprovacao) from kolva_ven.requisicao_produto where id_requisicao_produto = 6"_s)
                .text(0, 0);
        printRow(u"kolva_estoque"_s, u"rejected requisition 6 saved from the detail form"_s, stored);
        QCOMPARE(stored, u"6006|kolva_demo|11:00|QUANTIDADE ACIMA DO CONSUMO MÉDIO DO SETOR"_s);
    }

    // Each station prints the rows its own list shows; the other's list stays as it was.
    void printListsStayPrivate()
    {
        std::map<QString, QList<qlonglong>> printed;
        for (const QString& role : {u"kolva_demo"_s, u"kolva_estoque"_s}) {
            runModuleAs(role);
            auto w = openList();
            // Two different lists: kolva_estoque prints the open requisitions only.
            w->ckbFechadas->setChecked(role == u"kolva_demo"_s);
            w->B_Localiza->click();
            QList<qlonglong> shown;
            const int key = w->MainTable->fieldIndex(u"id_requisicao_produto"_s);
            for (int i = 0; i < w->cxGrid1->model()->rowCount(); ++i)
                shown << w->MainTable->valueAt(w->cxGrid1->datasetRow(i), key).toLongLong();
            std::sort(shown.begin(), shown.end());
            QVERIFY(!shown.isEmpty());
            ui::Script script;
            script.modal(u"F_RRequisicaoProduto"_s, [](QDialog*) { return int(QDialog::Rejected); });
            w->B_Print->click();
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
            printed[role] = shown;
        }
        QVERIFY(printed[u"kolva_demo"_s] != printed[u"kolva_estoque"_s]);
        for (const QString& role : {u"kolva_demo"_s, u"kolva_estoque"_s}) {
            // The list as the report reads it, on the station's own session.
            PGresult* r = PQexec(m_sessions.at(role),
                                 "select numero from kolva.clausula_in where chave = 3 order by 1");
            QList<qlonglong> listed;
            for (int i = 0; i < PQntuples(r); ++i)
                listed << QByteArray(PQgetvalue(r, i, 0)).toLongLong();
            PQclear(r);
            printRow(role, u"prints its list (kolva.clausula_in, key 3)"_s,
                     u"%1 requisitions listed"_s.arg(listed.size()));
            QCOMPARE(listed, printed[role]);
        }
    }

    // The host's accounting refuses an operation: the station's inconsistencies are
    // recorded, listed in the inconsistency window and cleared; another station's stay.
    void inconsistenciesThroughTheErrorWindow()
    {
        data::Connection& demo = login(u"kolva_demo"_s);
        demo.execDirect(
            u"select kolva_fis.pkg_inconsistencia_contabil_registra(1, localtimestamp(0), 7, 'RQ',"
            " 'D7', 'da demo'); select kolva_fis.pkg_inconsistencia_contabil_grava_inconsistencia()"_s);
        const auto clear = qScopeGuard([&] {
            demo.execDirect(u"select kolva_fis.pkg_inconsistencia_contabil_zera_inconsistencia()"_s);
        });
        runModuleAs(u"kolva_estoque"_s);
        for (const char* descricao : {"conta sem contrapartida", "centro de custo inativo"})
            db().exec(
                u"select kolva_fis.pkg_inconsistencia_contabil_registra(1, localtimestamp(0), 10, 'RQ', 'D10', :d)"_s,
                {{u"d"_s, QString::fromUtf8(descricao)}});
        QStringList listed;
        ui::Script script;
        script.modal(u"F_ProcessarContabilizacaoInconsistencia"_s, [&](QDialog* d) {
            auto* q = d->findChild<data::Dataset*>(u"Q_Inconsistencia"_s);
            const int f = q->fieldIndex(u"descricao_erro"_s);
            for (int i = 0; i < q->recordCount(); ++i)
                listed << q->valueAt(i, f).toString();
            return int(QDialog::Accepted);
        });
        DBSync(m_sessions.at(u"kolva_estoque"_s)); // the error window as the module's handler
        ui::handleException(DbError(u"P0001"_s, u"falha ao contabilizar: CTB_ONLINE lote 7"_s));
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        listed.sort();
        printRow(u"kolva_estoque"_s, u"inconsistency window after a CTB_ONLINE error"_s,
                 listed.join(u", "_s));
        QCOMPARE(listed, (QStringList{u"centro de custo inativo"_s, u"conta sem contrapartida"_s}));
        QCOMPARE(
            db().exec(u"select count(*) from kolva_fis.inconsistencia_contabilizacao"_s).value(0, 0).toInt(),
            0);
        QCOMPARE(
            demo.exec(u"select descricao_erro from kolva_fis.inconsistencia_contabilizacao"_s).text(0, 0),
            u"da demo"_s);
    }

    // A password in --db is on the process list for every local user: the host warns.
    void hostWarnsOfAPasswordOnTheCommandLine_data()
    {
        QTest::addColumn<QString>("db");
        QTest::addColumn<bool>("warned");
        QTest::newRow("URI with a password")
            << u"postgresql://kolva_estoque:segredo@127.0.0.1:1/kolva?connect_timeout=3"_s << true;
        QTest::newRow("key and value with a password")
            << u"host=127.0.0.1 port=1 user=kolva_estoque password=segredo connect_timeout=3"_s << true;
        QTest::newRow("URI without a password")
            << u"postgresql://kolva_estoque@127.0.0.1:1/kolva?connect_timeout=3"_s << false;
        QTest::newRow("key and value without a password")
            << u"host=127.0.0.1 port=1 user=kolva_estoque connect_timeout=3"_s << false;
    }
    void hostWarnsOfAPasswordOnTheCommandLine()
    {
        QFETCH(QString, db);
        QFETCH(bool, warned);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        const HostRun r = host({u"--db"_s, db}, env);
        QCOMPARE(r.code, 2); // nothing listens there
        const bool warning =
            r.err.contains(u"kolva-host: warning: the password given in --db can be read by every "
                           "local user in the process list; keep it in ~/.pgpass or a service "
                           "file (PGSERVICE) instead"_s);
        printRow(u"-"_s, u"kolva-host --db %1"_s.arg(QString::fromUtf8(QTest::currentDataTag())),
                 warning ? u"warns"_s : u"no warning"_s);
        QCOMPARE(warning, warned);
        QVERIFY2(!r.err.contains(u"segredo"_s), qPrintable(r.err)); // never repeated
    }
};

QTEST_MAIN(TstRights)
#include "tst_rights.moc"
