/*
 * Reads a station's peripheral parameters from the database, maps them to QSerialPort settings,
 * and opens or closes serial readers. When a station has no parameters, the reader's last settings
 * are kept in PORT.INI instead. ConectaLeitorSerial first closes the port, which saves its
 * settings. It then takes its settings from the database row or from PORT.INI, resolves the name
 * to a real serial device without regard to case, probes the device, links the DataPacket and
 * opens the port. Folder lookups share the base set by setDiretorioTemporarioBase.
 */
#include "Rotinas.h"
#include "DataPacket.h"
#include "PortSetupDialog.h"
#include "U_Datamodule_Library.h"
#include "connection.h"
#include "result.h"
#include "ui.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cmath>

using namespace Qt::StringLiterals;

namespace kolva {

namespace {

const QString kAdvertencia = u".:: Advertência ::."_s;
const QString kPortIni = u"PORT.INI"_s;
// This stays empty until setDiretorioTemporarioBase is called; while it is empty,
// DiretorioTemporario uses the system temporary path.
QString g_tempBase;

// The station's row with its default scale: each scale setting from the scale item when
// it has one, else the station's.
const QString kCarregaParametrizacao = uR"sql(select /*ROTINASBALANCA*/
       coalesce(pbi.armazena_buffer, p.armazena_buffer) armazena_buffer,
       coalesce(pbi.bits_dados, p.bits_dados) bits_dados,
       coalesce(pbi.bits_parada, p.bits_parada) bits_parada,
       coalesce(pbi.bits_segundos, p.bits_segundos) bits_segundos,
       coalesce(pbi.caracter_estab, p.caracter_estab) caracter_estab,
       coalesce(pbi.caracter_zerada, p.caracter_zerada) caracter_zerada,
       coalesce(pbi.casas_decimais_arredonda_peso, p.casas_decimais_arredonda_peso) casas_decimais_arredonda_peso,
       coalesce(pbi.controle_fluxo, p.controle_fluxo) controle_fluxo,
       coalesce(pbi.fim_string, p.fim_string) fim_string,
       coalesce(pbi.inicio_string, p.inicio_string) inicio_string,
       coalesce(pbi.intervalo_peso, p.intervalo_peso) intervalo_peso,
       coalesce(pbi.mascara_string_peso, p.mascara_string_peso) mascara_string_peso,
       coalesce(pbi.numero_decimais, p.numero_decimais) numero_decimais,
       coalesce(pbi.paridade, p.paridade) paridade,
       coalesce(pbi.porta, p.porta) porta,
       coalesce(pbi.posicoes_estab, p.posicoes_estab) posicoes_estab,
       coalesce(pbi.posicoes_peso, p.posicoes_peso) posicoes_peso,
       coalesce(pbi.quantidade_verificacao_peso, p.quantidade_verificacao_peso) quantidade_verificacao_peso,
       coalesce(pbi.sleep, p.sleep) sleep,
       coalesce(pbi.tamanho_string, p.tamanho_string) tamanho_string,
       coalesce(pbi.utiliza_estabilizacao_balanca, p.utiliza_estabilizacao_balanca) utiliza_estabilizacao_balanca,
       coalesce(pbi.variacao_verificacao_peso, p.variacao_verificacao_peso) variacao_verificacao_peso,
       coalesce(b.nome_modelo_balanca, p.balanca) nome_modelo_balanca,
       coalesce(b.rotina, 'G') rotina,
       coalesce(pbi.forma_envio_peso, b.forma_envio_peso) forma_envio_peso,
       coalesce(pbi.posicao_inicio_seq_pesagem, b.posicao_inicio_seq_pesagem) posicao_inicio_seq_pesagem,
       coalesce(pbi.tamanho_seq_pesagem, b.tamanho_seq_pesagem) tamanho_seq_pesagem,
       coalesce(pbi.tamanho_buffer, 0) tamanho_buffer,
       p.utiliza_estabilizacao_balancao, p.trocar_prod_balanca_zerada,
       p.porta_leitor, p.tipo_leitor, p.string_inicio_leitor, p.string_fim_leitor, p.bits_segundos_leitor,
       p.bits_dados_leitor, p.bits_parada_leitor, p.paridade_leitor, p.controle_fluxo_leitor,
       p.enviar_feedback_leitor_serial,
       p.ativa_leitor_2, p.porta_leitor_2, p.tipo_leitor_2, p.string_inicio_leitor_2, p.string_fim_leitor_2,
       p.bits_segundos_leitor_2, p.bits_dados_leitor_2, p.bits_parada_leitor_2, p.paridade_leitor_2,
       p.controle_fluxo_leitor_2, p.env_feedback_leitor_serial_2, p.tamanho_string_leitor_2,
       p.porta_leitor_ph, p.tipo_leitor_ph, p.bits_segundos_leitor_ph, p.bits_dados_leitor_ph,
       p.bits_parada_leitor_ph, p.paridade_leitor_ph, p.controle_fluxo_leitor_ph, p.utiliza_leitor_ph,
       p.string_inicio_leitor_ph, p.string_fim_leitor_ph, p.tamanho_medicao_ph, p.posicao_inicio_medicao_ph,
       p.numero_decimais_medicao_ph, p.tamanho_string_leitor_ph,
       p.usa_spool_impressao_etiqueta, p.terminal_sem_porta_serial, p.utiliza_rfid,
       p.porta_impressora_1, p.porta_impressora_2, p.terminal_dif,
       p.equip_clas_utiliza, p.equip_clas_confirmacao_auto, p.equip_clas_carc_ini_str, p.equip_clas_carc_fim_str,
       p.equip_clas_porta, p.equip_clas_bits_segundos, p.equip_clas_bits_dados, p.equip_clas_bits_parada,
       p.equip_clas_paridade, p.equip_clas_controle_fluxo, p.equip_clas_inicio_toucinho,
       p.equip_clas_tamanho_toucinho, p.equip_clas_inicio_lombo, p.equip_clas_tamanho_lombo,
       p.equip_clas_inicio_pcm, p.equip_clas_tamanho_pcm,
       pbi.comando_leitura_balanca, pbi.protocolo_captura_peso, pbi.comunicacao, pbi.ip, pbi.ip_porta,
       pbi.detectar_porta_serial, pbi.id_parametro_balanca_item, p.id_parametro_balanca
  from kolva_pcp.parametro_balanca p
  left join kolva_pcp.parametro_balanca_item pbi on pbi.id_parametro_balanca = p.id_parametro_balanca
  left join kolva_pcp.balanca b on b.id_balanca = pbi.id_balanca
 where p.estacao = :nome_estacao
   and p.codigo_empresa = :codigo_empresa
   and coalesce(pbi.padrao, 1) = 1
 order by pbi.id_parametro_balanca_item)sql"_s;

// Any value that is not listed, ppEspaco included, maps to space parity.
QSerialPort::Parity toQt(TParidadePeriferico p)
{
    switch (p) {
    case TParidadePeriferico::ppNenhum:
        return QSerialPort::NoParity;
    case TParidadePeriferico::ppPar:
        return QSerialPort::EvenParity;
    case TParidadePeriferico::ppImpar:
        return QSerialPort::OddParity;
    case TParidadePeriferico::ppMarca:
        return QSerialPort::MarkParity;
    default:
        return QSerialPort::SpaceParity;
    }
}

// Anything other than hardware or software maps to no flow control.
QSerialPort::FlowControl toQt(TControleFluxo f)
{
    switch (f) {
    case TControleFluxo::cfHardware:
        return QSerialPort::HardwareControl;
    case TControleFluxo::cfSoftware:
        return QSerialPort::SoftwareControl;
    default:
        return QSerialPort::NoFlowControl;
    }
}

// How the settings are spelled in PORT.INI.
QString parityText(QSerialPort::Parity p)
{
    // CarregaConfiguracaoPorta reads these spellings back by comparing them, without regard to
    // case, against these same functions. Changing a spelling therefore changes which stored files
    // still load.
    switch (p) {
    case QSerialPort::EvenParity:
        return u"Even"_s;
    case QSerialPort::OddParity:
        return u"Odd"_s;
    case QSerialPort::MarkParity:
        return u"Mark"_s;
    case QSerialPort::SpaceParity:
        return u"Space"_s;
    default:
        return u"None"_s;
    }
}
QString flowText(QSerialPort::FlowControl f)
{
    switch (f) {
    case QSerialPort::HardwareControl:
        return u"Hardware"_s;
    case QSerialPort::SoftwareControl:
        return u"Software"_s;
    default:
        return u"None"_s;
    }
}
QString stopText(QSerialPort::StopBits s)
{
    // CarregaConfiguracaoPorta turns "1.5" and "2" back into their values; any other text loads as
    // one stop bit.
    switch (s) {
    case QSerialPort::OneAndHalfStop:
        return u"1.5"_s;
    case QSerialPort::TwoStop:
        return u"2"_s;
    default:
        return u"1"_s;
    }
}

// A rate outside this list is stored as BaudRate=Custom with CustomBaudRate holding the number.
// Example: 31250 gives Custom and 31250.
bool isStandardRate(qint32 rate)
{
    static const QList<qint32> rates{110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                     19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return rates.contains(rate);
}

// One part of a path matched without regard to case: the exact name when it exists,
// else the first (in name order) that differs only in case.
QString matchEntry(const QDir& dir, const QString& part)
{
    // The exact name is tried first, so the common case needs no directory listing.
    if (QFileInfo::exists(dir.filePath(part))) return part;
    // System and Hidden include device nodes and dot-names. Sorting by name makes the choice among
    // names that differ only in case the same on every run.
    const QStringList entries =
        dir.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(part, Qt::CaseInsensitive) == 0) return e;
    return {};
}

// Example: " par " becomes "PAR".
QString upperTrim(const QVariant& v)
{
    return v.toString().trimmed().toUpper();
}

} // namespace

