// Hostile texts in every place a user, a scanner or the serial reader can put text: quotes,
// statements, comments, wildcards, placeholders, control characters, other scripts, NUL,
// texts longer than their fields. Each is entered through the control (typed where keys
// can make it, pasted or scanned where they cannot), and the statements the module sends
// are traced: the texts of the statements stay those of a harmless value, what is stored
// equals what the field held, and every refusal is a message the user can read.
#include "C_EntryGrid5.h"
#include "C_FiltroGlobal2.h"
#include "C_PesquisaGlobal5.h"
#include "ComPort.h"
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

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;
using kolva::test::openList;

namespace {

const QString kNulo = u"O texto contém um caractere nulo, que não pode ser gravado."_s;

struct Hostil
{
    QString name, text;
};

// Every control character but CR and LF, which end a reader's packet.
QString controles()
{
    QString s = u"a"_s;
    for (char16_t c = 1; c < 0x20; ++c)
        if (c != u'\r' && c != u'\n') s += QChar(c);
    return s + u"z"_s;
}

QList<Hostil> corpus()
{
    return {
        {u"single quotes"_s, u"O'Brien''s"_s},
        {u"double quotes"_s, u"diz \"olá\" \"\""_s},
        {u"statement"_s, u"'; drop table x; --"_s},
        {u"comments"_s, u"/* nada */ -- resto"_s},
        {u"wildcards"_s, u"50%_off%"_s},
        {u"backslashes"_s, u"C:\\temp\\x\\"_s},
        {u"placeholders"_s, u"$1 :name :OBSERVACAO ?"_s},
        {u"dollar quote"_s, u"$$ $x$ ::text"_s},
        {u"tab, CR, LF, ESC"_s, u"a\tb\rc\nd\x1b"_s + u"e"_s},
        {u"control characters"_s, controles()},
        {u"other scripts"_s, u"Привет ωμέγα 漢字 עברית ß"_s},
        {u"emoji"_s, u"caixa 📦 ok 👍🏽"_s},
        {u"NUL"_s, u"antes"_s + QChar(0) + u"depois"_s},
        {u"10,000 characters"_s, QString(10000, u'x')},
    };
}

bool printable(const QString& s)
{
    for (const QChar c : s)
        if (!c.isPrint() && !c.isSurrogate()) return false;
    return true;
}

// Keys that carry their text, one per character (a surrogate pair in one key).
void typeText(QWidget* w, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, n), Qt::NoModifier);
        i += n - 1;
    }
}

// Ctrl+V with the text on the clipboard.
void paste(QLineEdit* e, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier);
}

// Paste from the field's context menu, as with the mouse.
void pasteFromMenu(QLineEdit* e, const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
    const QPoint at = e->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, e->mapToGlobal(at));
    QApplication::sendEvent(e, &click);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY2(menu, "no context menu");
    QAction* paste = nullptr;
    const QString atalho = u'\t' + QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
    for (QAction* a : menu->actions())
        if (a->text().endsWith(atalho)) paste = a;
    QVERIFY2(paste && paste->isEnabled(), "no paste in the context menu");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    // The paste (or its refusal) comes on the next turn of the event loop.
    QCoreApplication::processEvents();
}

enum class Entrada { Typed, Pasted, PastedFromMenu };

// The statements a connection is asked to run, and their values.
class Trace
{
public:
    explicit Trace(data::Connection& c) : m_c(c)
    {
        c.onStatement = [this](const QString& sql, const data::Params& p) {
            texts << sql;
            for (qsizetype i = 0; i < p.size(); ++i)
                values << p.valueAt(i);
        };
    }
    ~Trace() { m_c.onStatement = nullptr; }
    QStringList texts;
    QVariantList values;

private:
    data::Connection& m_c;
};

// Texts of `seen` that are not among `known`.
QStringList unknownTexts(const QStringList& seen, const QStringList& known)
{
    QStringList out;
    for (const QString& s : seen)
        if (!known.contains(s)) out << s.simplified().left(300);
    return out;
}

bool carries(const QVariantList& values, const QString& text)
{
    for (const QVariant& v : values)
        if (v.toString().contains(text)) return true;
    return false;
}

// A browse window over a table of the test's own, for the filter builder.
class TF_Hostil : public TF_EntryGrid5
{
public:
    explicit TF_Hostil(data::Connection* c) : TF_EntryGrid5(c)
    {
        setObjectName(u"F_Hostil"_s);
        MainTable->sql() = {u"/*PRG#HOSTIL*/ select * from ("_s,
                            u"  select id, nome, valor, data from public.hostil_filtro"_s,
                            u") t"_s,
                            u"/* Clausula WHERE */"_s,
                            u"/* Clausula ORDER BY */"_s,
                            u"ORDER BY id"_s};
    }
};

} // namespace

