/*
 * Builds a form with one list per serial setting, fills each list with its choices and selects the
 * port's current value in it. After the lists are set up, the constructor records the index each
 * list shows and the port text shown. OK runs apply() and then accept(). apply() compares each
 * list against that record and writes to the port only the settings whose choice moved. The port
 * list is editable and holds the machine's serial devices by system location, sorted by name.
 */
#include "PortSetupDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {
// The object name lets each list be found by name, for instance with findChild.
QComboBox* combo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}
// A value no item carries leaves the current index alone, so a fresh list keeps showing its first
// item.
void select(QComboBox* c, const QVariant& value)
{
    const int i = c->findData(value);
    if (i >= 0) c->setCurrentIndex(i);
}
// A rate the list does not offer (stored by hand, a custom one) is shown as it is, in its
// place by size, rather than as the first of the list.
void selectRate(QComboBox* c, qint32 rate)
{
    // Example: a port at 31250 baud. Every item from 1200 to 19200 is smaller, so the search stops
    // at 38400 (index 6) and inserts "31250" there, before 38400.
    if (c->findData(rate) < 0) {
        int at = 0;
        while (at < c->count() && c->itemData(at).toInt() < rate)
            ++at;
        c->insertItem(at, QString::number(rate), rate);
    }
    select(c, rate);
}
} // namespace

PortSetupDialog::PortSetupDialog(QSerialPort* port, QWidget* parent) : QDialog(parent), m_port(port)
{
    setObjectName(u"F_ConfiguraPorta"_s);
    setWindowTitle(u"Configuração da Porta Serial"_s);
    auto* form = new QFormLayout(this);

    cbPorta = combo(this, "cbPorta");
    cbPorta->setEditable(true); // a device the list does not know (a pseudo-terminal) may be typed
    // Room for a device path such as /dev/serial/by-id/usb-...: the field, not the list, sets the width.
    cbPorta->setMinimumContentsLength(28);
    cbPorta->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    names.sort();
    for (const QString& n : names)
        cbPorta->addItem(n, n);
    // An absolute device path is shown as it is. A bare name such as ttyUSB0 is shown as the
    // system location QSerialPortInfo gives for it, which matches how the list items are spelled.
    cbPorta->setCurrentText(port->portName().startsWith(u'/') ? port->portName()
                                                              : QSerialPortInfo(*port).systemLocation());

    cbVelocidade = combo(this, "cbVelocidade");
    for (int rate : {1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200})
        cbVelocidade->addItem(QString::number(rate), rate);
    selectRate(cbVelocidade, port->baudRate());

    cbBitsDados = combo(this, "cbBitsDados");
    for (int bits : {5, 6, 7, 8})
        cbBitsDados->addItem(QString::number(bits), bits);
    // The enum is cast to int because the items hold int data and findData must compare like with
    // like.
    select(cbBitsDados, int(port->dataBits()));

    cbParidade = combo(this, "cbParidade");
    cbParidade->addItem(u"Nenhuma"_s, int(QSerialPort::NoParity));
    cbParidade->addItem(u"Par"_s, int(QSerialPort::EvenParity));
    cbParidade->addItem(u"Ímpar"_s, int(QSerialPort::OddParity));
    cbParidade->addItem(u"Marca"_s, int(QSerialPort::MarkParity));
    cbParidade->addItem(u"Espaço"_s, int(QSerialPort::SpaceParity));
    select(cbParidade, int(port->parity()));

    cbBitsParada = combo(this, "cbBitsParada");
    cbBitsParada->addItem(u"1"_s, int(QSerialPort::OneStop));
    cbBitsParada->addItem(u"1,5"_s, int(QSerialPort::OneAndHalfStop));
    cbBitsParada->addItem(u"2"_s, int(QSerialPort::TwoStop));
    select(cbBitsParada, int(port->stopBits()));

    cbControleFluxo = combo(this, "cbControleFluxo");
    cbControleFluxo->addItem(u"Nenhum"_s, int(QSerialPort::NoFlowControl));
    cbControleFluxo->addItem(u"Hardware"_s, int(QSerialPort::HardwareControl));
    cbControleFluxo->addItem(u"Software"_s, int(QSerialPort::SoftwareControl));
    select(cbControleFluxo, int(port->flowControl()));

    form->addRow(u"&Porta"_s, cbPorta);
    form->addRow(u"&Velocidade"_s, cbVelocidade);
    form->addRow(u"Bits de &dados"_s, cbBitsDados);
    form->addRow(u"P&aridade"_s, cbParidade);
    form->addRow(u"Bits de pa&rada"_s, cbBitsParada);
    form->addRow(u"&Controle de fluxo"_s, cbControleFluxo);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(u"buttons"_s);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        apply();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // These indices are taken after every select, including any rate that selectRate inserted, so
    // apply() sees a list as changed only when the user moves it.
    for (QComboBox* c : {cbVelocidade, cbBitsDados, cbParidade, cbBitsParada, cbControleFluxo})
        m_shown[c] = c->currentIndex();
    m_shownPort = cbPorta->currentText();
    // The whole title in the title bar, beside the window manager's buttons.
    setMinimumWidth(
        std::max(minimumSizeHint().width(), fontMetrics().horizontalAdvance(windowTitle()) + 160));
}

// A list with no recorded index counts as changed, through the -1 default.
void PortSetupDialog::apply()
{
    // Only what the user changed: a setting the dialog merely shows stays as the port has it.
    auto changed = [this](QComboBox* c) { return c->currentIndex() != m_shown.value(c, -1); };
    const QString name = cbPorta->currentText().trimmed();
    // An empty or unchanged name, compared after trimming, leaves the port's own name untouched.
    if (!name.isEmpty() && name != m_shownPort.trimmed()) m_port->setPortName(name);
    // Example: the speed moved from 9600 to 19200 (index 3 to 5), so 19200 is written. If the
    // port's parity matched no item, the parity list kept index 0 and is left as the port has it
    // unless the user picks one.
    if (changed(cbVelocidade)) m_port->setBaudRate(cbVelocidade->currentData().toInt());
    if (changed(cbBitsDados)) m_port->setDataBits(QSerialPort::DataBits(cbBitsDados->currentData().toInt()));
    if (changed(cbParidade)) m_port->setParity(QSerialPort::Parity(cbParidade->currentData().toInt()));
    if (changed(cbBitsParada))
        m_port->setStopBits(QSerialPort::StopBits(cbBitsParada->currentData().toInt()));
    if (changed(cbControleFluxo))
        m_port->setFlowControl(QSerialPort::FlowControl(cbControleFluxo->currentData().toInt()));
}

} // namespace kolva