TParidadePeriferico decodificaParidade(const QVariant& text)
{
    // Text that matches none of these, including empty or null, decodes as ppEspaco.
    const QString t = upperTrim(text);
    if (t == u"NENHUM"_s) return TParidadePeriferico::ppNenhum;
    if (t == u"PAR"_s) return TParidadePeriferico::ppPar;
    if (t == u"ÍMPAR"_s) return TParidadePeriferico::ppImpar;
    if (t == u"MARCA"_s) return TParidadePeriferico::ppMarca;
    return TParidadePeriferico::ppEspaco;
}

// Unknown text keeps the value passed in as current rather than choosing one.
TControleFluxo decodificaControleFluxo(const QVariant& text, TControleFluxo current)
{
    const QString t = upperTrim(text);
    if (t == u"NENHUM"_s) return TControleFluxo::cfNenhum;
    if (t == u"HARDWARE"_s) return TControleFluxo::cfHardware;
    if (t == u"SOFTWARE"_s) return TControleFluxo::cfSoftware;
    return current;
}

TParametrizacaoPeriferico parametrizacaoDaLinha(const data::Result& r, int row)
{
    // Each helper reads the named column of this row. Integers go through toLongLong and are then
    // narrowed to 32 or 16 bits.
    auto v = [&](const char* column) { return r.value(row, QString::fromLatin1(column)); };
    auto i32 = [&](const char* column) { return qint32(v(column).toLongLong()); };
    auto i16 = [&](const char* column) { return qint16(v(column).toLongLong()); };
    auto dbl = [&](const char* column) { return v(column).toDouble(); };
    auto str = [&](const char* column) { return v(column).toString(); };
    auto upper = [&](const char* column) { return v(column).toString().toUpper(); };
    auto firstChar = [&](const char* column) { return v(column).toString().left(1); };
    // Only the number 1 counts as true; 2 or -1 give false.
    auto isOne = [&](const char* column) { return v(column).toDouble() == 1; };
    // Values are rounded half away from zero: 2.5 becomes 3 and 1.4 becomes 1.
    auto rounded = [&](const char* column) { return double(std::llround(v(column).toDouble())); };

    TParametrizacaoPeriferico p;
    // Marks the settings as coming from the database. ConectaLeitorSerial then uses them instead
    // of PORT.INI.
    p.Parametrizado = true;
    p.ArmazenaBuffer = isOne("armazena_buffer");
    p.Balanca = upper("nome_modelo_balanca");
    p.TipoRotinaBalanca = upper("rotina");
    p.PortaComunicacao = upper("porta");
    p.TempoEspera = i32("sleep");
    p.CaracterEstab = firstChar("caracter_estab");
    p.CaracterOsc = firstChar("caracter_zerada");
    p.MascaraStringPeso = str("mascara_string_peso");
    p.UtilizaEstabilizacaoBalanca = i32("utiliza_estabilizacao_balanca");
    p.UtilizaEstabilizacaoBalancao = i32("utiliza_estabilizacao_balancao");
    p.TamanhoBuffer = i32("tamanho_buffer");
    p.TamanhoString = i32("tamanho_string");
    p.NumeroDecimais = i32("numero_decimais");
    p.CaracterInicio = i32("inicio_string");
    p.CaracterFim = i32("fim_string");
    p.PosicoesInicioPeso = i32("posicoes_peso");
    p.PosicoesInicioEstab = i32("posicoes_estab");
    p.QuantidadeVerificacaoPeso = i32("quantidade_verificacao_peso");
    p.VariacaoVerificacaoPeso = rounded("variacao_verificacao_peso");
    p.BitsSegundos = i32("bits_segundos");
    p.BitsDados = i32("bits_dados");
    p.BitsParada = dbl("bits_parada");
    p.Paridade = decodificaParidade(v("paridade"));
    p.ControleFluxo = decodificaControleFluxo(v("controle_fluxo"));
    p.IntervaloPeso = i32("intervalo_peso");
    p.PortaComunicacaoLeitor = upper("porta_leitor");
    p.TipoLeitor = str("tipo_leitor");
    p.StringInicioLeitor = str("string_inicio_leitor");
    p.StringFimLeitor = str("string_fim_leitor");
    p.BitsSegundosLeitor = i32("bits_segundos_leitor");
    p.BitsDadosLeitor = i32("bits_dados_leitor");
    p.BitsParadaLeitor = dbl("bits_parada_leitor");
    p.ParidadeLeitor = decodificaParidade(v("paridade_leitor"));
    p.ControleFluxoLeitor = decodificaControleFluxo(v("controle_fluxo_leitor"));
    p.EnviarFeedBackLeitorSerial = i32("enviar_feedback_leitor_serial");
    p.FormaEnvioPeso = i32("forma_envio_peso");
    p.PosicaoInicioIndicadorPesagem = i32("posicao_inicio_seq_pesagem");
    p.TamanhoIndicadorPesagem = i32("tamanho_seq_pesagem");
    p.AtivaLeitor2 = i32("ativa_leitor_2");
    p.PortaComunicacaoLeitor2 = upper("porta_leitor_2");
    p.TipoLeitor2 = str("tipo_leitor_2");
    p.StringInicioLeitor2 = str("string_inicio_leitor_2");
    p.StringFimLeitor2 = str("string_fim_leitor_2");
    p.BitsSegundosLeitor2 = i32("bits_segundos_leitor_2");
    p.BitsDadosLeitor2 = i32("bits_dados_leitor_2");
    p.BitsParadaLeitor2 = dbl("bits_parada_leitor_2");
    p.ParidadeLeitor2 = decodificaParidade(v("paridade_leitor_2"));
    p.ControleFluxoLeitor2 = decodificaControleFluxo(v("controle_fluxo_leitor_2"));
    p.EnviarFeedBackLeitorSerial2 = i32("env_feedback_leitor_serial_2");
    p.PortaComunicacaoLeitorPH = upper("porta_leitor_ph");
    p.TipoLeitorPH = str("tipo_leitor_ph");
    p.BitsSegundosLeitorPH = i32("bits_segundos_leitor_ph");
    p.BitsDadosLeitorPH = i32("bits_dados_leitor_ph");
    p.BitsParadaLeitorPH = dbl("bits_parada_leitor_ph");
    p.ParidadeLeitorPH = decodificaParidade(v("paridade_leitor_ph"));
    p.ControleFluxoLeitorPH = decodificaControleFluxo(v("controle_fluxo_leitor_ph"));
    p.TerminalPossuiLeitorPH = i32("utiliza_leitor_ph");
    p.StringInicioLeitorPH = str("string_inicio_leitor_ph");
    p.StringFimLeitorPH = str("string_fim_leitor_ph");
    p.TamanhoMedicaoPH = i32("tamanho_medicao_ph");
    p.PosicaoInicioMedicaoPH = i32("posicao_inicio_medicao_ph");
    p.NumeroDecimaisMedicaoPH = i32("numero_decimais_medicao_ph");
    p.UsaSpoolImpressaoEtiqueta = isOne("usa_spool_impressao_etiqueta");
    p.TerminalSemPortaSerial = i32("terminal_sem_porta_serial");
    p.utilizaRFID = i32("utiliza_rfid");
    p.EquipClasConfirmacaoAuto = isOne("equip_clas_confirmacao_auto");
    p.EquipClasCarcIniStr = str("equip_clas_carc_ini_str");
    p.EquipClasCarcFimStr = str("equip_clas_carc_fim_str");
    p.EquipClasPortaComunicacao = upper("equip_clas_porta");
    p.EquipClasBitsSegundos = i32("equip_clas_bits_segundos");
    p.EquipClasBitsDados = i32("equip_clas_bits_dados");
    p.EquipClasBitsParada = rounded("equip_clas_bits_parada");
    p.EquipClasParidade = decodificaParidade(v("equip_clas_paridade"));
    p.EquipClasControleFluxo = decodificaControleFluxo(v("equip_clas_controle_fluxo"));
    p.PosicaoInicialToucinho = i16("equip_clas_inicio_toucinho");
    p.TamanhoToucinho = i16("equip_clas_tamanho_toucinho");
    p.PosicaoInicialLombo = i16("equip_clas_inicio_lombo");
    p.TamanhoLombo = i16("equip_clas_tamanho_lombo");
    p.PosicaoCarneMagra = i16("equip_clas_inicio_pcm");
    p.TamanhoCarneMagra = i16("equip_clas_tamanho_pcm");
    p.ComandoLeituraPrix = i16("comando_leitura_balanca");
    p.protocoloBalancaPrix = i16("protocolo_captura_peso");
    p.trocarProdBalancaZerada = i16("trocar_prod_balanca_zerada");
    p.protocoloCapturaPeso = i16("protocolo_captura_peso");
    p.portaImpressora1 = str("porta_impressora_1");
    p.portaImpressora2 = str("porta_impressora_2");
    p.balancaComunicacao = str("comunicacao");
    p.balancaIP = str("ip");
    p.balancaIpPorta = i16("ip_porta");
    p.terminalDIF = i16("terminal_dif");
    p.detectar_porta_serial = i16("detectar_porta_serial");
    p.id_parametro_balanca_item = v("id_parametro_balanca_item").toDouble();
    p.id_parametro_balanca = v("id_parametro_balanca").toDouble();
    return p;
}

TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(data::Connection& c, int empresa,
                                                          const QString& estacao)
{
    // The query can return one row per default scale item, ordered by item id. A station with no
    // items still returns one row, because the padrao test treats null as 1.
    const data::Result r =
        c.exec(kCarregaParametrizacao, {{u"nome_estacao"_s, estacao}, {u"codigo_empresa"_s, empresa}});
    // A station without a row gets a default-constructed struct, which ConectaLeitorSerial treats
    // as having no parameters.
    if (r.isEmpty()) return {};
    // Only the first row is used, which is the lowest item id.
    return parametrizacaoDaLinha(r, 0);
}

TParametrizacaoPeriferico CarregaParametrizacaoPeriferico(int empresa, const QString& estacao)
{
    return CarregaParametrizacaoPeriferico(db(), empresa, estacao);
}

void setDiretorioTemporarioBase(const QString& base)
{
    g_tempBase = base;
}

QString DiretorioTemporario()
{
    // The configured base comes first, then the system temporary path; if both are empty,
    // /tmp/kolva/ is used, and otherwise the BROVANTI folder under the base. The trailing slash
    // lets callers append a file name directly.
    QString base = g_tempBase.isEmpty() ? QDir::tempPath() : g_tempBase;
    QString folder = base.isEmpty() ? u"/tmp/kolva/"_s : QDir(base).filePath(u"BROVANTI"_s) + u'/';
    QDir().mkpath(folder);
    return folder;
}

