// A live database upgraded from the first release to this tree's schema. The first
// release's files come from git history (the commit in db/migrations/BASELINE); its own
// loader fills a database with demo and scale data, a station adds requisitions and
// items, and this tree's db/load.sh upgrades it. Then: every stored row is as it was, the
// schema is the one a new database gets, the invariants and the stations' rights hold and
// the host runs on it. Test-only migrations after this tree's own show each one applied
// once in a transaction of its own, the refusals of the loader, and a newer schema
// refused by the loader and the host.
#include "connection.h"
#include "errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Qt::StringLiterals;
using namespace kolva;
using namespace kolva::data;

namespace {

// The source tree's root, set at build time. Both BASELINE and this tree's db/ folder are found
// from it.
const QString kSource = QStringLiteral(KOLVA_SOURCE_DIR);
constexpr int kKnown = KOLVA_SCHEMA_VERSION; // the last migration of this tree

// The result of a program run by run(). code is -1 when the run timed out and -2 when it crashed.
struct Run
{
    // The exit code, or one of the two negative codes above.
    int code;
    QString out;
};

// A program with the test's libpq environment (pg_virtualenv's) plus `env`.
Run run(const QString& program, const QStringList& args, const QList<std::pair<QString, QString>>& env = {})
{
    // The child gets this process's environment, with each `env` pair added or replacing the
    // variable of the same name.
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : env)
        e.insert(name, value);
    p.setProcessEnvironment(e);
    // stdout and stderr are merged, so `out` shows messages in the order the program wrote them.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // 600000 ms is ten minutes. A run that takes longer is killed and waited for, so no child
    // outlives the test.
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished();
        return {-1, u"timeout"_s};
    }
    return {p.exitStatus() == QProcess::CrashExit ? -2 : p.exitCode(), QString::fromUtf8(p.readAll())};
}

// db/load.sh of the given db folder on one database.
Run load(const QString& dbDir, const QString& database, const QStringList& args = {})
{
    // PGDATABASE picks the target database for the loader. KOLVA_ESTACAO is set for every load, to
    // KOLVATEST.
    return run(u"bash"_s, QStringList{dbDir + u"/load.sh"_s} + args,
               {{u"PGDATABASE"_s, database}, {u"KOLVA_ESTACAO"_s, u"KOLVATEST"_s}});
}

// A file that cannot be opened reads as an empty string.
QString readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool writeAll(const QString& path, const QString& text)
{
    QFile f(path);
    // True only when the file opened and the write did not report an error; any earlier content is
    // truncated first.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text.toUtf8()) >= 0;
}

// The file's SHA-256 as lower-case hex, or an empty string when the file cannot be read.
QString sha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// The number is zero-padded to four digits: (3, "x") gives "0003_x.sql".
QString migrationName(int version, const QString& name)
{
    return u"%1_%2.sql"_s.arg(version, 4, 10, QChar(u'0')).arg(name);
}

// Quoted names ready for an `in (%1)` clause in the catalogue queries.
const QString kSchemas =
    u"'public', 'kolva', 'kolva_fis', 'kolva_rh', 'kolva_ger', 'kolva_mat', 'kolva_ven', "
    u"'kolva_pcp'"_s;

// Every table of the schemas with its columns, as the first release has them.
const QString kTableColumns = uR"sql(
select c.oid::regclass::text, string_agg(quote_ident(a.attname), ', ' order by a.attnum)
  from pg_class c
  join pg_namespace n on n.oid = c.relnamespace
  join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
 where n.nspname in (%1) and c.relkind in ('r', 'p')
 group by 1
)sql"_s;

