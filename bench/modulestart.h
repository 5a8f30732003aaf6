#pragma once
// The module started the way the host starts it, for the benchmarks that drive its
// windows: a session set up like the host's, the windows registered, the module started
// and synchronised with that session.
#include "module_globals.h"
#include "rawfloor.h"
#include "wiring.h"

#include <QString>
#include <libpq-fe.h>

namespace benchmodule {

// Returns the host's session, which the caller finishes at the end (after
// moduleUnload()). When it could not be opened, *error says why and the module is not
// started.
inline PGconn* start(QString* error)
{
    PGconn* host = rawfloor::hostLikeSession();
    if (PQstatus(host) != CONNECTION_OK) {
        *error = QString::fromUtf8(PQerrorMessage(host));
        return host;
    }
    kolva::registerModuleWindows();
    kolva::moduleStartup();
    kolva::DBSync(host);
    return host;
}

} // namespace benchmodule