QString pastaConfiguracaoUsuario()
{
    // The generic configuration folder is used, or the home folder when it is unknown. The
    // trailing slash lets callers append PORT.INI.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString folder = QDir(base.isEmpty() ? QDir::homePath() : base).filePath(u"kolva"_s) + u'/';
    QDir().mkpath(folder);
    return folder;
}

namespace {

// Where a station without parameters finds the reader's last settings.
QString pastaLeituraPortIni()
{
    // The user's own file comes first, then the shared temporary folder. When neither exists, the
    // user's folder is returned, where the next save will write.
    const QString own = pastaConfiguracaoUsuario();
    if (QFileInfo::exists(own + kPortIni)) return own;
    // A station set up before each user had a file of their own keeps its reader.
    const QString shared = DiretorioTemporario();
    if (QFileInfo::exists(shared + kPortIni)) return shared;
    return own;
}

bool ehPortaSerial(const QString& path)
{
    // Symbolic links such as /dev/serial/by-id entries resolve to the device they point to; a path
    // that does not exist gives an empty string and false.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.isEmpty()) return false;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (QFileInfo(info.systemLocation()).canonicalFilePath() == device) return true;
    // Pseudo-terminals (socat's, a terminal program's) are not listed among the serial ports.
    static const QRegularExpression pty(u"^/dev/pts/[0-9]+$"_s);
    return pty.match(device).hasMatch();
}

} // namespace

