#pragma once
// The module's default page frame for listings: logo and title above, the product
// banner, issue date and page number below.
#include "report.h"

#include <QObject>

namespace kolva {

class TF_Relatorio_Default5 : public QObject
{
    Q_OBJECT
public:
    explicit TF_Relatorio_Default5(QObject* parent = nullptr);

    // The layout: A4 portrait, 10 mm margins.
    report::Report QuickRep1;
    // The elements of the frame, by their place in their bands.
    report::Element& QRImage1() { return QuickRep1.pageHeader.elements[0]; }
    report::Element& QRLabel1() { return QuickRep1.pageHeader.elements[1]; }
    report::Element& QRShape2() { return QuickRep1.pageHeader.elements[2]; }
    // The footer items that move with a landscape page: "Emissão:", its date-time,
    // "Página:" and the page number.
    QList<report::Element*> movingFooterItems();

    // One report unit: a screen pixel of the old report designer, 96 to the inch.
    static constexpr double kUnitMm = 25.4 / 96;

    // Loads the company logo into QRImage1 once per report; any failure leaves it empty.
    void QuickRepBeforePrint();
    // Lays the report out over its rows and previews it (zoomed to the whole page).
    virtual void Preview(const report::Rows& rows);
    virtual report::Report finalReport() const { return QuickRep1; }

protected:
    bool m_logoFilled = false;
};

} // namespace kolva
