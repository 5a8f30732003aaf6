#include "estacao.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <libpq-fe.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace kolva::stress {

QString etiqueta(qlonglong caixa)
{
    return u"1001"_s + u"%1"_s.arg(caixa, 10, 10, QChar(u'0')) + u"001000"_s;
}

namespace {

QString opcao(const QStringList& args, const QString& nome)
{
    const qsizetype i = args.indexOf(nome);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

// One statement on a libpq session; the first value of the first row, or an error.
QString valor(PGconn* c, const QString& sql, const QStringList& params, QString* erro)
{
    QList<QByteArray> bytes;
    QList<const char*> values;
    for (const QString& p : params)
        bytes << p.toUtf8();
    for (const QByteArray& b : bytes)
        values << b.constData();
    PGresult* r = PQexecParams(c, sql.toUtf8().constData(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    const auto st = PQresultStatus(r);
    QString out;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        if (erro) *erro = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    } else if (st == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0)) {
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    }
    PQclear(r);
    return out;
}

// The barcode field's flash: a box stored, a scan refused.
const QColor kVerde(0xB9, 0xF6, 0xCA);
const QColor kVermelho(0xFF, 0xC2, 0xC2);

// Answers every message and error window the module shows, as the worker does: reads it
// and presses OK (No where the window asks). The detail form and the list are the
// windows being driven; any other window is unexpected and is closed.
class Vigia : public QObject
{
public:
    QStringList mensagens;   // since the last clear
    QStringList inesperadas; // windows nobody expected

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() != QEvent::Show) return false;
        auto* d = qobject_cast<QDialog*>(o);
        if (!d || !d->isWindow()) return false;
        const QString nome = d->objectName();
        if (nome == u"F_RequisicaoProduto"_s || nome == u"F_RequisicaoProdutoDetalhe"_s) return false;
        // Answered from inside its own event loop, once it is up.
        QPointer<QDialog> p = d;
        QTimer::singleShot(0, d, [this, p] {
            if (p && p->isVisible()) responde(p);
        });
        return false;
    }

private:
    void responde(QDialog* d)
    {
        if (auto* box = qobject_cast<QMessageBox*>(d)) {
            mensagens << box->text();
            QAbstractButton* b = nullptr;
            for (auto sb : {QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
                if (!b) b = box->button(sb);
            if (!b && !box->buttons().isEmpty()) b = box->buttons().first();
            if (b)
                b->click();
            else
                box->reject();
            return;
        }
        if (d->objectName() == u"F_Erro"_s) {
            auto* memo = d->findChild<QPlainTextEdit*>(u"Memo1"_s);
            mensagens << (memo ? memo->toPlainText() : u"(janela de erro sem texto)"_s);
            d->accept();
            return;
        }
        inesperadas << d->objectName();
        d->reject();
    }
};

// The module loaded the way the host loads it, on a session of this process's own.
class Modulo
{
public:
    ~Modulo()
    {
        if (m_libExit) {
            m_libExit();
            m_lib.unload();
        }
        if (m_conn) PQfinish(m_conn);
    }

    // Opens the session, hands the parameters over, loads the module and opens the list
    // (modeless, as a host that does not wait for it).
    bool abre(const QString& conninfo, QString* erro)
    {
        m_conn = PQconnectdb(conninfo.toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK) {
            *erro = u"sem conexão: "_s + QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
            return false;
        }
        PQsetClientEncoding(m_conn, "UTF8");
        for (const QString& sql :
             {u"SET DateStyle = 'ISO, DMY'"_s, u"select kolva.pkg_kolva_set_empresa(1)"_s,
              u"insert into kolva.kolva_session (name, c_value, n_value) values"
              " ('*BDE*USER NAME', session_user, 1), ('*BDE*LANGUAGE', '1', 2),"
              " ('*BDE*DEFAULT COMPANY', '1', 3)"_s}) {
            valor(m_conn, sql, {}, erro);
            if (!erro->isEmpty()) return false;
        }
        m_lib.setFileName(qEnvironmentVariable("KOLVA_MODULE_PATH"));
        if (!m_lib.load()) {
            *erro = u"módulo não carregou: "_s + m_lib.errorString();
            return false;
        }
        using DBSyncFn = void (*)(void*, void*, void*);
        using ExFn = void (*)(void*, int);
        auto dbSync = reinterpret_cast<DBSyncFn>(m_lib.resolve("DBSync"));
        auto exF = reinterpret_cast<ExFn>(m_lib.resolve("Ex_F_RequisicaoProduto"));
        m_libExit = reinterpret_cast<void (*)()>(m_lib.resolve("LibExit"));
        if (!dbSync || !exF || !m_libExit) {
            *erro = u"o módulo não exporta as três entradas"_s;
            m_libExit = nullptr;
            return false;
        }
        dbSync(nullptr, m_conn, nullptr);
        exF(nullptr, 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"F_RequisicaoProduto"_s && w->isVisible())
                m_lista = qobject_cast<QDialog*>(w);
        if (!m_lista) *erro = u"a lista de requisições não abriu"_s;
        return m_lista;
    }

    PGconn* conn() const { return m_conn; }
    QDialog* lista() const { return m_lista; }

    // Puts the list on requisition `id`, through its grid as a click would.
    bool seleciona(qlonglong id) const
    {
        auto* grade = m_lista->findChild<QAbstractItemView*>(u"cxGrid1"_s);
        if (!grade || !grade->model()) return false;
        QAbstractItemModel* m = grade->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex ix = m->index(r, 0);
            if (ix.data(Qt::EditRole).toLongLong() == id) {
                grade->setCurrentIndex(ix);
                return grade->currentIndex().row() == r;
            }
        }
        return false;
    }

private:
    PGconn* m_conn = nullptr;
    QLibrary m_lib;
    void (*m_libExit)() = nullptr;
    QDialog* m_lista = nullptr;
};

// This process's resident memory in kB (VmRSS), or -1 where the system does not say.
qint64 memoriaResidente()
{
    QFile f(u"/proc/self/status"_s);
    // readAll: a /proc file reports no size, so atEnd() cannot be trusted.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& linha : f.readAll().split('\n'))
        if (linha.startsWith("VmRSS:")) return linha.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// What a station saw of its scans, kept small while it runs so that its own record does
// not hide what the module's memory does over a long run; written out at the end.
class Leituras
{
public:
    enum Resultado : quint8 { SemResposta, Aceita, Recusada };

    void registra(qlonglong caixa, Resultado r, const QStringList& mensagens)
    {
        auto it = m_indice.constFind(mensagens);
        if (it == m_indice.cend()) {
            it = m_indice.insert(mensagens, int(m_mensagens.size()));
            m_mensagens << mensagens;
        }
        m_leituras.push_back({caixa, r, *it});
    }
    int quantas() const { return int(m_leituras.size()); }

    QJsonArray json() const
    {
        static const QString nomes[] = {u"sem resposta"_s, u"aceita"_s, u"recusada"_s};
        QJsonArray out;
        for (const Leitura& l : m_leituras)
            out << QJsonObject{{u"caixa"_s, l.caixa},
                               {u"resultado"_s, nomes[l.resultado]},
                               {u"mensagens"_s, QJsonArray::fromStringList(m_mensagens[l.mensagens])}};
        return out;
    }

private:
    struct Leitura
    {
        qlonglong caixa;
        Resultado resultado;
        int mensagens; // in m_mensagens: the same refusal is kept once
    };
    std::vector<Leitura> m_leituras;
    QList<QStringList> m_mensagens;
    QHash<QStringList, int> m_indice;
};

bool grava(const QString& arquivo, const QJsonObject& o)
{
    QFile f(arquivo);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) > 0;
}

} // namespace