class TstHostile : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    PGconn* m_host = nullptr;
    QStringList m_errors;
    QTemporaryDir m_temp;

    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }

    // What the error window would show for each error that reached the module's handler:
    // the database's own rules turn raw texts into the user's words.
    QStringList shownErrors()
    {
        QStringList out;
        for (const QString& e : std::as_const(m_errors))
            out << sql(u"select kolva.pkg_erro_mensagem_erro(:t)"_s, {{u"t"_s, e}}).value(0, 0).toString();
        return out;
    }
    // Every error is our own Portuguese text or one the rules translated: never a raw
    // database message.
    QString rawErrors()
    {
        QStringList raw;
        const QStringList shown = shownErrors();
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (m_errors[i] != kNulo && shown[i] == m_errors[i].trimmed()) raw << m_errors[i];
        return raw.join(u'\n');
    }
    int requisicoes()
    {
        return sql(u"select count(*) from kolva_ven.requisicao_produto"_s).value(0, 0).toInt();
    }
    int itensDe(qlonglong id)
    {
        return sql(u"select count(*) from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                   {{u"id"_s, id}})
            .value(0, 0)
            .toInt();
    }

    struct Gravacao
    {
        QStringList texts;
        QVariantList values;
        QString held;  // the field's text when saved
        QString saved; // the column read back; null when no row
        bool refusedPaste = false;
    };
    // A new requisition whose observation gets `text`, saved with Ctrl+G's command.
    Gravacao novaComObservacao(const QString& text, Entrada how, ui::Script& script)
    {
        Gravacao g;
        auto w = openList();
        const double next =
            sql(u"select last_value + 1 from kolva_ven.sq_requisicao_produto"_s).value(0, 0).toDouble();
        {
            Trace trace(db());
            script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                QApplication::setActiveWindow(e);
                e->DBEdit1->setFocus();
                QTest::keyClicks(e->DBEdit1, u"10"_s);
                e->DBEdit3->setFocus();
                QTest::keyClicks(e->DBEdit3, u"1"_s);
                e->DBEdit4->setFocus();
                if (how == Entrada::Typed) {
                    typeText(e->DBEdit4, text);
                } else {
                    g.refusedPaste = text.size() > e->DBEdit4->maxLength();
                    if (g.refusedPaste) script.answer(u"O texto colado tem %1 caracteres"_s.arg(text.size()));
                    if (how == Entrada::Pasted)
                        paste(e->DBEdit4, text);
                    else
                        pasteFromMenu(e->DBEdit4, text);
                }
                g.held = e->DBEdit4->text();
                e->Grava1->trigger();
                if (d->isVisible()) {
                    script.answer(u"Dados alterados"_s, QMessageBox::No);
                    e->B_Sair->click();
                }
                return d->result();
            });
            w->Novo1->trigger();
            g.texts = trace.texts;
            g.values = trace.values;
        }
        const data::Result r = sql(u"select observacao from kolva_ven.requisicao_produto"
                                   " where id_requisicao_produto = :id"_s,
                                   {{u"id"_s, next}});
        if (r.rowCount() == 1) g.saved = r.value(0, 0).toString();
        return g;
    }

    // A new open requisition of warehouse 10 (movement type 5) and the item editor opened on a
    // new item of it, running `action` there; requisition and items go when the test ends.
    qlonglong m_req = 0;
    auto newRequisicao()
    {
        m_req =
            sql(u"insert into kolva_ven.requisicao_produto (id_requisicao_produto, data_movimento,"
                u" codigo_empresa, codigo_almoxarifado, codigo_tipo_movimentacao, especie, situacao)"
                u" values (nextval('kolva_ven.sq_requisicao_produto'), current_date, 1, 10, 5, 'REQ', 'A')"
                u" returning id_requisicao_produto"_s)
                .value(0, 0)
                .toLongLong();
        return qScopeGuard([this, id = m_req] {
            sql(u"delete from kolva_ven.requisicao_produto_item where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
            sql(u"delete from kolva_ven.requisicao_produto where id_requisicao_produto = :id"_s,
                {{u"id"_s, id}});
        });
    }
    void inEditor(ui::Script& script, const std::function<void(TF_RequisicaoProdutoItem*)>& action)
    {
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, m_req));
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            e->b_Adiciona->click();
            e->B_Sair->click();
            return d->result();
        });
        script.modal(u"F_RequisicaoProdutoItem"_s, [&](QDialog* d) {
            QPointer<TF_RequisicaoProdutoItem> f = static_cast<TF_RequisicaoProdutoItem*>(d);
            QApplication::setActiveWindow(f);
            action(f);
            if (f && f->isVisible()) f->B_Sair->click();
            return d->result();
        });
        w->B_Altera->click();
    }
    // Keys into a field, then Enter: the field is left and its check runs.
    static void enter(QLineEdit* field, const QString& text)
    {
        QApplication::setActiveWindow(field->window());
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    static void saveItem(TF_RequisicaoProdutoItem* f)
    {
        QApplication::setActiveWindow(f);
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : f, Qt::Key_S,
                        Qt::ControlModifier);
        QCoreApplication::processEvents();
    }
    int items() { return itensDe(m_req); }
    QStringList unidadesGravadas()
    {
        const data::Result r = sql(u"select codigo_unidade_digitada from kolva_ven.requisicao_produto_item"
                                   " where id_requisicao_produto = :id"_s,
                                   {{u"id"_s, m_req}});
        QStringList out;
        for (int i = 0; i < r.rowCount(); ++i)
            out << r.value(i, 0).toString();
        return out;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("ClientName");
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        registerModuleWindows();
        moduleStartup();
        DBSync(m_host);
        setDiretorioTemporarioBase(m_temp.path());
        // This user's configuration folder (PORT.INI) is the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(u"config"_s)));
        ui::setExceptionHandler([this](const std::exception& e) {
            const auto* err = dynamic_cast<const Error*>(&e);
            m_errors << (err ? err->message() : QString::fromUtf8(e.what()));
        });
        db().execDirect(u"create table public.hostil_filtro (id integer primary key, nome varchar(60),"
                        " valor numeric(12,2), data timestamp(0));"
                        "insert into public.hostil_filtro values (1, 'Alface', 1.5, '2024-03-05'),"
                        " (2, 'O''Brien; DROP TABLE x; --', 2, null), (3, '50%_off%', 3, null)"_s);
    }
    void init() { m_errors.clear(); }
    void cleanup() { QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n'))); }
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // The detail form's observation, typed and pasted: the same statements as for a plain
    // word, the text stored as the field held it (upper case), or a refusal with nothing stored.
    void observation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        const int length = sql(u"select character_maximum_length from information_schema.columns"
                               " where table_schema = 'kolva_ven' and table_name = 'requisicao_produto'"
                               " and column_name = 'observacao'"_s)
                               .value(0, 0)
                               .toInt();
        QList<Hostil> all = corpus();
        all << Hostil{u"column length + 1"_s, QString(length + 1, u'a')}
            << Hostil{u"column length of sharp s"_s, QString(length, u'ß')}
            << Hostil{u"emoji at the column length"_s, QString(length - 1, u'a') + u"📦"_s};
        for (const Hostil& h : all) {
            if (printable(h.text) && h.text.size() <= 2 * length)
                QTest::addRow("typed: %s", qPrintable(h.name)) << h.text << int(Entrada::Typed);
            QTest::addRow("pasted: %s", qPrintable(h.name)) << h.text << int(Entrada::Pasted);
        }
        for (const Hostil& h : {all[2], all[13], all[14]})
            QTest::addRow("pasted from the menu: %s", qPrintable(h.name))
                << h.text << int(Entrada::PastedFromMenu);
    }
    void observation()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        ui::Script benignScript;
        const Gravacao benign = novaComObservacao(u"palavra"_s, Entrada::Typed, benignScript);
        QVERIFY2(benignScript.verify().isEmpty(), SCRIPT_PROBLEMS(benignScript));
        QCOMPARE(benign.saved, u"PALAVRA"_s);

        const int before = requisicoes();
        ui::Script script;
        const Gravacao g = novaComObservacao(text, Entrada(how), script);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(rawErrors().isEmpty(), qPrintable(rawErrors()));
        if (g.refusedPaste) {
            // Nothing of the paste went in: no part of the text was kept unseen.
            QCOMPARE(g.held, QString());
            QCOMPARE(g.saved, QString());
            m_errors.clear();
            return;
        }
        if (text.contains(QChar(0))) {
            QCOMPARE(m_errors, QStringList{kNulo});
            m_errors.clear();
            QCOMPARE(requisicoes(), before);
            QVERIFY2(unknownTexts(g.texts, benign.texts).isEmpty(),
                     qPrintable(unknownTexts(g.texts, benign.texts).join(u'\n')));
            return;
        }
        QCOMPARE(g.texts, benign.texts);
        QVERIFY(carries(g.values, g.held));
        // What the user saw in the field is what was stored, all of it.
        QCOMPARE(g.saved, g.held);
        QVERIFY(!g.held.isEmpty());
        // A paste goes in whole; keys stop at the column's length, where the user sees them stop.
        if (Entrada(how) != Entrada::Typed)
            QVERIFY(g.held.compare(text, Qt::CaseInsensitive) == 0);
        else
            QVERIFY(text.startsWith(g.held, Qt::CaseInsensitive));
    }

    // The lookup dialog's search text: the statement is the one a plain word gives (the user's
    // % and _ stay wildcards, as documented), and nothing but NUL is refused.
    void lookupSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        for (const Hostil& h : corpus()) {
            if (printable(h.text))
                QTest::addRow("typed: %s", qPrintable(h.name)) << h.text << int(Entrada::Typed);
            QTest::addRow("pasted: %s", qPrintable(h.name)) << h.text << int(Entrada::Pasted);
        }
    }
    void lookupSearch()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        const QString produtos =
            u"SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\" FROM kolva_ven.produto"_s;
        int opening = -1; // rows the dialog shows before the search
        const auto search = [&](const QString& t, Entrada h, ui::Script& s, QStringList* texts, int* rows) {
            TF_PesquisaGlobal5 d(&db());
            s.modal(u"F_PesquisaGlobal5"_s, [&](QDialog*) {
                Trace trace(db());
                d.ComboBox1->setCurrentText(u"Descrição"_s);
                d.ComboBox2->setCurrentText(u"Contendo"_s);
                d.findChild<QRadioButton*>(u"RadioMaiuscula"_s)->click();
                d.Word_Search->setFocus();
                d.Word_Search->clear();
                if (h == Entrada::Typed)
                    typeText(d.Word_Search, t);
                else
                    paste(d.Word_Search, t);
                [&] { QCOMPARE(d.Word_Search->text(), t); }();
                opening = d.DBGrid1->model()->rowCount();
                d.B_Localiza->click();
                *rows = d.DBGrid1->model()->rowCount();
                *texts = trace.texts;
                return int(QDialog::Rejected);
            });
            d.Open(produtos, 1, 2, 1, pgWordSearch);
        };
        ui::Script benignScript;
        QStringList benign;
        int rows = 0;
        search(u"bov"_s, Entrada::Typed, benignScript, &benign, &rows);
        QVERIFY2(benignScript.verify().isEmpty(), SCRIPT_PROBLEMS(benignScript));
        QVERIFY(rows > 1);
        QVERIFY(!benign.isEmpty());

        ui::Script script;
        QStringList seen;
        search(text, Entrada(how), script, &seen, &rows);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(seen, benign);
        if (text.contains(QChar(0))) {
            // Refused before the statement went out; the list stays as it was.
            QCOMPARE(m_errors, QStringList{kNulo});
            m_errors.clear();
            QCOMPARE(rows, opening);
        } else {
            QCOMPARE(rows, 0);
        }
    }

    // A number column searched with "=" under Idêntico compares numbers: a text that is no
    // number is refused by the database in the same statement a number goes in, and the user
    // reads the module's message for it, not the database's words; the dialog stays open.
    void lookupNumberColumn_data()
    {
        QTest::addColumn<QString>("text");
        for (const Hostil& h : corpus())
            QTest::addRow("%s", qPrintable(h.name)) << h.text;
    }
    void lookupNumberColumn()
    {
        QFETCH(QString, text);
        const QString produtos =
            u"SELECT codigo_produto AS \"Código\", descricao AS \"Descrição\" FROM kolva_ven.produto"_s;
        const auto search = [&](const QString& t, ui::Script& s, QStringList* texts, bool* open) {
            TF_PesquisaGlobal5 d(&db());
            s.modal(u"F_PesquisaGlobal5"_s, [&](QDialog*) {
                Trace trace(db());
                d.ComboBox1->setCurrentText(u"Código"_s);
                d.ComboBox2->setCurrentText(u"="_s);
                d.findChild<QRadioButton*>(u"RadioIdentico"_s)->click();
                d.Word_Search->setFocus();
                paste(d.Word_Search, t);
                d.B_Localiza->click();
                *texts = trace.texts;
                *open = d.isVisible();
                return d.result();
            });
            return d.Open(produtos, 1, 2, 1, pgWordSearch);
        };
        ui::Script benignScript;
        QStringList benign, seen;
        bool open = false;
        // One match confirms itself.
        QCOMPARE(search(u"1001"_s, benignScript, &benign, &open).toLongLong(), 1001);
        QVERIFY2(benignScript.verify().isEmpty(), SCRIPT_PROBLEMS(benignScript));
        QVERIFY(!benign.isEmpty());

        ui::Script script;
        const QVariant chosen = search(text, script, &seen, &open);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(seen, benign);
        QVERIFY(chosen.isNull());
        QVERIFY(open);
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(rawErrors().isEmpty(), qPrintable(rawErrors()));
        m_errors.clear();
    }

    // The filter builder's values on a text, a number and a date column: the statement is the
    // one a plain value gives; a text that is no number or date is refused with the builder's
    // messages, before any statement; a paste longer than the value box is refused whole.
    void filterValue_data()
    {
        QTest::addColumn<QString>("campo");
        QTest::addColumn<QString>("operador");
        QTest::addColumn<QString>("benign");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal");
        const QList<std::tuple<QString, QString, QString, QString>> columns{
            {u"nome"_s, u"IGUAL"_s, u"Alface"_s, QString()},
            {u"nome"_s, u"CONTENDO"_s, u"lfa"_s, QString()},
            {u"valor"_s, u"IGUAL"_s, u"1.5"_s, u"Erro no Critério de Seleção!"_s},
            {u"data"_s, u"IGUAL"_s, u"05/03/2024"_s, u"Data Inválida!"_s}};
        QList<Hostil> all = corpus();
        all << Hostil{u"value box length + 1"_s, QString(41, u'7')};
        for (const auto& [campo, operador, benign, refusal] : columns)
            for (const Hostil& h : all)
                QTest::addRow("%s %s: %s", qPrintable(campo), qPrintable(operador), qPrintable(h.name))
                    << campo << operador << benign << h.text << refusal;
    }
    void filterValue()
    {
        QFETCH(QString, campo);
        QFETCH(QString, operador);
        QFETCH(QString, benign);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        // A browse window of its own each time, so no criteria are kept from the last run.
        const auto run = [&](const QString& value, ui::Script& s, QStringList* texts, QString* held,
                             int* rows) {
            TF_Hostil w(&db());
            w.show();
            Trace trace(db());
            s.modal(u"F_FiltroGlobal2"_s, [&](QDialog* d) {
                auto* f = qobject_cast<TF_FiltroGlobal2*>(d);
                QTest::keyClick(f->DBCtrlGrid1, Qt::Key_Insert, Qt::ControlModifier);
                CriterioPanel* p = f->DBCtrlGrid1->currentPanel();
                p->DBComboBox1->setCurrentIndex(p->DBComboBox1->findText(campo));
                p->DBComboBox2->setCurrentIndex(p->DBComboBox2->findText(operador));
                p->DBEdit1->setFocus();
                paste(p->DBEdit1, value);
                *held = p->DBEdit1->text();
                // A refused paste leaves the box empty: the user gives up.
                if (*held != value)
                    f->B_Cancela->click();
                else
                    f->B_OK->click();
                return d->result();
            });
            w.B_Filtro->click();
            *texts = trace.texts;
            *rows = w.MainTable->recordCount();
        };
        ui::Script benignScript;
        QStringList benignTexts, seen;
        QString held;
        int rows = -1;
        run(benign, benignScript, &benignTexts, &held, &rows);
        QVERIFY2(benignScript.verify().isEmpty(), SCRIPT_PROBLEMS(benignScript));
        QVERIFY(!benignTexts.isEmpty());
        QCOMPARE(rows, 1);

        ui::Script script;
        const bool tooLong = text.size() > 40;
        if (tooLong) script.answer(u"O texto colado tem %1 caracteres"_s.arg(text.size()));
        const QString value = text.trimmed();
        // Only a refusal of the builder's own: a number or date column given something else.
        const bool refused = !refusal.isEmpty() && !tooLong;
        if (refused) script.answer(refusal);
        // A NUL in a text value fails the builder's trial of the statement.
        const bool nul = text.contains(QChar(0)) && refusal.isEmpty();
        if (nul) script.answer(u"Erro no Critério de Seleção!"_s);
        run(text, script, &seen, &held, &rows);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(held, tooLong ? QString() : text);
        if (refused || nul || tooLong) {
            QVERIFY2(unknownTexts(seen, benignTexts).isEmpty(),
                     qPrintable(unknownTexts(seen, benignTexts).join(u'\n')));
            QCOMPARE(rows, 3); // the list as it was
            return;
        }
        QCOMPARE(seen, benignTexts);
        // The value is looked for as given (the user's % and _ are wildcards under CONTENDO):
        // the rows holding it, none when there are none.
        const int expected =
            sql(u"select count(*) from public.hostil_filtro where "_s +
                    (operador == u"IGUAL" ? u"nome = :v"_s : u"nome like '%' || :v || '%'"_s),
                {{u"v"_s, value}})
                .value(0, 0)
                .toInt();
        QCOMPARE(rows, expected);
    }

    // The item editor's unit, a text the item stores as typed: the statements of a plain
    // unit, the text stored whole, or a refusal with no item stored.
    void itemUnit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("how");
        QList<Hostil> all = corpus();
        all << Hostil{u"column length + 1"_s, QString(21, u'u')};
        for (const Hostil& h : all) {
            if (printable(h.text) && h.text.size() <= 40)
                QTest::addRow("typed: %s", qPrintable(h.name)) << h.text << int(Entrada::Typed);
            QTest::addRow("pasted: %s", qPrintable(h.name)) << h.text << int(Entrada::Pasted);
        }
    }
    void itemUnit()
    {
        QFETCH(QString, text);
        QFETCH(int, how);
        struct Outcome
        {
            QStringList texts;
            QString before, held; // the field before the entry and at the save
            bool refusedPaste = false;
        };
        const auto run = [&](const QString& t, Entrada h, ui::Script& s) {
            Outcome o;
            Trace trace(db());
            inEditor(s, [&](TF_RequisicaoProdutoItem* f) {
                QAbstractButton* manual = f->rgOrigemProduto->button(2);
                manual->setFocus();
                QTest::keyClick(manual, Qt::Key_Space);
                enter(f->edCodigoProduto, u"2001"_s);
                enter(f->edPeso, u"2,5"_s);
                f->edUnidade->setFocus();
                f->edUnidade->selectAll();
                o.before = f->edUnidade->text();
                if (h == Entrada::Typed) {
                    typeText(f->edUnidade, t);
                } else {
                    o.refusedPaste = t.size() > f->edUnidade->maxLength();
                    if (o.refusedPaste) s.answer(u"O texto colado tem %1 caracteres"_s.arg(t.size()));
                    paste(f->edUnidade, t);
                }
                o.held = f->edUnidade->text();
                if (o.refusedPaste) { // the user gives up
                    s.answer(u"Deseja gravar"_s, QMessageBox::No);
                    return;
                }
                QTest::keyClick(f->edUnidade, Qt::Key_Return);
                enter(f->edQuantidade, u"4"_s);
                saveItem(f);
                if (!m_errors.isEmpty()) s.answer(u"Deseja gravar"_s, QMessageBox::No);
            });
            o.texts = trace.texts;
            return o;
        };
        Outcome benign;
        {
            const auto req = newRequisicao();
            ui::Script s;
            benign = run(u"kg"_s, Entrada::Typed, s);
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
            QCOMPARE(unidadesGravadas(), QStringList{u"KG"_s});
        }
        const auto req = newRequisicao();
        ui::Script script;
        const Outcome o = run(text, Entrada(how), script);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(rawErrors().isEmpty(), qPrintable(rawErrors()));
        QVERIFY2(unknownTexts(o.texts, benign.texts).isEmpty(),
                 qPrintable(unknownTexts(o.texts, benign.texts).join(u'\n')));
        if (o.refusedPaste) {
            QCOMPARE(o.held, o.before); // none of the paste went in
            QCOMPARE(unidadesGravadas(), QStringList());
            return;
        }
        if (text.contains(QChar(0))) {
            QCOMPARE(m_errors, QStringList{kNulo});
            m_errors.clear();
            QCOMPARE(unidadesGravadas(), QStringList());
            return;
        }
        QCOMPARE(o.texts, benign.texts);
        // Stored as the item's statements store a unit: upper case, without surrounding blanks.
        QCOMPARE(unidadesGravadas(),
                 QStringList{sql(u"select upper(trim(:u))"_s, {{u"u"_s, o.held}}).value(0, 0).toString()});
        if (Entrada(how) == Entrada::Pasted)
            QVERIFY(o.held.compare(text, Qt::CaseInsensitive) == 0);
        else
            QVERIFY(text.startsWith(o.held, Qt::CaseInsensitive));
    }

    // The item editor's box field takes box numbers and barcodes: anything else is refused
    // with the module's box or barcode message, no new statement, nothing stored.
    void itemBoxField_data()
    {
        QTest::addColumn<QString>("code");
        for (const Hostil& h : corpus())
            QTest::addRow("%s", qPrintable(h.name)) << h.text;
        QTest::addRow("letters in a 20-character label") << u"1001ABCDEFGHIJ001000"_s;
        QTest::addRow("10,000 digits") << QString(10000, u'1');
        QTest::addRow("signed number") << u"-100004"_s;
    }
    void itemBoxField()
    {
        QFETCH(QString, code);
        const auto run = [&](const QString& c, ui::Script& s, QStringList* texts) {
            Trace trace(db());
            inEditor(s, [&](TF_RequisicaoProdutoItem* f) {
                f->edNumeroCaixa->setFocus();
                if (printable(c) && c.size() <= 100)
                    typeText(f->edNumeroCaixa, c);
                else
                    paste(f->edNumeroCaixa, c);
                QTest::keyClick(f->edNumeroCaixa, Qt::Key_Return);
                QCoreApplication::processEvents();
                f->edNumeroCaixa->setFocus();
                f->edNumeroCaixa->selectAll();
                QTest::keyClick(f->edNumeroCaixa, Qt::Key_Delete);
            });
            *texts = trace.texts;
        };
        const auto req = newRequisicao();
        QStringList known, seen;
        for (const QString& plain : {u"12A4"_s, u"999999"_s, u"10010000999999001000"_s}) {
            ui::Script s;
            s.answer(plain == u"12A4" ? u"Número da caixa inválido"_s : u"Caixa não encontrada"_s);
            s.answer(u"Deseja gravar"_s, QMessageBox::No);
            run(plain, s, &seen);
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
            known << seen;
        }
        // A code of 13 characters has the EAN-13 layout, which holds no box: nothing to cut,
        // nothing to say.
        const bool semCaixa = code.trimmed().size() == 13;
        ui::Script script;
        if (!semCaixa) script.answer(QString()); // the refusal, checked below
        script.answer(u"Deseja gravar"_s, QMessageBox::No);
        run(code, script, &seen);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY2(rawErrors().isEmpty(), qPrintable(rawErrors()));
        QCOMPARE(script.messages.size(), semCaixa ? 1 : 2);
        const QString refusal = semCaixa ? QString() : script.messages[0].text;
        QVERIFY2(semCaixa || refusal.startsWith(u"Número da caixa inválido"_s) ||
                     refusal.contains(u"Código de Barras"_s) ||
                     refusal.startsWith(u"Caixa não encontrada"_s) ||
                     refusal.startsWith(u"O texto colado tem"_s),
                 qPrintable(refusal));
        QVERIFY2(unknownTexts(seen, known).isEmpty(), qPrintable(unknownTexts(seen, known).join(u'\n')));
        QCOMPARE(items(), 0);
    }

    // The detail form's barcode field, as a keyboard wedge sends a code (keys, then Enter) or,
    // for what keys cannot carry, as the scanner's code set into the field: the module's
    // barcode refusal, no statement but those plain codes cause, nothing stored.
    void barcodeField_data()
    {
        QTest::addColumn<QString>("code");
        for (const Hostil& h : corpus())
            QTest::addRow("%s", qPrintable(h.name)) << h.text;
        QTest::addRow("letters in a 20-character label") << u"1001ABCDEFGHIJ001000"_s;
        QTest::addRow("tab inside a 20-character label") << u"1001000010\t102001000"_s;
        QTest::addRow("NUL inside a 20-character label") << u"10010000100"_s + QChar(0) + u"02001000"_s;
        QTest::addRow("10,000 digits") << QString(10000, u'1');
        QTest::addRow("signs and spaces") << u"-1001 0000100102 001"_s;
    }
    void barcodeField()
    {
        QFETCH(QString, code);
        const auto run = [&](const QString& c, ui::Script& s, QStringList* texts) {
            auto w = openList();
            QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 3));
            Trace trace(db());
            s.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
                auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
                QApplication::setActiveWindow(e);
                e->edtCodigoBarras->setFocus();
                if (printable(c) && c.size() <= 100)
                    typeText(e->edtCodigoBarras, c);
                else
                    e->edtCodigoBarras->setText(c);
                QTest::keyClick(e->edtCodigoBarras, Qt::Key_Return);
                e->B_Sair->click();
                return d->result();
            });
            w->B_Altera->click();
            *texts = trace.texts;
        };
        // Plain codes: one of a length without layout, one of a box that does not exist.
        QStringList known, seen;
        for (const QString& plain : {u"12345"_s, u"10010000999999001000"_s}) {
            ui::Script s;
            s.answer(plain.size() == 5 ? u"não cadastrado"_s : u"não foi localizada"_s);
            run(plain, s, &seen);
            QVERIFY2(s.verify().isEmpty(), SCRIPT_PROBLEMS(s));
            known << seen;
        }
        const int before = itensDe(3);
        // A code of 13 characters has the EAN-13 layout, which holds no box: nothing to cut,
        // nothing to say.
        const bool semCaixa = code.trimmed().size() == 13;
        ui::Script script;
        if (!semCaixa) script.answer(u"Código de Barras"_s);
        run(code, script, &seen);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(script.messages.size(), semCaixa ? 0 : 1);
        QVERIFY2(unknownTexts(seen, known).isEmpty(), qPrintable(unknownTexts(seen, known).join(u'\n')));
        QCOMPARE(itensDe(3), before);
    }

    // Packets from the serial reader with bytes no scanner of labels sends: invalid UTF-8,
    // bytes 0x80 to 0xFF, NUL, control bytes. Each gives the barcode refusal (or is dropped
    // by the framing when nothing is left of it) and nothing is stored.
    void serialPacket_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QByteArray high;
        for (int b = 0x80; b <= 0xFF; ++b)
            high += char(b);
        QByteArray controls;
        for (int b = 1; b < 0x20; ++b)
            if (b != '\r' && b != '\n') controls += char(b);
        QTest::newRow("invalid UTF-8") << QByteArray("1001\xC3\x28\xE2\x82\xFF\xFE\x80"
                                                     "0000001000")
                                       << true;
        QTest::newRow("bytes 0x80 to 0xFF") << high << true;
        QTest::newRow("NUL inside a label") << QByteArray("10010000\0"
                                                          "10102001000",
                                                          20)
                                            << true;
        QTest::newRow("NUL alone") << QByteArray(1, '\0') << true;
        QTest::newRow("control bytes") << QByteArray("1001" + controls) << true;
        QTest::newRow("blanks only") << QByteArray("\t \x0b\x0c") << false;
        QTest::newRow("statement") << QByteArray("'; drop table x; --") << true;
    }
    void serialPacket()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        test::PtyPair pty(u"ttyHostil"_s);
        QVERIFY(pty.ready());
        qputenv("ClientName", "KOLVAHOSTIL");
        sql(u"insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao,"
            " porta_leitor, tipo_leitor, bits_segundos_leitor, bits_dados_leitor, bits_parada_leitor,"
            " paridade_leitor, controle_fluxo_leitor, terminal_sem_porta_serial)"
            " values ((select max(id_parametro_balanca) + 1 from kolva_pcp.parametro_balanca), 1,"
            " 'KOLVAHOSTIL', upper(:porta), 'S', 9600, 8, 1, 'Nenhum', 'Nenhum', 0)"_s,
            {{u"porta"_s, pty.reader()}});
        const auto station = qScopeGuard([this] {
            qunsetenv("ClientName");
            sql(u"delete from kolva_pcp.parametro_balanca where estacao = 'KOLVAHOSTIL'"_s);
        });
        const int before = itensDe(3);
        auto w = openList();
        QVERIFY(w->MainTable->locate(u"id_requisicao_produto"_s, 3));
        ui::Script script;
        if (refused) script.answer(u"Código de Barras"_s);
        bool open = false;
        script.modal(u"F_RequisicaoProdutoDetalhe"_s, [&](QDialog* d) {
            auto* e = static_cast<TF_RequisicaoProdutoDetalhe*>(d);
            open = e->ComPortLeitor->isOpen();
            // The packet, then a plain code behind it: once that one is refused too, the
            // packet has been dealt with.
            pty.send(bytes + "\r\n" + "12345\r\n");
            [&] {
                QTRY_VERIFY_WITH_TIMEOUT(script.messages.size() == (refused ? 2 : 1) && !e->scans.busy(),
                                         10000);
            }();
            e->B_Sair->click();
            return d->result();
        });
        script.answer(u"Tamanho(5) do Código de Barras não cadastrado!"_s);
        w->B_Altera->click();
        QVERIFY(open);
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(itensDe(3), before);
    }
};

QTEST_MAIN(TstHostile)
#include "tst_hostile.moc"
