#include "U_Listagem5.h"
#include "dataset.h"
#include "datasource.h"
#include "dbwidgets.h"
#include "rows.h"

#include <QHeaderView>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {
// What an A4 page with these margins gains in width when turned to landscape.
constexpr double kLandscapeGainUnits = 328;
constexpr double kColumnGapUnits = 10;
} // namespace

TF_Listagem5::TF_Listagem5(QObject* parent) : TF_Relatorio_Default5(parent)
{
    setObjectName(u"F_Listagem5"_s);
    QuickRep1.pageHeader.height = 22;
    QRShape2().visible = false;
    QuickRep1.pageFooter.elements[0].visible = false; // ShapeRodape
    ColumnHeaderBand1.height = 6;
    DetailBand1.height = 5;
}

void TF_Listagem5::CriaRelatorio(ui::DbGrid* grid, GridKind kind)
{
    data::Dataset* ds = grid && grid->dataSource() ? grid->dataSource()->dataSet() : nullptr;
    if (!ds) return;
    m_grid = grid;
    const auto& columns = grid->datasetModel()->columns();
    const int count = grid->model()->columnCount();
    QHeaderView* header = grid->horizontalHeader();
    for (int c = 0; c < count; ++c) {
        if (kind == GridKind::BandedView && header->isSectionHidden(c)) continue;
        const QString fieldName = columns.isEmpty() ? ds->fieldName(c) : columns.value(c).field;
        const int f = ds->fieldIndex(fieldName);
        const data::DataType type = f >= 0 ? ds->fieldType(f) : data::DataType::Unknown;
        // 1. Numbers right, the rest left; the table views count text and dates as numbers.
        bool numeric = type == data::DataType::Integer || type == data::DataType::Float;
        if (kind != GridKind::Grid)
            numeric = numeric || type == data::DataType::String || type == data::DataType::Memo ||
                      type == data::DataType::Date || type == data::DataType::DateTime ||
                      type == data::DataType::Time;
        const Qt::Alignment align = numeric ? Qt::AlignRight : Qt::AlignLeft;
        // 2. The heading, 10 units right of the last one.
        int widthPx = header->isSectionHidden(c) ? header->defaultSectionSize() : header->sectionSize(c);
        if (widthPx <= 0) widthPx = header->defaultSectionSize();
        const double width = widthPx * kUnitMm;
        const double left = ColumnHeaderBand1.elements.isEmpty()
                                ? 0
                                : ColumnHeaderBand1.rightEdge() + kColumnGapUnits * kUnitMm;
        const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
        // 4. A column past the edge of a portrait page turns the page.
        if (left + width > QuickRep1.bandWidth() && QuickRep1.orientation == QPageLayout::Portrait) {
            QuickRep1.orientation = QPageLayout::Landscape;
            for (report::Element* e : movingFooterItems())
                e->rect.translate(kLandscapeGainUnits * kUnitMm, 0);
            QRLabel1().rect.setWidth(QuickRep1.bandWidth() - QRLabel1().rect.left());
        }
        // 5. Still past the edge: left out.
        if (left + width > QuickRep1.bandWidth()) continue;
        report::Element& heading = ColumnHeaderBand1.label({left, 0, width, 5}, caption, align);
        heading.bold = true;
        // 3. The value under its heading, as the grid shows it.
        DetailBand1.field({left, 0, width, 5}, QString::number(c), align);
    }
}

QStringList TF_Listagem5::headings() const
{
    QStringList out;
    for (const report::Element& e : ColumnHeaderBand1.elements)
        out << e.text;
    return out;
}

report::Report TF_Listagem5::finalReport() const
{
    report::Report r = QuickRep1;
    // The column headings print under the frame's header on every page.
    const double top = r.pageHeader.height;
    for (report::Element e : ColumnHeaderBand1.elements) {
        e.rect.translate(0, top);
        r.pageHeader.elements << e;
    }
    if (!ColumnHeaderBand1.elements.isEmpty()) {
        r.pageHeader.rule(top + ColumnHeaderBand1.height - 0.5);
        r.pageHeader.height = top + ColumnHeaderBand1.height;
    }
    r.detail = DetailBand1;
    return r;
}

void TF_Listagem5::Preview()
{
    if (!m_grid) {
        TF_Relatorio_Default5::Preview(report::TableRows({}, {}));
        return;
    }
    TF_Relatorio_Default5::Preview(report::ModelRows(*m_grid->model()));
}

} // namespace kolva
