// The shared database routines against the real schema.
#include "U_Datamodule_Library.h"
#include "module_globals.h"
#include "rotinasbanco.h"
#include "testdb.h"

#include <QBuffer>
#include <QImage>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;

// Runs against a real database. initTestCase opens a raw connection and hands it to the module,
// and every later slot reaches the same session through db() or sql(). The slots run in
// declaration order. Slots that change session state (the company, rows under a key) put it back
// so the slots after them start from company 1.
class TstRotinas : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Raw libpq connection that the module is bound to. nomeEmpresaAllTouchesNoDatabase detaches
    // the module from it and attaches it again, and cleanupTestCase closes it with PQfinish.
    PGconn* m_host = nullptr;

    // Runs through the module's own db() connection, so the statements share session state with
    // the routines under test: the current company, and the session-private rows behind
    // kolva.clausula_in.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }

private slots:
    // The steps run in this order: create the test database, open a raw connection to it, start
    // the module, then give the module that connection. Each step needs the one before it.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        moduleStartup();
        DBSync(m_host);
    }
    // Teardown runs in reverse: the module is unloaded before the connection it uses is finished,
    // and only then is the test database released.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // DataServidor must be the server clock: it is compared with localtimestamp(0). One second of
    // slack covers the two reads falling on either side of a second boundary.
    void dataServidorIsTheServerClock()
    {
        const QDateTime server = DataServidor();
        const QDateTime direct = sql(QStringLiteral("select localtimestamp(0)")).value(0, 0).toDateTime();
        QVERIFY(qAbs(server.secsTo(direct)) <= 1);
        // Zero milliseconds shows the value is cut to whole seconds, like localtimestamp(0).
        QCOMPARE(server.time().msec(), 0);
    }

    void usuarioAndEmpresa()
    {
        // The user is the database session_user.
        QCOMPARE(UsuarioAtual(), sql(QStringLiteral("select session_user::text")).value(0, 0).toString());
        // The session starts with company 1, and EmpresaAtual returns it as an Int QVariant, not a
        // text or a 64-bit number.
        QCOMPARE(EmpresaAtual().toInt(), 1);
        QCOMPARE(EmpresaAtual().typeId(), int(QMetaType::Int));
        // With the company set to null, EmpresaAtual reads 0. Company 1 is restored right after,
        // because later slots such as logotipoEmpresa read the current company.
        sql(QStringLiteral("select kolva.pkg_kolva_set_empresa(null)"));
        QCOMPARE(EmpresaAtual().toInt(), 0); // no company: 0
        sql(QStringLiteral("select kolva.pkg_kolva_set_empresa(1)"));
    }

    void proximoSequencial()
    {
        // The padded name draws from the same sequence, which shows ProximoSequencial trims it. If
        // a is 10, the second call must give 11.
        const double a = ProximoSequencial(QStringLiteral("kolva_ven.sq_requisicao_produto"));
        const double b = ProximoSequencial(QStringLiteral("  kolva_ven.sq_requisicao_produto  "));
        QCOMPARE(b, a + 1);
    }

    // Each row gives a name to pass and the exact message expected. In the first row the padded
    // name shows up trimmed in the message. A relation that exists but is no sequence gets the
    // same message as a missing one.
    void proximoSequencialMessage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing, trimmed") << "  kolva_ven.sq_nao_existe  "
                                          << "Sequence kolva_ven.sq_nao_existe não existe!";
        QTest::newRow("malformed") << "x; drop table kolva.config_kolva"
                                   << "Sequence x; drop table kolva.config_kolva não existe!";
        QTest::newRow("not a sequence") << "kolva.config_kolva"
                                        << "Sequence kolva.config_kolva não existe!";
    }
    // The error must be the module's own Error with its own text, never a DbError carrying the
    // server's message.
    void proximoSequencialMessage()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        try {
            ProximoSequencial(name);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), message);
            QVERIFY(!dynamic_cast<const DbError*>(&e)); // the database's text is not kept
        }
        // The config table still exists after the "malformed" row, so that text was never run as a
        // statement.
        QVERIFY(!sql(QStringLiteral("select to_regclass('kolva.config_kolva')")).isNull(0, 0));
    }

    void buscaValor()
    {
        // Key 2 has two rows told apart by ordem, and key 3 holds a name with an apostrophe, for
        // the quoting cases below.
        sql(QStringLiteral("create table public.t_busca (k integer, nome text, ordem integer)"));
        sql(QStringLiteral("insert into public.t_busca values "
                           "(1,'primeiro',1),(2,'dois-a',1),(2,'dois-b',2),(3,'O''Brien',1)"));
        // A key that matches no row gives a null QVariant, not an error.
        QVERIFY(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("nome"), QStringLiteral("k"), 99)
                    .isNull());
        QCOMPARE(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("nome"), QStringLiteral("k"), 1)
                     .toString(),
                 QStringLiteral("primeiro"));
        // The fifth argument narrows the match: of the two k = 2 rows only the one with ordem = 2
        // remains, giving "dois-b". The key passed as the double 2.0 still matches the integer
        // column.
        QCOMPARE(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("nome"), QStringLiteral("k"),
                            2.0, QStringLiteral("ordem = 2"))
                     .toString(),
                 QStringLiteral("dois-b"));
        // The key is bound: a quote in it is just a character.
        QCOMPARE(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("k"), QStringLiteral("nome"),
                            QStringLiteral("O'Brien"))
                     .toInt(),
                 3);
        // Bound as a value, the text is compared as a whole name, matches nothing, and gives null.
        QVERIFY(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("k"), QStringLiteral("nome"),
                           QStringLiteral("x' or '1'='1"))
                    .isNull());
        // DUAL with key column 1 evaluates an expression once.
        QCOMPARE(BuscaValor(QStringLiteral("DUAL"), QStringLiteral("2 * 21"), QStringLiteral("1"), 1).toInt(),
                 42);
        // Two matching rows: the first row's value.
        const QVariant two = BuscaValor(QStringLiteral("(select * from public.t_busca order by ordem) t"),
                                        QStringLiteral("nome"), QStringLiteral("k"), 2);
        // The table argument may be an aliased subquery. Ordered by ordem, "dois-a" comes first,
        // so the first of several matches is returned.
        QCOMPARE(two.toString(), QStringLiteral("dois-a"));
        // An empty key is no key, as the original database read an empty text: nothing is
        // found, by a text column holding an empty text, and by a number column (where ''
        // was a database error).
        sql(QStringLiteral("insert into public.t_busca values (4, '', 1)"));
        QVERIFY(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("k"), QStringLiteral("nome"),
                           QStringLiteral(""))
                    .isNull());
        QVERIFY(BuscaValor(QStringLiteral("public.t_busca"), QStringLiteral("nome"), QStringLiteral("k"),
                           QStringLiteral(""))
                    .isNull());
    }

    // LeConfiguracao returns the column of kolva.config_kolva named by its argument, the same
    // value a direct select reads.
    void leConfiguracao()
    {
        const QVariant v = LeConfiguracao(QStringLiteral("versao_controle_estoque"));
        QVERIFY(!v.isNull());
        QCOMPARE(v.toInt(), sql(QStringLiteral("select versao_controle_estoque from kolva.config_kolva"))
                                .value(0, 0)
                                .toInt());
        // The delete runs inside a transaction so that the rollback puts the configuration back
        // for later slots. With no row left, any setting reads as null.
        db().startTransaction();
        sql(QStringLiteral("delete from kolva.config_kolva"));
        QVERIFY(LeConfiguracao(QStringLiteral("UTILIZA_WF_PRODUCAO")).isNull());
        db().rollback();
    }

    // NomeEmpresa returns razao_social in upper case for the given code. An unknown code gives an
    // empty QString, not an error.
    void nomeEmpresa()
    {
        const QString name =
            sql(QStringLiteral("select razao_social from kolva_fis.empresa where codigo_empresa = 1"))
                .value(0, 0)
                .toString();
        QVERIFY(!name.isEmpty());
        QCOMPARE(NomeEmpresa(1), name.toUpper());
        QCOMPARE(NomeEmpresa(987654), QString());
    }

    // The module is detached from its connection and on-demand login is switched off. Codes 0 and
    // -1 still answer "<Todas>", so they are answered without a query, while code 1 needs the
    // database and throws DbError. The login hook and the connection are then restored.
    void nomeEmpresaAllTouchesNoDatabase()
    {
        TDataModule_Library* dm = DataModule_Library();
        dm->Database1.detach();
        auto login = dm->Database1.onDemandLogin;
        dm->Database1.onDemandLogin = nullptr;
        QCOMPARE(NomeEmpresa(0), QStringLiteral("<Todas>"));
        QCOMPARE(NomeEmpresa(-1), QStringLiteral("<Todas>"));
        QVERIFY_THROWS_EXCEPTION(DbError, NomeEmpresa(1));
        dm->Database1.onDemandLogin = login;
        dm->Database1.attach(m_host);
    }

    // A small BMP is stored as company 1's logo, and LogotipoEmpresa decodes it to an 8x6 image.
    // Bytes that are no image, a null column and a company without a row each give an empty
    // optional. Company 1 is set again at the end.
    void logotipoEmpresa()
    {
        QImage img(8, 6, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray bmp;
        QBuffer buf(&bmp);
        buf.open(QIODevice::WriteOnly);
        QVERIFY(img.save(&buf, "BMP"));
        sql(QStringLiteral("update kolva_fis.empresa set logotipo = :logo where codigo_empresa = 1"),
            {{QStringLiteral("logo"), bmp}});
        auto logo = LogotipoEmpresa();
        QVERIFY(logo.has_value());
        QCOMPARE(logo->size(), QSize(8, 6));
        sql(QStringLiteral("update kolva_fis.empresa set logotipo = :logo where codigo_empresa = 1"),
            {{QStringLiteral("logo"), QByteArray("not a picture")}});
        QVERIFY(!LogotipoEmpresa().has_value());
        sql(QStringLiteral("update kolva_fis.empresa set logotipo = null where codigo_empresa = 1"));
        QVERIFY(!LogotipoEmpresa().has_value());
        sql(QStringLiteral("select kolva.pkg_kolva_set_empresa(987654)"));
        QVERIFY(!LogotipoEmpresa().has_value());
        sql(QStringLiteral("select kolva.pkg_kolva_set_empresa(1)"));
    }

    void nomeEstacao_data()
    {
        // The fallback name is the machine host name cut to 15 characters and upper-cased.
        const QString host = QSysInfo::machineHostName().left(15).toUpper();
        QTest::addColumn<QByteArray>("client");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("expected");
        // Each row either sets ClientName or removes it. Only "ab12" and " term01 " are used as
        // given, upper-cased, with the spaces of the second kept. Every other row, including an
        // unset variable, falls back to the host name.
        QTest::newRow("local session") << QByteArray() << false << host;
        QTest::newRow("Console") << QByteArray("Console") << true << host;
        QTest::newRow("MS Sans Serif") << QByteArray("MS Sans Serif") << true << host;
        QTest::newRow("blank") << QByteArray("   ") << true << host;
        QTest::newRow("four characters") << QByteArray("ab12") << true << QStringLiteral("AB12");
        QTest::newRow("three characters") << QByteArray("ab1") << true << host;
        QTest::newRow("question mark") << QByteArray("est?01") << true << host;
        QTest::newRow("y diaeresis") << QByteArray("est\xc3\xbf"
                                                   "01")
                                     << true << host;
        QTest::newRow("kept untrimmed") << QByteArray(" term01 ") << true << QStringLiteral(" TERM01 ");
    }
    void nomeEstacao()
    {
        QFETCH(QByteArray, client);
        QFETCH(bool, set);
        QFETCH(QString, expected);
        // ClientName is always removed after the comparison, so the next row and later slots start
        // without it.
        if (set)
            qputenv("ClientName", client);
        else
            qunsetenv("ClientName");
        QCOMPARE(NomeEstacao(), expected);
        qunsetenv("ClientName");
    }

    void verificaPermissao()
    {
        // The session user is granted "print" on the form F_Qualquer.
        QVERIFY(VerificaPermissao(QStringLiteral("print"), QStringLiteral("F_Qualquer")));
    }

    void clausulaIn()
    {
        // Key 3 is emptied first so that rows left by earlier slots do not change the counts.
        LimpaClausulaIn(3);
        // Values go into a column picked by their type: int and double go to numero, QDate and
        // QDateTime go to data, and text goes to caracter.
        InsereClausulaIn(3, 41);
        InsereClausulaIn(3, 2.5);
        InsereClausulaIn(3, QDate(2026, 3, 7));
        InsereClausulaIn(3, QDateTime(QDate(2026, 3, 7), QTime(14, 30, 5)));
        // Quotes and comment marks are stored as plain characters.
        InsereClausulaIn(3, QStringLiteral("O'Brien; --"));
        InsereClausulaIn(4, 99);
        // An empty text goes in as null, as the original database stored it.
        InsereClausulaIn(5, QStringLiteral(""));
        QVERIFY(sql(QStringLiteral("select caracter is null from kolva.clausula_in where chave = 5"))
                    .value(0, 0)
                    .toBool());
        // Key 5 is cleared so its null row does not reach later slots.
        LimpaClausulaIn(5);
        const data::Result r =
            sql(QStringLiteral("select numero, data, caracter from kolva.clausula_in where chave = 3 order "
                               "by numero nulls last, data nulls last"));
        // Ordering by numero with nulls last, then data, gives: 2.5 and 41 in rows 0 and 1, the
        // date as midnight in row 2, the date-time in row 3, and the text in row 4, whose numero
        // and data are both null.
        QCOMPARE(r.rowCount(), 5);
        QCOMPARE(r.value(0, 0).toDouble(), 2.5);
        QCOMPARE(r.value(1, 0).toDouble(), 41.0);
        QCOMPARE(r.value(2, 1).toDateTime(), QDateTime(QDate(2026, 3, 7), QTime(0, 0)));
        QCOMPARE(r.value(3, 1).toDateTime(), QDateTime(QDate(2026, 3, 7), QTime(14, 30, 5)));
        QCOMPARE(r.value(4, 2).toString(), QStringLiteral("O'Brien; --"));
        // LimpaClausulaIn deletes only its own key: key 4's single row stays, then this slot
        // leaves it behind.
        LimpaClausulaIn(3);
        QCOMPARE(
            sql(QStringLiteral("select count(*) from kolva.clausula_in where chave = 3")).value(0, 0).toInt(),
            0);
        QCOMPARE(
            sql(QStringLiteral("select count(*) from kolva.clausula_in where chave = 4")).value(0, 0).toInt(),
            1);
    }

    // The key's rows replaced in one round trip, other keys untouched.
    void clausulaInReplaced()
    {
        LimpaClausulaIn(6);
        InsereClausulaIn(6, std::vector<double>{1, 2});
        InsereClausulaIn(7, 70);
        // Lists a key's numbers in ascending order joined by commas, for example "3,4,5". A key
        // with no rows gives a null aggregate, which reads as an empty QString.
        const auto numeros = [this](int key) {
            return sql(QStringLiteral(
                           "select string_agg(numero::text, ',' order by numero) from kolva.clausula_in"
                           " where chave = :c"),
                       {{QStringLiteral("c"), key}})
                .value(0, 0)
                .toString();
        };
        // db().stats() is read before and after, so the difference counts the round trips
        // SubstituiClausulaIn made.
        const auto before = db().stats();
        SubstituiClausulaIn(6, {5, 3, 4});
        QCOMPARE(db().stats().roundTrips - before.roundTrips, 1);
        QCOMPARE(numeros(6), QStringLiteral("3,4,5"));
        QCOMPARE(numeros(7), QStringLiteral("70"));
        // An empty list leaves key 6 with no rows at all.
        SubstituiClausulaIn(6, {});
        QCOMPARE(numeros(6), QString());
        LimpaClausulaIn(7);
    }

    void clausulaInRefusesOtherTypes_data()
    {
        // Types outside the accepted set are refused: bool, qlonglong and an invalid QVariant.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("boolean") << QVariant(true);
        QTest::newRow("64-bit integer") << QVariant(qlonglong(5));
        QTest::newRow("null") << QVariant();
    }
    void clausulaInRefusesOtherTypes()
    {
        QFETCH(QVariant, value);
        const int before = sql(QStringLiteral("select count(*) from kolva.clausula_in")).value(0, 0).toInt();
        try {
            InsereClausulaIn(3, value);
            QFAIL("no error");
        } catch (const Error& e) {
            QCOMPARE(e.message(), QStringLiteral("Tipo de dado inválido!"));
        }
        // The row count is unchanged, so a refused value inserts nothing.
        QCOMPARE(sql(QStringLiteral("select count(*) from kolva.clausula_in")).value(0, 0).toInt(), before);
    }

    void clausulaInListOfNumbers()
    {
        LimpaClausulaIn(3);
        InsereClausulaIn(3, 9);
        // The list overload adds one row per element and keeps duplicates. An empty list adds
        // nothing. Together with the 9 above this gives "-1 2.5 5 5 9 12345678901".
        InsereClausulaIn(3, std::vector<double>{});
        InsereClausulaIn(3, std::vector<double>{5, 2.5, 12345678901.0, -1, 5});
        QCOMPARE(
            sql(QStringLiteral("select string_agg(numero::text, ' ' order by numero) from kolva.clausula_in "
                               "where chave = 3"))
                .value(0, 0)
                .toString(),
            QStringLiteral("-1 2.5 5 5 9 12345678901"));
        // The rows carry this session's start like the ones inserted one by one, so the
        // view and the clean-up of ended sessions treat them alike.
        QCOMPARE(sql(QStringLiteral("select count(distinct inicio_sessao), bool_and(inicio_sessao = "
                                    "kolva.sessao_inicio() and pid = pg_backend_pid()) from "
                                    "kolva.clausula_in_dados where chave = 3 and pid = pg_backend_pid()"))
                     .value(0, 1)
                     .toBool(),
                 true);
        // A second connection counts none of key 3's rows, so the list overload's rows are private
        // to this session like single inserts.
        auto other = m_db->openConnection();
        QCOMPARE(other->exec(QStringLiteral("select count(*) from kolva.clausula_in where chave = 3"))
                     .value(0, 0)
                     .toInt(),
                 0);
        LimpaClausulaIn(3);
        QCOMPARE(
            sql(QStringLiteral("select count(*) from kolva.clausula_in where chave = 3")).value(0, 0).toInt(),
            0);
    }

    // Privacy works both ways: the other connection cannot see this session's 7, and this session
    // does not see the 8 that the other connection inserts under the same key. The count here
    // stays 1.
    void clausulaInIsPrivateToTheSession()
    {
        LimpaClausulaIn(3);
        InsereClausulaIn(3, 7);
        auto other = m_db->openConnection();
        QCOMPARE(other->exec(QStringLiteral("select count(*) from kolva.clausula_in where chave = 3"))
                     .value(0, 0)
                     .toInt(),
                 0);
        other->exec(QStringLiteral("insert into kolva.clausula_in (chave, numero) values (3, 8)"));
        QCOMPARE(
            sql(QStringLiteral("select count(*) from kolva.clausula_in where chave = 3")).value(0, 0).toInt(),
            1);
    }
};

QTEST_MAIN(TstRotinas)
#include "tst_rotinas.moc"