// The schema as the catalogue describes it, one line per fact, column order and
// the order of grants aside: what a new database and an upgraded one must share.
const QString kFingerprint = uR"sql(
with s as (select oid from pg_namespace where nspname in (%1)),
ext as (select objid from pg_depend where deptype = 'e'),
linhas(l) as (
  select format('schema %s acl=%s', n.nspname,
                (select string_agg(x::text, ',' order by x::text) from unnest(n.nspacl) x))
    from pg_namespace n where n.oid in (select oid from s)
  union all
  select format('rel %s kind=%s options=%s rls=%s acl=%s', c.oid::regclass, c.relkind,
                array_to_string(c.reloptions, ','), c.relrowsecurity,
                (select string_agg(x::text, ',' order by x::text) from unnest(c.relacl) x))
    from pg_class c
   where c.relnamespace in (select oid from s) and c.relkind in ('r', 'p', 'v', 'm', 'S', 'f')
     and c.oid not in (select objid from ext)
  union all
  select format('col %s.%s %s notnull=%s default=%s identity=%s generated=%s acl=%s', c.oid::regclass,
                a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull, pg_get_expr(d.adbin, d.adrelid),
                a.attidentity, a.attgenerated,
                (select string_agg(x::text, ',' order by x::text) from unnest(a.attacl) x))
    from pg_attribute a
    join pg_class c on c.oid = a.attrelid
    left join pg_attrdef d on d.adrelid = a.attrelid and d.adnum = a.attnum
   where c.relnamespace in (select oid from s) and c.relkind in ('r', 'p', 'v', 'm', 'f')
     and a.attnum > 0 and not a.attisdropped and c.oid not in (select objid from ext)
  union all
  select format('constraint %s %s %s', co.conrelid::regclass, co.conname, pg_get_constraintdef(co.oid))
    from pg_constraint co where co.connamespace in (select oid from s)
  union all
  select format('index %s', pg_get_indexdef(i.indexrelid))
    from pg_index i join pg_class c on c.oid = i.indexrelid
   where c.relnamespace in (select oid from s) and i.indrelid not in (select objid from ext)
  union all
  select format('routine %s %s secdef=%s acl=%s', p.oid::regprocedure, md5(pg_get_functiondef(p.oid)),
                p.prosecdef, (select string_agg(x::text, ',' order by x::text) from unnest(p.proacl) x))
    from pg_proc p
   where p.pronamespace in (select oid from s) and p.prokind <> 'a' and p.oid not in (select objid from ext)
  union all
  select format('trigger %s enabled=%s', pg_get_triggerdef(t.oid), t.tgenabled)
    from pg_trigger t join pg_class c on c.oid = t.tgrelid
   where c.relnamespace in (select oid from s) and not t.tgisinternal
  union all
  select format('view %s %s', c.oid::regclass, md5(pg_get_viewdef(c.oid)))
    from pg_class c where c.relnamespace in (select oid from s) and c.relkind in ('v', 'm')
  union all
  select format('sequence %s %s start=%s step=%s min=%s max=%s cycle=%s', q.seqrelid::regclass,
                format_type(q.seqtypid, null), q.seqstart, q.seqincrement, q.seqmin, q.seqmax, q.seqcycle)
    from pg_sequence q join pg_class c on c.oid = q.seqrelid where c.relnamespace in (select oid from s)
  union all
  select format('type %s %s', t.oid::regtype, t.typtype)
    from pg_type t where t.typnamespace in (select oid from s) and t.typtype in ('d', 'e')
  union all
  select format('policy %s %s %s', pl.polrelid::regclass, pl.polname, pg_get_expr(pl.polqual, pl.polrelid))
    from pg_policy pl join pg_class c on c.oid = pl.polrelid where c.relnamespace in (select oid from s)
  union all
  select format('extension %s in %s', e.extname, e.extnamespace::regnamespace) from pg_extension e
  union all
  select format('database setting %s', array_to_string(r.setconfig, ','))
    from pg_db_role_setting r
   where r.setrole = 0 and r.setdatabase = (select oid from pg_database where datname = current_database())
)
select string_agg(l, E'\n' order by l) from linhas
)sql"_s;

// An own login; as `role` (session_user too, as a station's login) when given.
std::unique_ptr<Connection> login(const QString& database, const QString& role = {})
{
    // Only dbname is given; host, port and user come from the libpq environment.
    auto c = std::make_unique<Connection>();
    c->open(u"dbname="_s + database);
    // SET SESSION AUTHORIZATION changes session_user as well as current_user, so the session acts
    // as the station's login would.
    if (!role.isEmpty()) c->execDirect(u"SET SESSION AUTHORIZATION "_s + role);
    // Every login sets company 1 before any statement of the test runs.
    c->exec(u"select kolva.pkg_kolva_set_empresa(1)"_s);
    return c;
}

// Connected to the postgres database, so that the database being created or dropped is not the one
// in use.
void admin(const QString& sql)
{
    Connection c;
    c.open(u"dbname=postgres"_s);
    // Keeps notices, such as the one DROP DATABASE IF EXISTS gives for a missing database, out of
    // the output.
    c.execDirect(u"SET client_min_messages = warning"_s);
    c.execDirect(sql);
}

// Tables whose rows differ between two snapshots, for a failure message.
QString rowDifferences(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    // Only the tables of `before` are walked. A table missing after the upgrade shows an empty
    // value there, and a table that exists only afterwards is not reported.
    QStringList differ;
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            differ << u"%1: %2 before, %3 after"_s.arg(it.key(), it.value(), after.value(it.key()));
    return differ.join(u'\n');
}

