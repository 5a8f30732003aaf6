#pragma once
// The processes of the several-stations run. Each loads the module the way the host does
// (its own libpq session, hand-over, DBSync, the list window) and drives the module's own
// windows; what it did and what the windows showed goes to a JSON file the driver reads.
#include <QStringList>

namespace kolva::stress {

// A station: opens one requisition in the detail form and scans box labels into its
// barcode field until the time is up.
//   --station NAME --db CONNINFO --requisicao ID --caixas FIRST,COUNT,OFFSET,WINDOW
//   --segundos S --saida FILE
int runStation(const QStringList& args);

// The closer: closes and reopens requisitions from the list window in a loop.
//   --fechador --db CONNINFO --requisicoes ID,ID,... --segundos S --saida FILE
int runCloser(const QStringList& args);

// A box's 20-character own label: product(1,4) box(5,10) factory(15,3) check(18,3).
QString etiqueta(qlonglong caixa);

} // namespace kolva::stress