int runStation(const QStringList& args)
{
    QElapsedTimer relogio;
    relogio.start();
    const QString nome = opcao(args, u"--estacao"_s);
    const qlonglong requisicao = opcao(args, u"--requisicao"_s).toLongLong();
    const QStringList caixas = opcao(args, u"--caixas"_s).split(u',');
    const qint64 limite = opcao(args, u"--segundos"_s).toLongLong() * 1000;
    if (nome.isEmpty() || requisicao <= 0 || caixas.size() != 4 || limite <= 0) return 64;
    // The pool is a ring: this station scans `janela` boxes from `deslocamento` on.
    const qlonglong primeira = caixas[0].toLongLong();
    const int total = caixas[1].toInt(), deslocamento = caixas[2].toInt(), janela = caixas[3].toInt();
    qputenv("ClientName", nome.toUtf8());

    QJsonObject saida{{u"estacao"_s, nome}, {u"requisicao"_s, requisicao}};
    Leituras leituras;
    QJsonArray erros;
    // Resident memory once the form is up, at half time and after the last scan. The first
    // seconds warm up what every scan uses (the form painted, message boxes, caches): the
    // second half shows what stays behind per scan.
    qint64 memoriaInicio = -1, memoriaMeio = -1, memoriaFim = -1;
    int leiturasMeio = 0;
    Vigia vigia;
    qApp->installEventFilter(&vigia);
    {
        Modulo modulo;
        QString erro;
        if (!modulo.abre(opcao(args, u"--db"_s), &erro)) {
            erros << erro;
        } else if (!modulo.seleciona(requisicao)) {
            erros << u"requisição %1 não listada"_s.arg(requisicao);
        } else {
            QDialog* lista = modulo.lista();
            QPointer<QDialog> detalhe;
            QRandomGenerator sorteio(quint32(qHash(nome)));
            bool parou = false;
            // One scan per turn of the detail form's own event loop, until the time is up.
            std::function<void()> passo = [&] {
                // The detail form is the modal window the list opened.
                if (!detalhe) {
                    QWidget* m = QApplication::activeModalWidget();
                    if (m && m->objectName() == u"F_RequisicaoProdutoDetalhe"_s)
                        detalhe = qobject_cast<QDialog*>(m);
                }
                if (!detalhe || !detalhe->isVisible()) {
                    QTimer::singleShot(5, lista, passo);
                    return;
                }
                if (memoriaInicio < 0) memoriaInicio = memoriaResidente();
                if (memoriaMeio < 0 && relogio.elapsed() >= limite / 2) {
                    memoriaMeio = memoriaResidente();
                    leiturasMeio = leituras.quantas();
                }
                if (relogio.elapsed() >= limite || parou) {
                    memoriaFim = memoriaResidente();
                    if (auto* sair = detalhe->findChild<QToolButton*>(u"B_Sair"_s)) sair->click();
                    return;
                }
                auto* campo = detalhe->findChild<QLineEdit*>(u"edtCodigoBarras"_s);
                if (!campo) {
                    erros << u"campo de código de barras não encontrado"_s;
                    detalhe->reject();
                    return;
                }
                const qlonglong caixa = primeira + (deslocamento + int(sorteio.bounded(janela))) % total;
                // Whatever the outcome, the form shows the items as stored once a scan is done:
                // every row read again, or the stored box's row read back.
                int releituras = 0;
                auto* itens = detalhe->findChild<QAbstractItemView*>(u"cxGrid1"_s);
                std::vector<QMetaObject::Connection> releu;
                if (itens && itens->model()) {
                    releu.push_back(QObject::connect(itens->model(), &QAbstractItemModel::modelReset,
                                                     [&] { ++releituras; }));
                    releu.push_back(QObject::connect(itens->model(), &QAbstractItemModel::dataChanged,
                                                     [&] { ++releituras; }));
                }
                vigia.mensagens.clear();
                campo->setFocus();
                QTest::keyClicks(campo, etiqueta(caixa));
                QTest::keyClick(campo, Qt::Key_Return);
                // What the field shows once the scan is done: green stored, red refused. A
                // scan the form held for a turn (a window closing over it) is handled on a
                // later turn of the loop: wait for it a while before calling it dropped.
                const auto resultadoNaTela = [&] {
                    const QColor cor = campo->palette().color(QPalette::Base);
                    return releituras == 0    ? Leituras::SemResposta
                           : cor == kVerde    ? Leituras::Aceita
                           : cor == kVermelho ? Leituras::Recusada
                                              : Leituras::SemResposta;
                };
                (void)QTest::qWaitFor([&] { return resultadoNaTela() != Leituras::SemResposta; }, 5000);
                for (const QMetaObject::Connection& c : releu)
                    QObject::disconnect(c);
                const Leituras::Resultado resultado = resultadoNaTela();
                leituras.registra(caixa, resultado, vigia.mensagens);
                // A scan the form dropped without a word: the run has shown the fault, and
                // scanning on would only repeat it as fast as keys can be typed.
                parou = resultado == Leituras::SemResposta;
                QTimer::singleShot(0, detalhe, passo);
            };
            QTimer::singleShot(0, lista, [&] {
                QTimer::singleShot(0, lista, passo);
                // Opens the detail form and returns when it closes.
                if (auto* altera = lista->findChild<QToolButton*>(u"B_Altera"_s))
                    altera->click();
                else
                    erros << u"botão B_Altera não encontrado"_s;
                lista->close();
                QApplication::quit();
            });
            QApplication::exec();
        }
    }
    qApp->removeEventFilter(&vigia);
    saida[u"leituras"_s] = leituras.json();
    saida[u"memoria_inicio_kb"_s] = memoriaInicio;
    saida[u"memoria_meio_kb"_s] = memoriaMeio;
    saida[u"leituras_meio"_s] = leiturasMeio;
    saida[u"memoria_fim_kb"_s] = memoriaFim;
    saida[u"janelas"_s] = QJsonArray::fromStringList(vigia.inesperadas);
    saida[u"erros"_s] = erros;
    return grava(opcao(args, u"--saida"_s), saida) ? 0 : 5;
}