QString resolvePortaSerial(const QString& name)
{
    // Example: "ttyusb0" is looked up under /dev, matchEntry finds ttyUSB0, and the result is
    // /dev/ttyUSB0. A name beginning with / is walked from the root, and any part that cannot be
    // found gives an empty result.
    const QString n = name.trimmed();
    if (n.isEmpty()) return {};
    const bool absolute = n.startsWith(u'/');
    QString path = absolute ? u"/"_s : u"/dev"_s;
    for (const QString& part : n.split(u'/', Qt::SkipEmptyParts)) {
        const QString found = matchEntry(QDir(path), part);
        if (found.isEmpty()) return {};
        path = QDir(path).filePath(found);
    }
    // Only a serial device is ever opened: the probe opens for writing, and a name such as
    // WATCHDOG or NULL must not reach a device that acts on being opened or written.
    return ehPortaSerial(path) ? path : QString();
}

bool PortaSerialExiste(const QString& name)
{
    // The check opens a separate port on the device and closes it again. Any failure to open, for
    // any reason, reads as the port not existing.
    const QString device = resolvePortaSerial(name);
    if (device.isEmpty()) return false;
    QSerialPort probe;
    probe.setPortName(device);
    if (!probe.open(QIODevice::ReadWrite)) return false;
    probe.close();
    return true;
}

