#pragma once
// Station devices: the workstation's device parameters as the database keeps them per
// company and station name, and the small routines that open, close and probe the
// serial barcode reader's port.
#include <QString>
#include <QVariant>
#include <QtGlobal>

class QObject;
class QSerialPort;
class QWidget;

namespace kolva {

namespace data {
class Connection;
class Result;
} // namespace data
class DataPacket;

enum class TParidadePeriferico : quint8 { ppNenhum, ppPar, ppImpar, ppMarca, ppEspaco };
enum class TControleFluxo : quint8 { cfNenhum, cfHardware, cfSoftware };

// One station's device parameters. The defaults are the values without a parameter row.
// Only the reader 1 fields and TerminalSemPortaSerial are used by this module; the rest
// is loaded in full because the record is shared with the host's other windows.
struct TParametrizacaoPeriferico
{
    bool Parametrizado = false;
    bool ArmazenaBuffer = false;
    QString Balanca;
    QString TipoRotinaBalanca;
    QString PortaComunicacao;
    qint32 TempoEspera = 0;
    QString CaracterEstab;
    QString CaracterOsc;
    QString MascaraStringPeso;
    qint32 UtilizaEstabilizacaoBalanca = 1;
    qint32 UtilizaEstabilizacaoBalancao = 1;
    qint32 TamanhoBuffer = 0;
    qint32 TamanhoString = 0;
    qint32 NumeroDecimais = 0;
    qint32 CaracterInicio = 0;
    qint32 CaracterFim = 0;
    qint32 PosicoesInicioPeso = 0;
    qint32 PosicoesInicioEstab = 0;
    qint32 QuantidadeVerificacaoPeso = 0;
    double VariacaoVerificacaoPeso = 0;
    qint32 BitsSegundos = 0;
    qint32 BitsDados = 0;
    double BitsParada = 0;
    TParidadePeriferico Paridade = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxo = TControleFluxo::cfNenhum;
    qint32 IntervaloPeso = 0;
    QString PortaComunicacaoLeitor;
    QString TipoLeitor;
    QString StringInicioLeitor;
    QString StringFimLeitor;
    qint32 BitsSegundosLeitor = 0;
    qint32 BitsDadosLeitor = 0;
    double BitsParadaLeitor = 0;
    TParidadePeriferico ParidadeLeitor = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor = TControleFluxo::cfNenhum;
    qint32 EnviarFeedBackLeitorSerial = 0;
    qint32 FormaEnvioPeso = 0;
    qint32 PosicaoInicioIndicadorPesagem = 0;
    qint32 TamanhoIndicadorPesagem = 0;
    qint32 AtivaLeitor2 = 0;
    QString PortaComunicacaoLeitor2;
    QString TipoLeitor2;
    QString StringInicioLeitor2;
    QString StringFimLeitor2;
    qint32 BitsSegundosLeitor2 = 0;
    qint32 BitsDadosLeitor2 = 0;
    double BitsParadaLeitor2 = 0;
    TParidadePeriferico ParidadeLeitor2 = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitor2 = TControleFluxo::cfNenhum;
    qint32 EnviarFeedBackLeitorSerial2 = 0;
    QString PortaComunicacaoLeitorPH;
    QString TipoLeitorPH;
    qint32 BitsSegundosLeitorPH = 0;
    qint32 BitsDadosLeitorPH = 0;
    double BitsParadaLeitorPH = 0;
    TParidadePeriferico ParidadeLeitorPH = TParidadePeriferico::ppNenhum;
    TControleFluxo ControleFluxoLeitorPH = TControleFluxo::cfNenhum;
    qint32 TerminalPossuiLeitorPH = 0;
    QString StringInicioLeitorPH;
    QString StringFimLeitorPH;
    qint32 TamanhoMedicaoPH = 0;
    qint32 PosicaoInicioMedicaoPH = 0;
    qint32 NumeroDecimaisMedicaoPH = 0;
    bool UsaSpoolImpressaoEtiqueta = false;
    qint32 TerminalSemPortaSerial = 0;
    qint32 utilizaRFID = 0;
    bool EquipClasConfirmacaoAuto = false;
    QString EquipClasCarcIniStr;
    QString EquipClasCarcFimStr;
    QString EquipClasPortaComunicacao;
    qint32 EquipClasBitsSegundos = 0;
    qint32 EquipClasBitsDados = 0;
    double EquipClasBitsParada = 0;
    TParidadePeriferico EquipClasParidade = TParidadePeriferico::ppNenhum;
    TControleFluxo EquipClasControleFluxo = TControleFluxo::cfNenhum;
    qint16 PosicaoInicialToucinho = 0;
    qint16 TamanhoToucinho = 0;
    qint16 PosicaoInicialLombo = 0;
    qint16 TamanhoLombo = 0;
    qint16 PosicaoCarneMagra = 0;
    qint16 TamanhoCarneMagra = 0;
    qint16 ComandoLeituraPrix = 0;
    qint16 protocoloBalancaPrix = 0;
    qint16 trocarProdBalancaZerada = 0;
    qint16 protocoloCapturaPeso = 0;
    QString portaImpressora1;
    QString portaImpressora2;
    QString balancaComunicacao;
    QString balancaIP;
    qint16 balancaIpPorta = 0;
    qint16 terminalDIF = 0;
    qint16 detectar_porta_serial = 0;
    QVariant id_parametro_balanca_item = 0;
    QVariant id_parametro_balanca = 0;
};

// "NENHUM", "PAR", "ÍMPAR", "MARCA" (any case, accents included); anything else is space.
TParidadePeriferico decodificaParidade(const QVariant& text);
// "NENHUM", "HARDWARE", "SOFTWARE"; anything else leaves `current`.
TControleFluxo decodificaControleFluxo(const QVariant& text,
                                       TControleFluxo current = TControleFluxo::cfNenhum);
// The record from row `row` of the loading statement's result.
TParametrizacaoPeriferico parametrizacaoDaLinha(const data::Result& r, int row);
// The station's parameters for a company; the reset record when the station has no row.
TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(data::Connection& c, int empresa,
                                                          const QString& estacao);
// The same on the module's connection.
TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(int empresa, const QString& estacao);

// The module's temporary folder (the user's temporary folder plus "BROVANTI/"), created
// when missing; ends with a separator.
QString DiretorioTemporario();
// Overrides the temporary folder the routines use (tests, stations with a shared profile);
// empty: the user's.
void setDiretorioTemporarioBase(const QString& base);

// This user's own folder for the module's settings (the user's configuration folder plus
// "kolva/"), created when missing; ends with a separator. PORT.INI lives here, so that
// users sharing a machine do not share the reader's settings.
QString pastaConfiguracaoUsuario();

// The serial device a port name stands for. The database keeps port names in upper case;
// on this platform device paths are case-sensitive, so each part of the name is matched
// against what exists without regard to case ("/DEV/TTYUSB0" -> "/dev/ttyUSB0"); a bare
// name is looked up in /dev ("TTYUSB0", "COM1" where such a device exists). Only the
// machine's serial ports and pseudo-terminals count: empty for anything else ("NULL",
// "WATCHDOG") and when nothing matches.
QString resolvePortaSerial(const QString& name);
// True when the port exists and can be opened for reading and writing by us now: a port
// held by another program counts as missing.
bool PortaSerialExiste(const QString& name);

// Stores the basic settings of a serial port component in the ini file `folder`/`file`
// (folder empty: pastaConfiguracaoUsuario()), in the section named after the component.
// Anything else than a serial port, and any error, is ignored.
void GravaConfiguracaoPorta(QObject* component, const QString& folder, const QString& file);
// Loads what GravaConfiguracaoPorta stored; a missing key keeps the port's current value.
void CarregaConfiguracaoPorta(QSerialPort* port, const QString& folder, const QString& file);

// Closes the reader's port when open, storing its settings in this user's "PORT.INI" first.
void DesconectaLeitorSerial(QObject* component);
// Sets the port up from the station's parameters (or from "PORT.INI" without a row: this
// user's, else the one a station kept in the shared temporary folder before),
// checks it exists, links the framer with the start and end strings and opens the port.
// True when the reader port is open. The missing-port warning is shown here.
bool ConectaLeitorSerial(QObject* component, DataPacket* packet, TParametrizacaoPeriferico p);
/// True when both records set reader 1 up alike (port, line settings, framing, reader type,
/// serial port present): a port opened for one serves the other unchanged.
bool mesmaLeituraSerial(const TParametrizacaoPeriferico& a, const TParametrizacaoPeriferico& b);

// The reader's set-up by hand ("&Leitor"): the set-up dialog over the port. OK applies
// the settings, stores them in "PORT.INI" and opens the port; Cancel leaves the reader as
// it was (open again when it was open). A port that cannot be opened gets the
// missing-port warning. True when the port is open afterwards.
bool ConfiguraLeitorSerial(QSerialPort* port, QWidget* owner);

// A Yes/No question; True only for Yes.
bool ConfirmaExclusao(const QString& question);

} // namespace kolva
