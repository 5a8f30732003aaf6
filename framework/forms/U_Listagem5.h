#pragma once
// The grid listing: one heading and one value per grid column on the default frame,
// the page turned to landscape when the columns need it, columns that fit neither
// way left out.
#include "U_Relatorio_Default5.h"

namespace kolva {

namespace ui {
class DbGrid;
}

class TF_Listagem5 : public TF_Relatorio_Default5
{
    Q_OBJECT
public:
    explicit TF_Listagem5(QObject* parent = nullptr);

    report::Band ColumnHeaderBand1;
    report::Band DetailBand1;

    // Which grid the columns come from: every column of a data grid, every column of
    // a table view (hidden ones too; text and dates count as numbers), only the
    // visible columns of a banded view.
    enum class GridKind { Grid, TableView, BandedView };
    // Builds one heading and one value per column, from the grid's data as it shows
    // it. A grid without a data set builds nothing.
    void CriaRelatorio(ui::DbGrid* grid, GridKind kind = GridKind::Grid);
    // The grid the report reads (its rows as shown); null without one.
    ui::DbGrid* grid() const { return m_grid; }
    // The headings actually laid out, in order.
    QStringList headings() const;

    void Preview();
    report::Report finalReport() const override;

private:
    ui::DbGrid* m_grid = nullptr;
};

} // namespace kolva
