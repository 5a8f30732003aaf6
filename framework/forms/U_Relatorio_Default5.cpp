/*
 * Builds the default listing frame into QuickRep1 when constructed, fills its logo lazily, and
 * previews a copy of the finished layout. The accessors in the header and movingFooterItems find
 * elements by their position in a band, so they depend on the order in which the constructor adds
 * them.
 */
#include "U_Relatorio_Default5.h"
#include "C_Print_Form.h"
#include "U_Preview.h"

#include <memory>

using namespace Qt::StringLiterals;

namespace kolva {

TF_Relatorio_Default5::TF_Relatorio_Default5(QObject* parent) : QObject(parent)
{
    setObjectName(u"F_Relatorio_Default5"_s);
    report::Report& r = QuickRep1;
    r.title = u"Visualização"_s;
    r.orientation = QPageLayout::Portrait;
    r.margins = QMarginsF(10, 10, 10, 10);
    const double w = r.bandWidth();

    // QRBand2: logo, title, rule.
    r.pageHeader.height = 19;
    // The image, title and rule must be added in this order: QRImage1, QRLabel1 and QRShape2 read
    // them back as elements 0, 1 and 2.
    r.pageHeader.image({0, 0, 40, 15});
    report::Element& title = r.pageHeader.label({45, 0, w - 45, 9}, u"Título do Relatório"_s, Qt::AlignRight);
    title.bold = true;
    title.pointSize = 13;
    r.pageHeader.rule(17);

    // QRBand4: banner, issue date, page number, rule.
    r.pageFooter.height = 7;
    r.pageFooter.rule(0);
    r.pageFooter.label({0, 1.5, 70, 5}, u" KOLVA - Sistemas Corporativos"_s);
    r.pageFooter.label({90, 1.5, 16, 5}, u"Emissão:"_s);
    r.pageFooter.date({106, 1.5, 40, 5}, u"dd/MM/yyyy HH:mm:ss"_s);
    // Right-hand items are placed from w, the band width; with A4 portrait and 10 mm margins w is
    // 190, so "Página:" starts at 150 and the page number fills 165 to 190.
    r.pageFooter.label({w - 40, 1.5, 15, 5}, u"Página:"_s);
    r.pageFooter.pageNumber({w - 25, 1.5, 25, 5}, u"%1"_s, Qt::AlignRight);
}

QList<report::Element*> TF_Relatorio_Default5::movingFooterItems()
{
    QList<report::Element*> out;
    // Starts at 2 to skip the rule and the banner label, the first two footer elements the
    // constructor adds.
    for (int i = 2; i < QuickRep1.pageFooter.elements.size(); ++i)
        out << &QuickRep1.pageFooter.elements[i];
    return out;
}

void TF_Relatorio_Default5::QuickRepBeforePrint()
{
    // The flag makes the logo load only once, even when Preview runs again.
    if (m_logoFilled) return;
    m_logoFilled = true;
    try {
        if (TF_Print_Form::logotipoEmpresa)
            if (const std::optional<QImage> logo = TF_Print_Form::logotipoEmpresa()) QRImage1().image = *logo;
    } catch (const std::exception&) {
        // A logo that cannot be read leaves the frame empty.
    }
}

void TF_Relatorio_Default5::Preview(const report::Rows& rows)
{
    QuickRepBeforePrint();
    // The copy is taken after the logo is loaded so it carries the image; finalReport is virtual,
    // so a subclass may change the layout first.
    const report::Report layout = finalReport();
    std::unique_ptr<TF_Preview> preview(new TF_Preview());
    preview->Execute(layout, rows, report::PageViewer::ZoomMode::WholePage);
}

} // namespace kolva