// Lines of `a` missing from `b`, at most a few, for a failure message.
QString missing(const QStringList& a, const QStringList& b)
{
    // Lines are kept in `a`'s order, and the list stops after twelve so the failure message stays
    // readable.
    QStringList out;
    for (const QString& l : a)
        if (!b.contains(l) && out.size() < 12) out << l;
    return out.join(u'\n');
}

} // namespace

// initTestCase builds every database the slots compare. Slots run in the order they are declared,
// and laterMigrationRefused relies on this: it reuses laterMigrationAppliedOnce's folder and
// database.
class TstUpgrade : public QObject
{
    Q_OBJECT
    QTemporaryDir m_tmp;
    QString m_baseline;  // the first release's commit
    QString m_releaseDb; // its db/ folder, from git
    QString m_db;        // upgraded from the first release
    QString m_before;    // a copy of it as the first release left it
    QString m_later;     // a copy of the upgraded one for the test-only migrations
    QString m_fresh;     // a new database loaded by this tree
    // Every database created here, dropped in cleanupTestCase.
    QStringList m_databases;
    QMap<QString, QString> m_columns; // table -> its columns in the first release
    // For each table, "row count, a space, then the md5", exactly as rows() writes it.
    QMap<QString, QString> m_rowsBefore;
    // The upgrade's exit code and output, checked again by versionRecordedOnce.
    Run m_upgrade{};
    // Ids of the rows stationWork wrote, used as parameters by stationsOnTheUpgradedDatabase.
    qlonglong m_open = 0, m_closed = 0, m_heldBox = 0, m_freeBox = 0, m_produto = 0;

    // The process id in the name keeps runs on the same server apart, for example
    // kt_upgrade_db_4242. With `from`, the new database is a template copy of that one.
    QString create(const QString& what, const QString& from = {})
    {
        const QString name = u"kt_upgrade_%1_%2"_s.arg(what).arg(QCoreApplication::applicationPid());
        // A leftover database of the same name is dropped first, so creation cannot fail on it.
        admin(u"DROP DATABASE IF EXISTS %1"_s.arg(name));
        admin(from.isEmpty() ? u"CREATE DATABASE %1"_s.arg(name)
                             : u"CREATE DATABASE %1 TEMPLATE %2"_s.arg(name, from));
        m_databases << name;
        return name;
    }

    // Row count and digest of every table of the first release, over its own columns.
    QMap<QString, QString> rows(const QString& database)
    {
        // Only the first release's columns are selected, so columns added by migrations do not
        // change the digest. Ordering by t::text makes the digest independent of physical row
        // order. coalesce gives an empty table a fixed digest.
        auto c = login(database);
        QMap<QString, QString> out;
        for (auto it = m_columns.cbegin(); it != m_columns.cend(); ++it) {
            const Result r =
                c->exec(u"select count(*), md5(coalesce(string_agg(t::text, E'\\n' order by t::text), ''))"
                        u" from (select %1 from %2) t"_s.arg(it.value(), it.key()),
                        {}, Plan::PerExecution);
            out[it.key()] = r.text(0, 0) + u' ' + r.text(0, 1);
        }
        return out;
    }

    // The highest version recorded in kolva.schema_versao, as text.
    QString version(const QString& database)
    {
        return login(database)->exec(u"select max(versao) from kolva.schema_versao"_s).text(0, 0);
    }