void GravaConfiguracaoPorta(QObject* component, const QString& folder, const QString& file)
{
    // Objects that are not QSerialPort instances are ignored.
    auto* port = qobject_cast<QSerialPort*>(component);
    if (!port) return;
    try {
        const QString dir = folder.trimmed().isEmpty() ? pastaConfiguracaoUsuario() : folder.trimmed();
        QSettings ini(QDir(dir).filePath(file), QSettings::IniFormat);
        // Each port writes under its object name, or ComPort when it has none, so several ports
        // can share one file. CarregaConfiguracaoPorta uses the same rule to find its group.
        ini.beginGroup(component->objectName().isEmpty() ? u"ComPort"_s : component->objectName());
        ini.setValue(u"Port"_s, port->portName());
        const qint32 rate = port->baudRate();
        // A standard rate drops any CustomBaudRate left over, so a later load cannot pick up an
        // old custom value.
        if (isStandardRate(rate)) {
            ini.setValue(u"BaudRate"_s, rate);
            ini.remove(u"CustomBaudRate"_s);
        } else {
            ini.setValue(u"BaudRate"_s, u"Custom"_s);
            ini.setValue(u"CustomBaudRate"_s, rate);
        }
        ini.setValue(u"StopBits"_s, stopText(port->stopBits()));
        ini.setValue(u"DataBits"_s, int(port->dataBits()));
        ini.setValue(u"Parity"_s, parityText(port->parity()));
        ini.setValue(u"FlowControl"_s, flowText(port->flowControl()));
        ini.endGroup();
        // Writes the file now rather than when the QSettings object is destroyed.
        ini.sync();
    } catch (...) {
        // Storing the last settings is a convenience; the reader works without it.
    }
}