int runCloser(const QStringList& args)
{
    QElapsedTimer relogio;
    relogio.start();
    QList<qlonglong> requisicoes;
    for (const QString& s : opcao(args, u"--requisicoes"_s).split(u',', Qt::SkipEmptyParts))
        requisicoes << s.toLongLong();
    const qint64 limite = opcao(args, u"--segundos"_s).toLongLong() * 1000;
    if (requisicoes.isEmpty() || limite <= 0) return 64;
    qputenv("ClientName", "FECHADOR");

    QJsonArray acoes, intervalos, erros;
    Vigia vigia;
    qApp->installEventFilter(&vigia);
    {
        Modulo modulo;
        QString erro;
        // The closer's own bookkeeping (server clock, the row as stored) goes through a
        // second session, so the module's session sees only what the module does.
        PGconn* registro = PQconnectdb(opcao(args, u"--db"_s).toUtf8().constData());
        if (PQstatus(registro) != CONNECTION_OK) {
            erros << u"sem conexão de registro"_s;
        } else if (!modulo.abre(opcao(args, u"--db"_s), &erro)) {
            erros << erro;
        } else {
            QDialog* lista = modulo.lista();
            auto* fechar = lista->findChild<QToolButton*>(u"B_Fechar"_s);
            QRandomGenerator sorteio(7);
            const auto agora = [&] {
                return valor(registro, u"select clock_timestamp()::text"_s, {}, &erro);
            };
            // Closes ("F") or reopens ("A") requisition `id` with the list's own command;
            // returns the server time just before and just after it.
            const auto executa = [&](qlonglong id, const QString& acao, QString* antes, QString* depois) {
                const QString texto = acao == u"F"_s ? u"&Fechar"_s : u"&Reabrir"_s;
                if (!modulo.seleciona(id) || fechar->text() != texto) {
                    erros << u"requisição %1: a lista não oferece %2"_s.arg(id).arg(texto);
                    return false;
                }
                vigia.mensagens.clear();
                *antes = agora();
                fechar->click();
                *depois = agora();
                if (PQtransactionStatus(modulo.conn()) != PQTRANS_IDLE)
                    erros << u"a sessão do módulo ficou em transação depois de %1"_s.arg(texto);
                const QString situacao =
                    valor(registro,
                          u"select situacao || ';' || coalesce(data_fechamento::text, '') || ';' ||"
                          " coalesce(data_reabertura::text, '') from kolva_ven.requisicao_produto"
                          " where id_requisicao_produto = $1"_s,
                          {QString::number(id)}, &erro);
                const QStringList partes = situacao.split(u';');
                acoes << QJsonObject{{u"requisicao"_s, id},
                                     {u"acao"_s, acao},
                                     {u"antes"_s, *antes},
                                     {u"depois"_s, *depois},
                                     {u"situacao"_s, partes.value(0)},
                                     {u"data_fechamento"_s, partes.value(1)},
                                     {u"data_reabertura"_s, partes.value(2)},
                                     {u"mensagens"_s, QJsonArray::fromStringList(vigia.mensagens)}};
                if (partes.value(0) != acao) {
                    erros << u"requisição %1: %2 não teve efeito (%3)"_s.arg(id).arg(
                        texto, vigia.mensagens.join(u" | "_s));
                    return false;
                }
                return true;
            };
            QTimer::singleShot(0, lista, [&] {
                for (int volta = 0; relogio.elapsed() < limite && erros.isEmpty(); ++volta) {
                    const qlonglong id = requisicoes[volta % requisicoes.size()];
                    QString fechouAntes, fechouDepois, reabriuAntes, reabriuDepois;
                    if (!executa(id, u"F"_s, &fechouAntes, &fechouDepois)) break;
                    QTest::qWait(150 + int(sorteio.bounded(300)));
                    // Reopened in every case: nothing stays closed after the run.
                    if (!executa(id, u"A"_s, &reabriuAntes, &reabriuDepois)) break;
                    // Closed for certain from just after the close to just before the reopen.
                    intervalos << QJsonObject{
                        {u"requisicao"_s, id}, {u"de"_s, fechouDepois}, {u"ate"_s, reabriuAntes}};
                    QTest::qWait(50 + int(sorteio.bounded(150)));
                }
                lista->close();
                QApplication::quit();
            });
            QApplication::exec();
        }
        if (!erro.isEmpty()) erros << erro;
        PQfinish(registro);
    }
    qApp->removeEventFilter(&vigia);
    const QJsonObject saida{{u"acoes"_s, acoes},
                            {u"intervalos"_s, intervalos},
                            {u"janelas"_s, QJsonArray::fromStringList(vigia.inesperadas)},
                            {u"erros"_s, erros}};
    return grava(opcao(args, u"--saida"_s), saida) ? 0 : 5;
}

} // namespace kolva::stress