    // The requisitions a station writes on the first release, with the statements of
    // the list (header, close) and of the detail form (items holding boxes).
    void stationWork()
    {
        // Writes as kolva_demo. Five free boxes are taken: boxes 0–1 go to requisition 0, boxes
        // 2–3 to requisition 1, and box 4 stays free for the later tests.
        auto c = login(m_db, u"kolva_demo"_s);
        const Result boxes =
            c->exec(u"select id_lote_entrada, sequencial_produto, peso from kolva_pcp.lote_entrada"
                    u" where id_requisicao_produto_item is null and cancelado = 0"
                    u" and codigo_empresa = 1 order by id_lote_entrada limit 5"_s);
        // QCOMPARE returns only from this function; initTestCase checks currentTestFailed
        // afterwards.
        QCOMPARE(boxes.rowCount(), 5);
        m_freeBox = boxes.value(4, 0).toLongLong();
        m_produto = boxes.value(0, 1).toLongLong();
        qlonglong requisicao[2];
        for (int i = 0; i < 2; ++i) {
            requisicao[i] =
                c->exec(
                     u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                     u" codigo_almoxarifado, codigo_empresa, documento, observacao, codigo_tipo_movimentacao,"
                     u" especie, data_aprovacao, usuario_aprovacao, id_tabela_pcp, situacao)"
                     u" values (nextval('kolva_ven.sq_requisicao_produto'), localtimestamp(0), 10, 1, :doc,"
                     u" 'ANTES DA ATUALIZAÇÃO', 5, 'OSA', localtimestamp(0), session_user, 0, 'A')"
                     u" returning id_requisicao_produto"_s,
                     {{u"doc"_s, u"UPG%1"_s.arg(i)}})
                    .value(0, 0)
                    .toLongLong();
            // For i = 0, b runs over 0 and 1; for i = 1, over 2 and 3. The total is 12.5 times the
            // box weight, rounded to six decimals.
            for (int b = 2 * i; b < 2 * i + 2; ++b)
                c->exec(
                    u"insert into kolva_ven.requisicao_produto_item (id_lote_entrada, "
                    u"id_requisicao_produto_item,"
                    u" id_requisicao_produto, sequencial_produto, codigo_objeto_custo, peso, quantidade,"
                    u" codigo_unidade_digitada, valor_unitario, usuario, valor_total, codigo_empenho, origem,"
                    u" nome_terminal)"
                    u" values (:box, nextval('kolva_ven.sq_requisicao_produto_item'), :req, :prod, null, "
                    u":peso, 1,"
                    u" upper(trim('kg ')), 12.5, session_user, round(12.5 * :peso, 6), null, 'P', 'KOLVATEST')"_s,
                    {{u"box"_s, boxes.value(b, 0)},
                     {u"req"_s, requisicao[i]},
                     {u"prod"_s, boxes.value(b, 1)},
                     {u"peso"_s, boxes.value(b, 2)}});
        }
        // Requisition 0 stays open, and its first box becomes the "held" box. Requisition 1 is
        // closed next.
        m_open = requisicao[0];
        m_closed = requisicao[1];
        m_heldBox = boxes.value(0, 0).toLongLong();
        // With :situacao 'F', the closing date and user are set and the status becomes F.
        c->exec(
            u"update kolva_ven.requisicao_produto set data_fechamento = case when :situacao = 'F' then"
            u" localtimestamp(0) end, usuario_fechamento = case when :situacao = 'F' then session_user::text"
            u" end, situacao = :situacao where id_requisicao_produto = :id"_s,
            {{u"situacao"_s, u"F"_s}, {u"id"_s, m_closed}});
    }

private slots:
    // It loads the first release, has a station write to it, copies it as `before`, snapshots its
    // rows, and upgrades it. Then it copies the result as `later` and loads a new database from
    // this tree to compare with.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // The last non-empty line that is not a comment gives the commit.
        for (const QString& line : readAll(kSource + u"/db/migrations/BASELINE"_s).split(u'\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith(u'#')) m_baseline = line.trimmed();
        // A full 40-character lower-case hex commit id is required.
        QVERIFY2(QRegularExpression(u"^[0-9a-f]{40}$"_s).match(m_baseline).hasMatch(),
                 "db/migrations/BASELINE names no commit");
        // cat-file -e exits non-zero when the commit is not in this checkout. The test is then
        // skipped instead of failed.
        const Run has =
            run(u"git"_s, {u"-C"_s, kSource, u"cat-file"_s, u"-e"_s, m_baseline + u"^{commit}"_s});
        if (has.code != 0)
            QSKIP(qPrintable(
                u"the first release's files come from git history (commit %1), which this "
                u"checkout does not have: run the test in a clone of the repository"_s.arg(m_baseline)));
        // bash -c's $0, $1 and $2 are the three arguments that follow. The release's db folder is
        // extracted into m_tmp, so m_releaseDb is m_tmp/db.
        const Run archive = run(u"bash"_s, {u"-c"_s, u"git -C \"$0\" archive \"$1\" db | tar -x -C \"$2\""_s,
                                            kSource, m_baseline, m_tmp.path()});
        QVERIFY2(archive.code == 0, qPrintable(archive.out));
        m_releaseDb = m_tmp.filePath(u"db"_s);

        // The first release with its demo data and some scale data, by its own loader.
        m_db = create(u"db"_s);
        const Run release = load(m_releaseDb, m_db, {u"--demo"_s, u"--scale"_s, u"1,40,400,30,3"_s});
        QVERIFY2(release.code == 0, qPrintable(release.out));
        stationWork();
        // The copy and snapshot are skipped when stationWork has failed.
        if (QTest::currentTestFailed()) return;
        // Copied before the upgrade, so hostChecksTheVersion can run the host on the first
        // release's schema.
        m_before = create(u"before"_s, m_db);
        {
            // Columns are read before the upgrade, so later digests cover exactly the first
            // release's columns.
            auto c = login(m_db);
            const Result t = c->exec(kTableColumns.arg(kSchemas));
            for (int i = 0; i < t.rowCount(); ++i)
                m_columns[t.text(i, 0)] = t.text(i, 1);
        }
        // The first release's rows, including the station's, taken before the upgrade.
        m_rowsBefore = rows(m_db);

        // The upgrade, as an administrator runs it.
        m_upgrade = load(kSource + u"/db"_s, m_db);
        QVERIFY2(m_upgrade.code == 0, qPrintable(m_upgrade.out));
        // Copied from the upgraded database for the test-only migrations, so m_db itself stays at
        // kKnown.
        m_later = create(u"later"_s, m_db);
        m_fresh = create(u"fresh"_s);
        const Run fresh = load(kSource + u"/db"_s, m_fresh, {u"--demo"_s});
        QVERIFY2(fresh.code == 0, qPrintable(fresh.out));
    }

    void cleanupTestCase()
    {
        // FORCE ends any connection still open on the database, so the drop does not fail on it.
        for (const QString& d : std::as_const(m_databases))
            admin(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(d));
    }

    // The first release's schema files are not edited: a change is a migration, or a
    // database loaded before it would never get it.
    void firstReleaseFilesStayAsReleased()
    {
        QStringList changed;
        const QRegularExpression include(u"^\\\\ir\\s+(\\S+)"_s, QRegularExpression::MultilineOption);
        auto it = include.globalMatch(readAll(kSource + u"/db/install.sql"_s));
        int files = 0;
        while (it.hasNext()) {
            const QString file = it.next().captured(1);
            ++files;
            // Each included file is compared with the release's copy of the same relative path. A
            // file missing on one side reads as empty.
            if (readAll(kSource + u"/db/"_s + file) != readAll(m_releaseDb + u"/"_s + file))
                changed << u"db/"_s + file;
        }
        // At least eight includes must be found, so a broken pattern cannot pass with nothing
        // compared.
        QVERIFY(files >= 8);
        QVERIFY2(changed.isEmpty(),
                 qPrintable(u"%1 changed after the first release (%2); these files stay as released: put the "
                            u"change in a migration (db/README.md, \"Adding a migration\")"_s.arg(
                                changed.join(u", "_s), m_baseline.left(7))));
    }

    void storedRowsUnchanged()
    {
        // Both requisition tables must be among the snapshotted ones, or their rows would go
        // unchecked.
        QVERIFY(m_columns.contains(u"kolva_ven.requisicao_produto"_s));
        QVERIFY(m_columns.contains(u"kolva_ven.requisicao_produto_item"_s));
        // The station's requisitions and the scale data are there to be kept.
        QVERIFY(m_rowsBefore[u"kolva_ven.requisicao_produto"_s].section(u' ', 0, 0).toInt() >= 40);
        const QString differ = rowDifferences(m_rowsBefore, rows(m_db));
        QVERIFY2(differ.isEmpty(), qPrintable(differ));
    }

    void versionRecordedOnce()
    {
        // The loader's output must report the version this tree knows and that it recorded the
        // first release.
        QVERIFY2(m_upgrade.out.contains(u"schema ok (version %1)"_s.arg(kKnown)), qPrintable(m_upgrade.out));
        QVERIFY2(m_upgrade.out.contains(u"recorded as the first release"_s), qPrintable(m_upgrade.out));
        const auto applied = [this] {
            const Result r = login(m_db)->exec(
                u"select versao, nome, coalesce(sha256, '') from kolva.schema_versao order by versao"_s);
            QStringList out;
            for (int i = 0; i < r.rowCount(); ++i)
                out << r.text(i, 0) + u' ' + r.text(i, 1) + u' ' + r.text(i, 2);
            return out;
        };
        // Version 0 carries the baseline commit in its name and an empty sha256.
        QStringList expected{u"0 primeira versão %1 "_s.arg(m_baseline)};
        // Each migration file, by name order, expects a row with its four-digit number, its file
        // name and its hash. "0002_x.sql" gives "2 0002_x.sql <hash>".
        for (const QString& f :
             QDir(kSource + u"/db/migrations"_s).entryList({u"*.sql"_s}, QDir::Files, QDir::Name))
            expected
                << u"%1 %2 %3"_s.arg(f.left(4).toInt()).arg(f, sha256(kSource + u"/db/migrations/"_s + f));
        // Files numbered 1 to kKnown plus row 0 make kKnown + 1 rows. A gap or an extra file shows
        // up here.
        QCOMPARE(expected.size(), kKnown + 1);
        QCOMPARE(applied(), expected);
        // Run again: nothing applied twice.
        const Run again = load(kSource + u"/db"_s, m_db);
        QVERIFY2(again.code == 0, qPrintable(again.out));
        QVERIFY2(!again.out.contains(u"applied"_s), qPrintable(again.out));
        QCOMPARE(applied(), expected);
    }

    void sameSchemaAsANewDatabase()
    {
        // Both databases are described by the same query and compared line by line.
        const QStringList upgraded =
            login(m_db)->exec(kFingerprint.arg(kSchemas), {}, Plan::PerExecution).text(0, 0).split(u'\n');
        const QStringList fresh =
            login(m_fresh)->exec(kFingerprint.arg(kSchemas), {}, Plan::PerExecution).text(0, 0).split(u'\n');
        // More than 500 facts are required, so an empty or broken query cannot make the two
        // databases look equal.
        QVERIFY(fresh.size() > 500);
        QVERIFY2(upgraded == fresh,
                 qPrintable(u"only in the upgraded database:\n%1\nonly in a new one:\n%2"_s.arg(
                     missing(upgraded, fresh), missing(fresh, upgraded))));
    }

    // What a station may and may not do on the upgraded database, on the rows written
    // before the upgrade.
    void stationsOnTheUpgradedDatabase_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("sqlstate"); // empty: allowed
        // The placeholders :box, :req and :prod are replaced by other names in some rows, and only
        // the names a statement uses are bound.
        const QString item =
            u"insert into kolva_ven.requisicao_produto_item (id_lote_entrada, "
            u"id_requisicao_produto_item, id_requisicao_produto, sequencial_produto, peso, quantidade,"
            u" codigo_unidade_digitada, usuario, origem) values (:box,"
            u" nextval('kolva_ven.sq_requisicao_produto_item'), :req, :prod, 1, 1, 'KG', session_user,"
            u" 'P')"_s;
        QTest::newRow("adds an item with a free box") << u"kolva_demo"_s << item << QString();
        // The held box is already used by an item, so a unique_violation (23505) is expected.
        QTest::newRow("takes a box an item held before the upgrade")
            << u"kolva_demo"_s << QString(item).replace(u":box"_s, u":held"_s) << u"23505"_s;
        // KV001 is the state expected for any change to items of a closed requisition.
        QTest::newRow("adds an item to a requisition closed before the upgrade")
            << u"kolva_demo"_s << QString(item).replace(u":req"_s, u":closed"_s) << u"KV001"_s;
        QTest::newRow("changes an item of a closed requisition")
            << u"kolva_demo"_s
            << u"update kolva_ven.requisicao_produto_item set peso = peso + 1 where id_requisicao_produto = :closed"_s
            << u"KV001"_s;
        QTest::newRow("deletes an item of a closed requisition")
            << u"kolva_demo"_s
            << u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :closed"_s
            << u"KV001"_s;
        // 42501 is insufficient_privilege.
        QTest::newRow("reopens without the permission")
            << u"kolva_estoque"_s
            << u"update kolva_ven.requisicao_produto set situacao = 'A' where id_requisicao_produto = :closed"_s
            << u"42501"_s;
        QTest::newRow("writes a box")
            << u"kolva_estoque"_s
            << u"update kolva_pcp.lote_entrada set cancelado = 1 where id_lote_entrada = :box"_s
            << u"42501"_s;
        QTest::newRow("reads the session rows beneath the views")
            << u"kolva_estoque"_s << u"select count(*) from kolva.kolva_session_dados"_s << u"42501"_s;
        QTest::newRow("reads the schema version")
            << u"kolva_estoque"_s << u"select max(versao) from kolva.schema_versao"_s << QString();
        QTest::newRow("records a schema version")
            << u"kolva_demo"_s << u"insert into kolva.schema_versao (versao, nome) values (9999, 'estação')"_s
            << u"42501"_s;
    }
    void stationsOnTheUpgradedDatabase()
    {
        QFETCH(QString, role);
        QFETCH(QString, statement);
        QFETCH(QString, sqlstate);
        auto c = login(m_db, role);
        Params params;
        // Only the names the statement mentions are bound. ":req" does not match ":held" or
        // ":closed", so each row binds only what it uses.
        for (const auto& [name, value] :
             {std::pair{u"box"_s, m_freeBox}, std::pair{u"held"_s, m_heldBox}, std::pair{u"req"_s, m_open},
              std::pair{u"closed"_s, m_closed}, std::pair{u"prod"_s, m_produto}})
            if (statement.contains(u':' + name)) params.set(name, value);
        // Run in a transaction and rolled back, so an allowed statement leaves nothing behind for
        // the next row.
        c->startTransaction();
        QString got;
        try {
            c->exec(statement, params);
        } catch (const DbError& e) {
            // An empty `got` means the statement ran without error, which matches rows expecting
            // an empty state.
            got = e.sqlState();
        }
        c->rollback();
        QCOMPARE(got, sqlstate);
    }