void CarregaConfiguracaoPorta(QSerialPort* port, const QString& folder, const QString& file)
{
    // A missing file, a missing group or a missing key leaves that setting on the port as it was.
    if (!port) return;
    const QString dir = folder.trimmed().isEmpty() ? pastaConfiguracaoUsuario() : folder.trimmed();
    const QString path = QDir(dir).filePath(file);
    if (!QFileInfo::exists(path)) return;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(port->objectName().isEmpty() ? u"ComPort"_s : port->objectName());
    auto text = [&](const QString& key) { return ini.value(key).toString().trimmed(); };
    if (ini.contains(u"Port"_s)) port->setPortName(text(u"Port"_s));
    if (ini.contains(u"BaudRate"_s)) {
        bool ok = false;
        // "Custom" does not parse as a number, so the load falls back to CustomBaudRate; a value
        // of zero or below in either key is ignored.
        const int rate = text(u"BaudRate"_s).toInt(&ok);
        if (ok && rate > 0)
            port->setBaudRate(rate);
        else if (ini.contains(u"CustomBaudRate"_s) && text(u"CustomBaudRate"_s).toInt() > 0)
            port->setBaudRate(text(u"CustomBaudRate"_s).toInt());
    }
    if (ini.contains(u"StopBits"_s)) {
        const QString s = text(u"StopBits"_s);
        port->setStopBits(s == u"1.5"_s ? QSerialPort::OneAndHalfStop
                          : s == u"2"_s ? QSerialPort::TwoStop
                                        : QSerialPort::OneStop);
    }
    if (ini.contains(u"DataBits"_s)) {
        const int bits = text(u"DataBits"_s).toInt();
        // Values outside 5 to 8 bits are ignored.
        if (bits >= 5 && bits <= 8) port->setDataBits(QSerialPort::DataBits(bits));
    }
    if (ini.contains(u"Parity"_s)) {
        const QString s = text(u"Parity"_s);
        // Text that matches no name leaves the parity unchanged; flow control below works the same
        // way.
        for (auto p : {QSerialPort::NoParity, QSerialPort::EvenParity, QSerialPort::OddParity,
                       QSerialPort::MarkParity, QSerialPort::SpaceParity})
            if (s.compare(parityText(p), Qt::CaseInsensitive) == 0) port->setParity(p);
    }
    if (ini.contains(u"FlowControl"_s)) {
        const QString s = text(u"FlowControl"_s);
        for (auto f :
             {QSerialPort::NoFlowControl, QSerialPort::HardwareControl, QSerialPort::SoftwareControl})
            if (s.compare(flowText(f), Qt::CaseInsensitive) == 0) port->setFlowControl(f);
    }
    ini.endGroup();
}

// A closed port is left as it is. The settings are saved before closing, so they are the ones the
// port was opened with; clear drops any unread or unsent bytes.
void DesconectaLeitorSerial(QObject* component)
{
    auto* port = qobject_cast<QSerialPort*>(component);
    if (!port || !port->isOpen()) return;
    GravaConfiguracaoPorta(port, pastaConfiguracaoUsuario(), kPortIni);
    port->clear(QSerialPort::AllDirections);
    port->close();
}

