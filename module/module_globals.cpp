#include "module_globals.h"
#include "U_Datamodule_Library.h"
#include "U_Erro.h"
#include "abort.h"
#include "dataset.h"
#include "rotinasbanco.h"
#include "ui.h"

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QWidget>

namespace kolva {

ModuleGlobals& globals()
{
    static ModuleGlobals g;
    return g;
}

ModuleFactories& factories()
{
    static ModuleFactories f;
    return f;
}

std::function<QDateTime()> localClock = [] { return QDateTime::currentDateTime(); };

void moduleStartup()
{
    ModuleGlobals& g = globals();
    if (g.application) return;
    g.application = new QObject();
    g.application->setObjectName(QStringLiteral("KolvaRequisicaoApplication"));
    ModuleFactories& f = factories();
    // The data module comes first: the lookup dialogs hold its connection.
    g.DataModule_Library = new TDataModule_Library(g.application);
    if (f.pesquisaGlobal) g.F_PesquisaGlobal = f.pesquisaGlobal(g.application);
    if (f.pesquisaGlobal2) g.F_PesquisaGlobal2 = f.pesquisaGlobal2(g.application);
    if (f.pesquisaGlobal5) g.F_PesquisaGlobal5 = f.pesquisaGlobal5(g.application);
    if (f.pesquisaGlobal5Report) g.F_PesquisaGlobal5Report = f.pesquisaGlobal5Report(g.application);
    g.F_Erro = f.erro ? f.erro(g.application) : new TF_Erro(nullptr);
    // The module's own date conversions use dd/mm/yyyy whatever the workstation's settings.
    setShortDateFormat(QStringLiteral("dd/MM/yyyy"));
}

void moduleUnload()
{
    ModuleGlobals& g = globals();
    if (!g.application) return;
    // Widgets cannot be destroyed once the host's QApplication is gone (process exit
    // without an unload); then the operating system reclaims them.
    if (QCoreApplication::instance()) {
        delete g.F_Erro; // not a child of the application object
        delete g.application;
    }
    g = ModuleGlobals();
    ui::setExceptionHandler({});
}

// The module's datasets on c, in its windows and module-wide objects.
static void closeDatasetsOn(data::Connection& c)
{
    QList<data::Dataset*> found = globals().application->findChildren<data::Dataset*>();
    for (QWidget* w : QApplication::topLevelWidgets())
        found += w->findChildren<data::Dataset*>();
    for (data::Dataset* d : std::as_const(found))
        if (d->connection() == &c && d->isOpen()) ui::guard([d] { d->close(); });
}

void DBSync(void* handle)
{
    ModuleGlobals& g = globals();
    TDataModule_Library* dm = g.DataModule_Library;
    if (!dm) throw Error(QStringLiteral("O módulo não foi iniciado."));
    // 1. The application object stands in for the hidden window; nothing to do.
    // 2. Every error that escapes a window goes to the error window.
    ui::setExceptionHandler([](const std::exception& e) {
        // A value the field cannot take is the user's slip: a warning like the module's
        // other refusals, not the error window.
        if (const auto* input = dynamic_cast<const InputError*>(&e)) {
            ui::messageDlg(input->message(), ui::DlgType::Warning, QMessageBox::Ok);
            return;
        }
        TF_Erro* w = globals().F_Erro;
        if (!w) {
            qCritical("%s", e.what());
            return;
        }
        try {
            w->Translate(e);
        } catch (const Abort&) {
        } catch (const std::exception& inner) {
            // The accounting path failed on its own: that failure is shown as an error.
            w->Translate(inner);
        }
    });
    // 3-4. Close whatever was open and attach to the host's session. A list left open
    // (modeless) must not keep showing the rows of the earlier session.
    closeDatasetsOn(dm->Database1);
    dm->Database1.close();
    dm->Database1.attach(static_cast<pg_conn*>(handle));
    // 5. The hand-over.
    const QString lines = dm->LeParametrosSessao();
    // 6-8. Detach, take the hand-over as the parameter list, attach again.
    dm->Database1.detach();
    dm->params = lines.isEmpty() ? QStringList() : lines.split(u'\n');
    dm->Database1.attach(static_cast<pg_conn*>(handle));
    // 9. The interface language.
    bool ok = false;
    const int language = dm->param(QStringLiteral("LANGUAGE")).trimmed().toInt(&ok);
    dm->setLanguage(ok ? language : 1);
}

void callFromHost(const char* entry, const std::function<void()>& f) noexcept
{
    const auto report = [entry](const std::exception& e) {
        // The error window once DBSync has installed it; before that, stderr is all there is.
        if (ui::exceptionHandler())
            ui::handleException(e);
        else
            qCritical("%s: %s", entry, e.what());
    };
    try {
        f();
    } catch (const Abort&) {
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        report(Error(QStringLiteral("Erro desconhecido.")));
    }
}

bool clocksAgree(const QDateTime& server, const QDateTime& local)
{
    constexpr qint64 limitMs = 3 * 60 * 60 * 1000; // 0.125 day
    const qint64 diff = local.msecsTo(server);
    return diff <= limitMs && diff >= -limitMs;
}

void Ex_F_RequisicaoProduto(bool modal)
{
    ModuleGlobals& g = globals();
    if (!factories().requisicaoProduto)
        throw Error(
            QStringLiteral("A janela de requisição de produto não faz parte desta versão do módulo."));
    QDialog* w = factories().requisicaoProduto(g.application);
    g.F_RequisicaoProduto = w;
    // Owned by the module's application object: a window left over (closed, or never
    // shown because the server date could not be read) goes with it at unload, so
    // nothing of the module outlives the library.
    auto* owner = new QObject(g.application);
    QObject::connect(owner, &QObject::destroyed, w, [w] { delete w; });
    QObject::connect(w, &QObject::destroyed, owner, [owner] { owner->deleteLater(); });
    const QDateTime server = DataServidor();
    const QDateTime local = localClock();
    if (modal) {
        if (!clocksAgree(server, local))
            ui::messageDlg(QStringLiteral("Data/hora do servidor é muito diferente do computador local."),
                           ui::DlgType::Warning, QMessageBox::Ok);
        else
            ui::showModal(w);
        delete w;
    } else {
        // Closed, it stays hidden until the application object goes.
        w->setModal(false);
        w->show();
    }
}

void LibExit()
{
    ModuleGlobals& g = globals();
    QObject** lookups[] = {&g.F_PesquisaGlobal, &g.F_PesquisaGlobal2, &g.F_PesquisaGlobal5};
    for (QObject** ref : lookups) {
        QObject* o = *ref;
        *ref = nullptr;
        delete o;
    }
    if (TF_Erro* e = g.F_Erro) {
        g.F_Erro = nullptr;
        delete e;
    }
    if (TDataModule_Library* dm = g.DataModule_Library) {
        g.DataModule_Library = nullptr;
        delete dm;
    }
}

} // namespace kolva