    // The host reads the schema version at start and runs only on the one it knows.
    void hostChecksTheVersion_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("upgraded") << u"upgraded"_s << 0 << QString();
        // Only when kKnown is 0 does the first release's schema match what the host needs.
        if (kKnown == 0)
            QTest::newRow("first release, not upgraded") << u"before"_s << 0 << QString();
        else
            QTest::newRow("first release, not upgraded")
                << u"before"_s << 3
                << u"the database schema is at version 0, older than this program needs"_s;
    }
    void hostChecksTheVersion()
    {
        QFETCH(QString, which);
        QFETCH(int, code);
        QFETCH(QString, message);
        // Each run gets its own screenshot path, so a leftover file cannot pass the checks.
        const QString shot = m_tmp.filePath(which + u".png"_s);
        const Run r =
            run(QStringLiteral(KOLVA_HOST_FILE),
                {u"--db"_s, u"dbname="_s + (which == u"before"_s ? m_before : m_db), u"--screenshot"_s, shot},
                {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}});
        QVERIFY2(r.code == code, qPrintable(r.out));
        if (code != 0) {
            QVERIFY2(r.out.contains(message), qPrintable(r.out));
            // A host that refuses the version must exit before drawing anything, so no screenshot
            // exists.
            QVERIFY(!QFile::exists(shot));
            return;
        }
        const QImage image(shot);
        // A screenshot of a reasonable size shows that the host started and drew a window on the
        // upgraded schema.
        QVERIFY2(image.width() > 300 && image.height() > 200, qPrintable(r.out));
    }

    // A migration after this tree's: applied once, in its own transaction, on the
    // upgraded database with its data; from then on this tree's loader and host refuse
    // the database.
    void laterMigrationAppliedOnce()
    {
        QVERIFY(QDir().mkpath(m_tmp.filePath(u"later"_s)));
        // A copy of this tree's db/ folder in m_tmp/later/db gets the extra migration, leaving the
        // source tree untouched.
        const Run copy = run(u"cp"_s, {u"-r"_s, kSource + u"/db"_s, m_tmp.filePath(u"later"_s)});
        QVERIFY2(copy.code == 0, qPrintable(copy.out));
        const QString dir = m_tmp.filePath(u"later/db"_s);
        // Numbered right after this tree's last migration, for example 0013 when kKnown is 12.
        const QString name = migrationName(kKnown + 1, u"teste_conferencia"_s);
        QVERIFY(QFile::copy(QStringLiteral(KOLVA_FIXTURE_DIR "/migracao_teste.sql"),
                            dir + u"/migrations/"_s + name));

        // Taken before the load, so the comparison covers only what this migration changed.
        const QMap<QString, QString> upgraded = rows(m_later);
        const Run first = load(dir, m_later);
        QVERIFY2(first.code == 0, qPrintable(first.out));
        QVERIFY2(first.out.contains(u"migration %1 applied (version %2)"_s.arg(name).arg(kKnown + 1)),
                 qPrintable(first.out));
        auto c = login(m_later);
        // The recorded hash must be that of the file as applied.
        QCOMPARE(c->exec(u"select nome, sha256 from kolva.schema_versao where versao = :v"_s,
                         {{u"v"_s, kKnown + 1}})
                     .text(0, 1),
                 sha256(dir + u"/migrations/"_s + name));
        // Every item stored before got the new column's default; nothing else moved.
        QCOMPARE(
            c->exec(u"select count(*) filter (where conferido <> 0) from kolva_ven.requisicao_produto_item"_s)
                .text(0, 0),
            u"0"_s);
        // The connection is released before rows() opens its own.
        c.reset();
        const QString differ = rowDifferences(upgraded, rows(m_later));
        QVERIFY2(differ.isEmpty(), qPrintable(differ));

        // Loading again must apply nothing and keep the version at kKnown + 1.
        const Run again = load(dir, m_later);
        QVERIFY2(again.code == 0 && !again.out.contains(u"applied"_s), qPrintable(again.out));
        QCOMPARE(version(m_later), QString::number(kKnown + 1));

        // This tree's loader and host are older than the database now.
        const Run older = load(kSource + u"/db"_s, m_later);
        QVERIFY2(older.code != 0, qPrintable(older.out));
        QVERIFY2(older.out.contains(
                     u"refusing to load: the database schema is at version %1 (%2, applied"_s.arg(kKnown + 1)
                         .arg(name)),
                 qPrintable(older.out));
        QVERIFY2(older.out.contains(u"newer than these files know (%1)"_s.arg(kKnown)),
                 qPrintable(older.out));
        const Run host =
            run(QStringLiteral(KOLVA_HOST_FILE),
                {u"--db"_s, u"dbname="_s + m_later, u"--screenshot"_s, m_tmp.filePath(u"later.png"_s)},
                {{u"QT_QPA_PLATFORM"_s, u"offscreen"_s}});
        // Exit code 3 is the host's refusal, the same code hostChecksTheVersion expects for an
        // older schema.
        QCOMPARE(host.code, 3);
        QVERIFY2(
            host.out.contains(u"kolva-host: the database schema is at version %1, newer than this program "
                              u"knows (%2): update kolva-requisicao on this station"_s.arg(kKnown + 1)
                                  .arg(kKnown)),
            qPrintable(host.out));
        // The refusals changed nothing: the version is still kKnown + 1.
        QCOMPARE(version(m_later), QString::number(kKnown + 1));
    }

    // Migrations the loader refuses or rolls back: the schema stays where it was and
    // nothing of them is left.
    void laterMigrationRefused_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Every refused file tries to be the next version after laterMigrationAppliedOnce's, that
        // is, kKnown + 2.
        const QString next = migrationName(kKnown + 2, u"teste_recusa"_s);
        const QString table = u"create table kolva.teste_recusa (x integer);\n"_s;
        // The division by zero fails after the table and insert, so the rollback must remove both.
        QTest::newRow("fails halfway")
            << next << table + u"insert into kolva.teste_recusa values (1);\nselect 1 / 0;\n"_s
            << u"migration %1 failed and was rolled back; the schema stays at version %2"_s.arg(next).arg(
                   kKnown + 1);
        QTest::newRow("ends the loader's transaction")
            << next << table + u"commit;\n"_s << u"controls the transaction"_s;
        QTest::newRow("drops a column without saying so")
            << next << table + u"alter table kolva_ven.requisicao_produto_item drop column conferido;\n"_s
            << u"changes stored data (drops, empties, rewrites or retypes it) without saying so"_s;
        QTest::newRow("rewrites rows without saying so")
            << next << table + u"update kolva_ven.requisicao_produto set observacao = upper(observacao);\n"_s
            << u"changes stored data (drops, empties, rewrites or retypes it) without saying so"_s;
        // kKnown + 3 with no kKnown + 2 present. The message pads the missing number to four
        // digits, for example "0014".
        QTest::newRow("leaves a gap in the numbers")
            << migrationName(kKnown + 3, u"teste_recusa"_s) << table
            << u"no migration numbered %1"_s.arg(kKnown + 2, 4, 10, QChar(u'0'));
        // Reuses kKnown + 1, the number teste_conferencia already has.
        QTest::newRow("takes a number already used")
            << migrationName(kKnown + 1, u"teste_outra"_s) << table << u"have the same number"_s;
        QTest::newRow("is not named as a migration")
            << u"%1-teste.sql"_s.arg(kKnown + 2) << table << u"not a migration (NNNN_name.sql"_s;
        // Overwrites the applied migration with an appended comment, so its hash no longer matches
        // the recorded one.
        QTest::newRow("was changed after it was applied")
            << migrationName(kKnown + 1, u"teste_conferencia"_s)
            << readAll(QStringLiteral(KOLVA_FIXTURE_DIR "/migracao_teste.sql")) + u"-- a late touch\n"_s
            << u"changed after it was applied to this database"_s;
    }
    void laterMigrationRefused()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const QString path = m_tmp.filePath(u"later/db/migrations/"_s + file);
        // Depends on the folder and database left by laterMigrationAppliedOnce, which runs first
        // because it is declared earlier.
        QVERIFY2(QFile::exists(m_tmp.filePath(u"later/db/migrations/"_s +
                                              migrationName(kKnown + 1, u"teste_conferencia"_s))),
                 "runs after laterMigrationAppliedOnce");
        // The folder as it was, whatever happens below.
        const bool existed = QFile::exists(path);
        const QString before = readAll(path);
        // Runs even when a check below fails, so the next row starts from the same folder.
        const auto restore = qScopeGuard([&] {
            if (existed)
                writeAll(path, before);
            else
                QFile::remove(path);
        });
        QVERIFY(writeAll(path, text));
        // The loader from the later folder, on the database already at kKnown + 1.
        const Run r = load(m_tmp.filePath(u"later/db"_s), m_later);
        QVERIFY2(r.code != 0 && r.out.contains(message), qPrintable(r.out));
        // The version must not move, whatever the refusal was.
        QCOMPARE(version(m_later), QString::number(kKnown + 1));
        // The table every refused migration creates must not exist, proving nothing of it was
        // left.
        QCOMPARE(login(m_later)->exec(u"select to_regclass('kolva.teste_recusa') is null"_s).text(0, 0),
                 u"t"_s);
    }
};

QTEST_MAIN(TstUpgrade)
#include "tst_upgrade.moc"