// The parameters are taken by value, so filling in the port name from PORT.INI changes only this
// call's copy.
bool ConectaLeitorSerial(QObject* component, DataPacket* packet, TParametrizacaoPeriferico p)
{
    // Closing first lets the probe below open the device this port may still hold.
    DesconectaLeitorSerial(component);
    auto* port = qobject_cast<QSerialPort*>(component);
    if (!port) {
        ui::messageBox(u"Dispositivo desconhecido.\nEntre em contato com o suporte técnico!"_s, kAdvertencia,
                       QMessageBox::Ok, ui::Icon::Warning);
        return false;
    }
    if (!p.Parametrizado) {
        // PORT.INI's port name takes the place of the missing parameter, so the existence check
        // below tests it.
        CarregaConfiguracaoPorta(port, pastaLeituraPortIni(), kPortIni);
        p.PortaComunicacaoLeitor = port->portName();
    }
    if (!PortaSerialExiste(p.PortaComunicacaoLeitor)) {
        ui::messageBox(u"Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível."_s.arg(
                           p.PortaComunicacaoLeitor),
                       kAdvertencia, QMessageBox::Ok, ui::Icon::Warning);
        return false;
    }
    if (p.Parametrizado) {
        // The stored name is upper case; the device is found without regard to case.
        port->setPortName(resolvePortaSerial(p.PortaComunicacaoLeitor));
        // Only these rates come from the database; any other value leaves the port at its current
        // rate, which is 9600 for a new ComPort.
        if (QList<qint32>{2400, 4800, 9600, 14400, 19200, 38400}.contains(p.BitsSegundosLeitor))
            port->setBaudRate(p.BitsSegundosLeitor);
        if (p.BitsDadosLeitor >= 5 && p.BitsDadosLeitor <= 8)
            port->setDataBits(QSerialPort::DataBits(p.BitsDadosLeitor));
        // A stored 1 gives one stop bit and 1.5 gives one and a half; any other value gives two.
        port->setStopBits(p.BitsParadaLeitor == 1     ? QSerialPort::OneStop
                          : p.BitsParadaLeitor == 1.5 ? QSerialPort::OneAndHalfStop
                                                      : QSerialPort::TwoStop);
        port->setParity(toQt(p.ParidadeLeitor));
        port->setFlowControl(toQt(p.ControleFluxoLeitor));
    } else {
        // The name loaded from PORT.INI is replaced by the device path it resolves to.
        port->setPortName(resolvePortaSerial(port->portName()));
    }
    try {
        // The packet is linked and its strings set before the port opens, so the first bytes are
        // framed with these strings; reset drops any half packet left from earlier.
        if (packet) {
            packet->setComPort(port);
            packet->setStartString(p.StringInicioLeitor);
            packet->setStopString(p.StringFimLeitor);
            packet->reset();
        }
        // A ComPort tells its window before it opens (the window sets the stop string there).
        if (!port->open(QIODevice::ReadWrite)) return false;
        // Drops anything the driver queued around the moment of opening.
        port->clear(QSerialPort::AllDirections);
        return true;
    } catch (...) {
        return false;
    }
}

// True only when every listed field matches; fields outside this list do not change the result.
bool mesmaLeituraSerial(const TParametrizacaoPeriferico& a, const TParametrizacaoPeriferico& b)
{
    return a.Parametrizado == b.Parametrizado && a.TerminalSemPortaSerial == b.TerminalSemPortaSerial &&
           a.TipoLeitor == b.TipoLeitor && a.PortaComunicacaoLeitor == b.PortaComunicacaoLeitor &&
           a.StringInicioLeitor == b.StringInicioLeitor && a.BitsSegundosLeitor == b.BitsSegundosLeitor &&
           a.BitsDadosLeitor == b.BitsDadosLeitor && a.BitsParadaLeitor == b.BitsParadaLeitor &&
           a.ParidadeLeitor == b.ParidadeLeitor && a.ControleFluxoLeitor == b.ControleFluxoLeitor;
}

namespace {
// A name that does not resolve to a serial device is not opened; the message then shows the name
// as it was typed.
bool abreAvisando(QSerialPort* port)
{
    // The name typed in the set-up dialog opens only a serial device, as the station's does.
    const QString device = resolvePortaSerial(port->portName());
    if (!device.isEmpty()) port->setPortName(device);
    if (!device.isEmpty() && port->open(QIODevice::ReadWrite)) {
        port->clear(QSerialPort::AllDirections);
        return true;
    }
    ui::messageBox(
        u"Porta de Comunicação parametrizada \"%1\" não existe ou está indisponível."_s.arg(port->portName()),
        kAdvertencia, QMessageBox::Ok, ui::Icon::Warning);
    return false;
}
} // namespace

bool ConfiguraLeitorSerial(QSerialPort* port, QWidget* owner)
{
    // The port is closed while the dialog is shown. Cancel reopens it only if it was open before.
    // OK saves the new settings and opens the port, whether it was open before or not.
    const bool estavaAberta = port->isOpen();
    if (estavaAberta) port->close();
    PortSetupDialog dialog(port, owner);
    if (ui::showModal(&dialog) != QDialog::Accepted) return estavaAberta && abreAvisando(port);
    GravaConfiguracaoPorta(port, pastaConfiguracaoUsuario(), kPortIni);
    return abreAvisando(port);
}

bool ConfirmaExclusao(const QString& question)
{
    // Only the Yes button gives true; No or closing the box gives false.
    return ui::messageBox(question, u".:: Excluir Registro ::."_s, QMessageBox::Yes | QMessageBox::No,
                          ui::Icon::Question) == QMessageBox::Yes;
}

} // namespace kolva
