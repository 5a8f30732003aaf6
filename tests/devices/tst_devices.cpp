// Station devices: packet framing, the station record's decoding and loading, PORT.INI,
// port names, and the reader's port through real pseudo-terminals.
#include "ComPort.h"
#include "DataPacket.h"
#include "PortSetupDialog.h"
#include "Rotinas.h"
#include "ScanQueue.h"
#include "U_Datamodule_Library.h"
#include "module_globals.h"
#include "ptypair.h"
#include "testdb.h"
#include "ui.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <libpq-fe.h>

using namespace kolva;
using namespace Qt::StringLiterals;

// Holds the test database, a raw connection to it handed to the module at startup, and a temporary
// folder used as the temporary base and as this user's configuration folder.
class TstDevices : public QObject
{
    Q_OBJECT
    std::unique_ptr<test::TestDb> m_db;
    // Opened from m_db in initTestCase and released with PQfinish in cleanupTestCase.
    PGconn* m_host = nullptr;
    QTemporaryDir m_temp;

    // Runs one statement with named parameters and returns its result; the tests use it to make
    // and remove their own rows.
    data::Result sql(const QString& s, const data::Params& p = {}) { return db().exec(s, p); }

    // A station row of its own for company 1, removed when the scope ends.
    auto station(const QString& name, const QString& columns, const QString& values)
    {
        // The new id is one past the largest in the table, or 1 when it is empty. Extra columns
        // and values get a leading comma only when given, so "porta, bits_segundos, paridade"
        // becomes ", porta, bits_segundos, paridade" after estacao.
        sql(u"insert into kolva_pcp.parametro_balanca (id_parametro_balanca, codigo_empresa, estacao%1)"
            " values ((select coalesce(max(id_parametro_balanca), 0) + 1 from kolva_pcp.parametro_balanca),"
            " 1, :e%2)"_s.arg(columns.isEmpty() ? QString() : u", "_s + columns,
                              values.isEmpty() ? QString() : u", "_s + values),
            {{u"e"_s, name}});
        // The items are found through the station row, so they are deleted first while that row
        // still exists; the row lives as long as the returned guard.
        return qScopeGuard([this, name] {
            sql(u"delete from kolva_pcp.parametro_balanca_item where id_parametro_balanca in"
                " (select id_parametro_balanca from kolva_pcp.parametro_balanca where estacao = :e)"_s,
                {{u"e"_s, name}});
            sql(u"delete from kolva_pcp.parametro_balanca where estacao = :e"_s, {{u"e"_s, name}});
        });
    }

private slots:
    // Opens the raw connection before moduleStartup and DBSync use it; the temporary base and
    // XDG_CONFIG_HOME put the temporary files and PORT.INI under m_temp, away from the real user's
    // folders.
    void initTestCase()
    {
        m_db = std::make_unique<test::TestDb>();
        m_host = m_db->openRaw(1);
        moduleStartup();
        DBSync(m_host);
        setDiretorioTemporarioBase(m_temp.path());
        // This user's configuration folder (PORT.INI) is the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(u"config"_s)));
    }
    // Unloads the module before closing the raw connection it was given, then removes the
    // database.
    void cleanupTestCase()
    {
        moduleUnload();
        PQfinish(m_host);
        m_db.reset();
    }

    // ------------------------------------------------------------------ framing

    void framing_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("packets");
        using L = QList<QByteArray>;
        QTest::newRow("one packet") << QByteArray() << L{"10010000100101001000\r\n"}
                                    << L{"10010000100101001000"};
        QTest::newRow("split across reads")
            << QByteArray() << L{"1001000", "0100101001", "000\r", "\n"} << L{"10010000100101001000"};
        QTest::newRow("two in one read") << QByteArray() << L{"111\r\n222\r\n3"} << L{"111", "222"};
        // CR or LF alone never ends a packet; only the pair does.
        QTest::newRow("CR only is never handed over") << QByteArray() << L{"111\r222\r", "333\r"} << L{};
        QTest::newRow("LF only neither") << QByteArray() << L{"111\n222\n"} << L{};
        QTest::newRow("start string, noise before it dropped") << QByteArray("\x02")
                                                               << L{"xx\x02"
                                                                    "123\r\n"}
                                                               << L{"123"};
        QTest::newRow("start string split across reads")
            << QByteArray("<S>") << L{"junk<", "S>12", "3\r\n<S>4", "56\r\n"} << L{"123", "456"};
        QTest::newRow("text without start string ignored")
            << QByteArray("<S>") << L{"999\r\n<S>123\r\n"} << L{"123"};
        // A new start before the CR LF discards the partial "12", so only "345" comes out.
        QTest::newRow("a packet cut short by a new start")
            << QByteArray("<S>") << L{"<S>12<S>345\r\n"} << L{"345"};
        QTest::newRow("empty packet") << QByteArray() << L{"\r\n"} << L{""};
    }
    // Feeds each chunk in turn to one framer and gathers what it returns. Example: with start
    // "<S>", the chunks "junk<", "S>12", "3\r\n<S>4", "56\r\n" give "123" and then "456", even
    // though the marker itself is split across two reads.
    void framing()
    {
        QFETCH(QByteArray, start);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, packets);
        PacketFramer f;
        f.startString = start;
        QList<QByteArray> got;
        for (const QByteArray& c : chunks)
            got += f.feed(c);
        QCOMPARE(got, packets);
    }

    // maxPending caps the unterminated text held: 200 digits with no CR LF yield nothing and leave
    // at most 64 pending, and a later "12\r\n" frames as exactly "12", with no leftover 7s in
    // front.
    void framingDropsRunawayText()
    {
        PacketFramer f;
        f.maxPending = 64;
        QVERIFY(f.feed(QByteArray(200, '7')).isEmpty());
        QVERIFY(f.pending().size() <= 64);
        QCOMPARE(f.feed("12\r\n"), QList<QByteArray>{"12"});
    }

    // ------------------------------------------------------------------ the station record

    void decoding_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("flow");
        using P = TParidadePeriferico;
        using F = TControleFluxo;
        QTest::newRow("nenhum") << QVariant(u"Nenhum"_s) << int(P::ppNenhum) << int(F::cfNenhum);
        QTest::newRow("par") << QVariant(u"par"_s) << int(P::ppPar) << int(F::cfNenhum);
        QTest::newRow("ímpar with accent") << QVariant(u"ímpar"_s) << int(P::ppImpar) << int(F::cfNenhum);
        QTest::newRow("IMPAR without accent") << QVariant(u"IMPAR"_s) << int(P::ppEspaco) << int(F::cfNenhum);
        QTest::newRow("marca") << QVariant(u"MARCA"_s) << int(P::ppMarca) << int(F::cfNenhum);
        QTest::newRow("empty") << QVariant(u""_s) << int(P::ppEspaco) << int(F::cfNenhum);
        QTest::newRow("null") << QVariant() << int(P::ppEspaco) << int(F::cfNenhum);
        QTest::newRow("hardware") << QVariant(u"Hardware"_s) << int(P::ppEspaco) << int(F::cfHardware);
        QTest::newRow("software") << QVariant(u"SOFTWARE"_s) << int(P::ppEspaco) << int(F::cfSoftware);
    }
    // Both decoders read the same text. Parity ignores case, takes "ímpar" only with its accent
    // and gives ppEspaco for unknown, empty or null text, while "Nenhum" gives ppNenhum. Flow
    // control falls back to cfNenhum.
    void decoding()
    {
        QFETCH(QVariant, text);
        QFETCH(int, parity);
        QFETCH(int, flow);
        QCOMPARE(int(decodificaParidade(text)), parity);
        QCOMPARE(int(decodificaControleFluxo(text)), flow);
    }

    // With no row for the station, Parametrizado stays false and the defaults hold: both
    // stabilization flags 1, no serial-less terminal flag, empty reader port and type, ppNenhum
    // parity and a zero id.
    void stationWithoutRowKeepsTheDefaults()
    {
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(db(), 1, u"NENHUMA"_s);
        QVERIFY(!p.Parametrizado);
        QCOMPARE(p.UtilizaEstabilizacaoBalanca, 1);
        QCOMPARE(p.UtilizaEstabilizacaoBalancao, 1);
        QCOMPARE(p.TerminalSemPortaSerial, 0);
        QVERIFY(p.PortaComunicacaoLeitor.isEmpty() && p.TipoLeitor.isEmpty());
        QCOMPARE(int(p.ParidadeLeitor), int(TParidadePeriferico::ppNenhum));
        QCOMPARE(p.id_parametro_balanca.toDouble(), 0.0);
    }

    void stationRowIsDecoded()
    {
        // paridade_leitor is null and decodes like an empty value; equip_clas_paridade is "IMPAR"
        // without its accent, which also gives ppEspaco.
        auto undo = station(u"TSTLEITOR"_s,
                            u"porta_leitor, tipo_leitor, string_inicio_leitor, bits_segundos_leitor, "
                            "bits_dados_leitor, bits_parada_leitor, paridade_leitor, controle_fluxo_leitor, "
                            "caracter_estab, variacao_verificacao_peso, equip_clas_bits_parada, "
                            "porta_leitor_2, usa_spool_impressao_etiqueta, terminal_sem_porta_serial, "
                            "balanca, equip_clas_paridade"_s,
                            u"'/dev/ttyusb0', 'S', '#', 19200, 7, 1.5, null, 'software', 'XYZ', 2.5, 1.5, "
                            "'com3', 1, 0, 'modelo', 'IMPAR'"_s);
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(db(), 1, u"TSTLEITOR"_s);
        QVERIFY(p.Parametrizado);
        QCOMPARE(p.PortaComunicacaoLeitor, u"/DEV/TTYUSB0"_s); // upper case
        QCOMPARE(p.PortaComunicacaoLeitor2, u"COM3"_s);
        QCOMPARE(p.TipoLeitor, u"S"_s);
        QCOMPARE(p.StringInicioLeitor, u"#"_s);
        QCOMPARE(p.BitsSegundosLeitor, 19200);
        QCOMPARE(p.BitsDadosLeitor, 7);
        QCOMPARE(p.BitsParadaLeitor, 1.5);
        QCOMPARE(int(p.ParidadeLeitor), int(TParidadePeriferico::ppEspaco)); // empty column: space
        QCOMPARE(int(p.ControleFluxoLeitor), int(TControleFluxo::cfSoftware));
        QCOMPARE(p.CaracterEstab, u"X"_s);        // first character only
        QCOMPARE(p.VariacaoVerificacaoPeso, 3.0); // read as a whole number (2.5 rounds away)
        QCOMPARE(p.EquipClasBitsParada, 2.0);     // 1.5 becomes 2
        QCOMPARE(int(p.EquipClasParidade), int(TParidadePeriferico::ppEspaco));
        QVERIFY(p.UsaSpoolImpressaoEtiqueta);
        QCOMPARE(p.Balanca, u"MODELO"_s);           // no scale item: the station's, upper case
        QCOMPARE(p.TipoRotinaBalanca, u"G"_s);      // no model: "G"
        QCOMPARE(p.UtilizaEstabilizacaoBalanca, 0); // a row with the column null reads 0
        QVERIFY(p.id_parametro_balanca.toDouble() > 0);
    }

    // The station gives port COM7 and even parity; scale 2 has two items, the second marked padrao
    // and without a port. Loading takes rate and buffer from the default item, port and parity
    // from the station, and name and routine from the scale model.
    void defaultScaleItemOverridesTheStation()
    {
        auto undo = station(u"TSTBALANCA"_s, u"porta, bits_segundos, paridade"_s, u"'COM7', 4800, 'PAR'"_s);
        const int id = sql(u"select id_parametro_balanca from kolva_pcp.parametro_balanca where estacao = "
                           "'TSTBALANCA'"_s)
                           .value(0, 0)
                           .toInt();
        // Item ids come from the station id, so station 12 gets items 127 and 128; the second has
        // padrao 1 and a null port.
        sql(u"insert into kolva_pcp.parametro_balanca_item (id_parametro_balanca_item, id_parametro_balanca,"
            " id_balanca, padrao, porta, bits_segundos, tamanho_buffer) values"
            " (:i * 10 + 7, :i, 2, 0, 'COM8', 2400, 10), (:i * 10 + 8, :i, 2, 1, null, 38400, 32)"_s,
            {{u"i"_s, id}});
        const TParametrizacaoPeriferico p = CarregaParametrizacaoPeriferico(db(), 1, u"TSTBALANCA"_s);
        QCOMPARE(p.PortaComunicacao, u"COM7"_s); // the item has none: the station's
        QCOMPARE(p.BitsSegundos, 38400);         // the default item's
        QCOMPARE(p.TamanhoBuffer, 32);
        QCOMPARE(p.Balanca, u"FILIZOLA MF"_s); // the model's name and routine
        QCOMPARE(p.TipoRotinaBalanca, u"F"_s);
        QCOMPARE(p.FormaEnvioPeso, 2);
        QCOMPARE(int(p.Paridade), int(TParidadePeriferico::ppPar));
        // The loaded item id is the default one's, id * 10 + 8.
        QCOMPARE(p.id_parametro_balanca_item.toDouble(), double(id * 10 + 8));
    }

    // ------------------------------------------------------------------ PORT.INI and port names

    void portIniRoundTrip()
    {
        // Writes every setting into PORT.INI under a section named by the port's objectName, reads
        // it back into a second port of the same name, and then shows that a missing key leaves
        // the port's own value.
        QTemporaryDir dir;
        ComPort port;
        port.setObjectName(u"ComPortLeitor"_s);
        port.setPortName(u"/dev/ttyS3"_s);
        port.setBaudRate(19200);
        port.setDataBits(QSerialPort::Data7);
        port.setParity(QSerialPort::EvenParity);
        port.setStopBits(QSerialPort::TwoStop);
        port.setFlowControl(QSerialPort::HardwareControl);
        GravaConfiguracaoPorta(&port, dir.path(), u"PORT.INI"_s);
        // Reading the file directly checks the stored form: numbers for rate and data bits, words
        // for parity and flow control, and "2" for two stop bits.
        QSettings ini(dir.filePath(u"PORT.INI"_s), QSettings::IniFormat);
        QCOMPARE(ini.childGroups(), QStringList{u"ComPortLeitor"_s});
        ini.beginGroup(u"ComPortLeitor"_s);
        QCOMPARE(ini.value(u"BaudRate"_s).toInt(), 19200);
        QCOMPARE(ini.value(u"DataBits"_s).toInt(), 7);
        QCOMPARE(ini.value(u"Parity"_s).toString(), u"Even"_s);
        QCOMPARE(ini.value(u"StopBits"_s).toString(), u"2"_s);
        QCOMPARE(ini.value(u"FlowControl"_s).toString(), u"Hardware"_s);
        // Port must be written; its exact text is not checked, only that loading gives back the
        // same port name.
        QVERIFY(!ini.value(u"Port"_s).toString().isEmpty());
        ini.endGroup();

        ComPort back; // same name: the same section
        back.setObjectName(u"ComPortLeitor"_s);
        CarregaConfiguracaoPorta(&back, dir.path(), u"PORT.INI"_s);
        QCOMPARE(back.portName(), port.portName());
        QCOMPARE(back.baudRate(), 19200);
        QCOMPARE(back.dataBits(), QSerialPort::Data7);
        QCOMPARE(back.parity(), QSerialPort::EvenParity);
        QCOMPARE(back.stopBits(), QSerialPort::TwoStop);
        QCOMPARE(back.flowControl(), QSerialPort::HardwareControl);

        // A missing key keeps the port's own value; a custom rate has its own key.
        ini.beginGroup(u"ComPortLeitor"_s);
        // Parity is removed from the file, so partial's Mark parity, set before loading, must
        // survive the load.
        ini.remove(u"Parity"_s);
        ini.endGroup();
        // Writes the removal to disk before CarregaConfiguracaoPorta reads the file itself.
        ini.sync();
        ComPort partial;
        partial.setObjectName(u"ComPortLeitor"_s);
        partial.setParity(QSerialPort::MarkParity);
        CarregaConfiguracaoPorta(&partial, dir.path(), u"PORT.INI"_s);
        QCOMPARE(partial.parity(), QSerialPort::MarkParity);
        partial.setBaudRate(12345);
        GravaConfiguracaoPorta(&partial, dir.path(), u"PORT.INI"_s);
        // A new QSettings reads the file as written, not a value cached by ini.
        QSettings again(dir.filePath(u"PORT.INI"_s), QSettings::IniFormat);
        QCOMPARE(again.value(u"ComPortLeitor/CustomBaudRate"_s).toInt(), 12345);
    }

    void temporaryFolderIsCreated()
    {
        // The folder lies under the base set in initTestCase, ends in a slash, and exists after
        // the call.
        const QString dir = DiretorioTemporario();
        QVERIFY(dir.endsWith(u"BROVANTI/"_s));
        QVERIFY(QFileInfo(dir).isDir());
    }

    void portNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("device");
        // Devices that are not serial ports are never taken, whatever they are called.
        QTest::newRow("not a serial port, by path") << u"/dev/null"_s << QString();
        QTest::newRow("not a serial port, upper case") << u"/DEV/NULL"_s << QString();
        QTest::newRow("not a serial port, bare name") << u"NULL"_s << QString();
        QTest::newRow("the pseudo-terminal multiplexer") << u"/DEV/PTMX"_s << QString();
        // A link under m_temp pointing at /dev/null: the test expects the target and not the
        // link's name to decide.
        const QString link = m_temp.filePath(u"ttyNulo"_s);
        QFile::link(u"/dev/null"_s, link);
        QTest::newRow("a link to what is not a serial port") << link << QString();
        QTest::newRow("missing") << u"/DEV/TTYKOLVA99"_s << QString();
        QTest::newRow("COM name without such a device") << u"COM1"_s << QString();
        QTest::newRow("empty") << QString() << QString();
        // The machine's own serial ports, where it has any.
        const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
        // These rows exist only on a machine with a serial port, so elsewhere the positive cases
        // are not run.
        if (!ports.isEmpty()) {
            const QString device = ports.first().systemLocation();
            // Both the upper-cased path and the bare upper-cased name resolve to the device's real
            // path.
            QTest::newRow("a serial port, upper case") << device.toUpper() << device;
            QTest::newRow("a serial port, bare name") << ports.first().portName().toUpper() << device;
        }
    }
    // Expects the device path for a usable name and an empty string for anything else.
    void portNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, device);
        QCOMPARE(resolvePortaSerial(name), device);
    }
    // The pseudo-terminal's reader path, upper-cased, still resolves to its exact path and counts
    // as present.
    void ptyPortFoundInUpperCase()
    {
        test::PtyPair pty(u"ttyKolvaA"_s);
        QVERIFY(pty.ready());
        QCOMPARE(resolvePortaSerial(pty.reader().toUpper()), pty.reader());
        QVERIFY(PortaSerialExiste(pty.reader().toUpper()));
        // Held by another port it counts as missing.
        QSerialPort holder;
        holder.setPortName(pty.reader());
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));
        // While holder has it open, the same port reads as absent.
        QVERIFY(!PortaSerialExiste(pty.reader().toUpper()));
        holder.close();
        // Once closed it counts as present again, here by its exact path.
        QVERIFY(PortaSerialExiste(pty.reader()));
    }

    // ------------------------------------------------------------------ connecting the reader

    void connectFromStationParameters()
    {
        // Bits, stop bits, parity and start string come from p; a rate the reader does not take
        // leaves the port's 4800; and the stop string set in beforeOpen wins over p's "!".
        test::PtyPair pty(u"ttyKolvaB"_s);
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.TipoLeitor = u"S"_s;
        p.PortaComunicacaoLeitor = pty.reader().toUpper();
        p.BitsSegundosLeitor = 115200; // not one the reader takes: the rate stays
        p.BitsDadosLeitor = 7;
        p.BitsParadaLeitor = 0; // not set: two stop bits
        p.ParidadeLeitor = TParidadePeriferico::ppImpar;
        p.StringInicioLeitor = u"#"_s;
        p.StringFimLeitor = u"!"_s; // replaced by CR LF when the port opens
        ComPort port;
        port.setObjectName(u"ComPortLeitor"_s);
        port.setBaudRate(4800);
        DataPacket packet;
        // beforeOpen runs while the port opens and sets the stop string to CR LF, which is what
        // the packet must report afterwards.
        connect(&port, &ComPort::beforeOpen, &packet, [&] { packet.setStopString(u"\r\n"_s); });
        QSignalSpy packets(&packet, &DataPacket::packet);
        QVERIFY(ConectaLeitorSerial(&port, &packet, p));
        QVERIFY(port.isOpen());
        QCOMPARE(port.baudRate(), 4800);
        QCOMPARE(port.dataBits(), QSerialPort::Data7);
        QCOMPARE(port.stopBits(), QSerialPort::TwoStop);
        QCOMPARE(port.parity(), QSerialPort::OddParity);
        QCOMPARE(packet.startString(), u"#"_s);
        QCOMPARE(packet.stopString(), u"\r\n"_s);

        // Three writes: "#1234", "5!\r" and "\n#999\r". Between # and CR LF lies "12345!"; "999"
        // has no CR LF yet, so exactly one packet is emitted.
        pty.send("#1234");
        pty.send("5!\r");
        pty.send("\n#999\r");
        // QTRY_COMPARE spins the event loop until the packet arrives or the wait times out.
        QTRY_COMPARE(packets.size(), 1);
        QCOMPARE(packets.at(0).at(0).toString(), u"12345!"_s);

        // Disconnecting stores the settings for a station without parameters.
        DesconectaLeitorSerial(&port);
        QVERIFY(!port.isOpen());
        // The file is read from this user's configuration folder, which lies under the
        // XDG_CONFIG_HOME set in initTestCase.
        QSettings ini(pastaConfiguracaoUsuario() + u"PORT.INI"_s, QSettings::IniFormat);
        QCOMPARE(ini.value(u"ComPortLeitor/DataBits"_s).toInt(), 7);
        QCOMPARE(ini.value(u"ComPortLeitor/Parity"_s).toString(), u"Odd"_s);

        // Without a station row the port comes back from PORT.INI.
        ComPort fresh;
        fresh.setObjectName(u"ComPortLeitor"_s);
        DataPacket freshPacket;
        // An empty parameter set is not Parametrizado, so the port's settings come from the
        // PORT.INI written just above.
        QVERIFY(ConectaLeitorSerial(&fresh, &freshPacket, TParametrizacaoPeriferico{}));
        QCOMPARE(fresh.dataBits(), QSerialPort::Data7);
        QCOMPARE(fresh.parity(), QSerialPort::OddParity);
        DesconectaLeitorSerial(&fresh);
    }

    // Three refusals, each with a warning the script answers: a port that does not exist, a port
    // held open by another QSerialPort, and an object that is not a port.
    void missingOrBusyPortWarns()
    {
        test::PtyPair pty(u"ttyKolvaC"_s);
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.PortaComunicacaoLeitor = u"/DEV/TTYKOLVA99"_s;
        ComPort port;
        DataPacket packet;
        {
            // An empty verify() result is the pass condition; SCRIPT_PROBLEMS gives its text for
            // the failure message.
            ui::Script script;
            script.answer(
                u"Porta de Comunicação parametrizada \"/DEV/TTYKOLVA99\" não existe ou está indisponível."_s);
            QVERIFY(!ConectaLeitorSerial(&port, &packet, p));
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
            QCOMPARE(script.messages.first().caption, u".:: Advertência ::."_s);
        }
        QSerialPort holder;
        holder.setPortName(pty.reader());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        // The real device, upper-cased, so only holder's open makes it unavailable.
        p.PortaComunicacaoLeitor = pty.reader().toUpper();
        {
            ui::Script script;
            script.answer(u"não existe ou está indisponível."_s);
            QVERIFY(!ConectaLeitorSerial(&port, &packet, p));
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        }
        // After both refusals the port must still be closed.
        QVERIFY(!port.isOpen());
        {
            ui::Script script;
            script.answer(u"Dispositivo desconhecido."_s);
            // A plain QObject where a port is expected must be refused with a warning.
            QObject notAPort;
            QVERIFY(!ConectaLeitorSerial(&notAPort, &packet, p));
            QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        }
    }

    // What the reader opening with a packet half read must not do: glue that half to the
    // next code. Each opening of the port starts the framing afresh.
    void halfAPacketDiesWithTheOpening_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed and opened again") << u"reopen"_s;
        QTest::newRow("set up by hand") << u"ok"_s;
        QTest::newRow("set up by hand, cancelled") << u"cancel"_s;
        QTest::newRow("connected again") << u"connect"_s;
    }
    // Half a packet is pending when the port is opened again in one of four ways; afterwards a
    // full packet must arrive alone, without the old 1001000 in front of it.
    void halfAPacketDiesWithTheOpening()
    {
        QFETCH(QString, how);
        test::PtyPair pty(u"ttyKolvaM"_s);
        TParametrizacaoPeriferico p;
        p.Parametrizado = true;
        p.TipoLeitor = u"S"_s;
        p.PortaComunicacaoLeitor = pty.reader().toUpper();
        p.BitsSegundosLeitor = 9600;
        p.BitsDadosLeitor = 8;
        p.BitsParadaLeitor = 1;
        ComPort port;
        port.setObjectName(u"ComPortLeitor"_s);
        DataPacket packet;
        connect(&port, &ComPort::beforeOpen, &packet, [&] { packet.setStopString(u"\r\n"_s); });
        QSignalSpy packets(&packet, &DataPacket::packet);
        QVERIFY(ConectaLeitorSerial(&port, &packet, p));
        pty.send("1001000");
        // Waits until the seven digits sit in the packet's buffer, so the reopening below really
        // has half a packet to drop.
        QTRY_COMPARE(packet.pending(), QByteArray("1001000"));

        ui::Script script;
        if (how == u"reopen"_s) {
            port.close();
            QVERIFY(port.open(QIODevice::ReadWrite));
        } else if (how == u"connect"_s) {
            QVERIFY(ConectaLeitorSerial(&port, &packet, p));
        } else {
            // In the two dialog rows the script presses OK or Cancel in F_ConfiguraPorta; either
            // way the port must end open with the framing reset.
            script.modal(u"F_ConfiguraPorta"_s, [&](QDialog* d) {
                auto* buttons = d->findChild<QDialogButtonBox*>();
                buttons->button(how == u"ok"_s ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
                return d->result();
            });
            QVERIFY(ConfiguraLeitorSerial(&port, nullptr));
        }
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(port.isOpen());
        // Sent after the reopening: a kept half would make the packet start with 1001000.
        pty.send("10010000100101001000\r\n");
        QTRY_COMPARE(packets.size(), 1);
        QCOMPARE(packets.at(0).at(0).toString(), u"10010000100101001000"_s);
        DesconectaLeitorSerial(&port);
    }

    // DTR low and RTS in handshake, as the reader is designed, on every opening. A
    // pseudo-terminal has no control lines to read back, so what the port asked of them is
    // what is checked.
    void controlLinesAtOpen_data()
    {
        QTest::addColumn<int>("flow");
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("rtsByHandshake");
        using F = TControleFluxo;
        QTest::newRow("no flow control") << int(F::cfNenhum) << false << false;
        QTest::newRow("software flow control") << int(F::cfSoftware) << false << false;
        QTest::newRow("hardware flow control: RTS is the handshake") << int(F::cfHardware) << false << true;
        QTest::newRow("set up by hand") << int(F::cfNenhum) << true << false;
    }
    // dtrAtOpen and rtsAtOpen hold what the port asked of each line when it opened; rtsAtOpen is
    // expected empty exactly when hardware flow control has RTS.
    void controlLinesAtOpen()
    {
        QFETCH(int, flow);
        QFETCH(bool, byHand);
        QFETCH(bool, rtsByHandshake);
        test::PtyPair pty(u"ttyKolvaL"_s);
        ComPort port;
        port.setObjectName(u"ComPortLeitor"_s);
        DataPacket packet;
        connect(&port, &ComPort::beforeOpen, &packet, [&] { packet.setStopString(u"\r\n"_s); });
        ui::Script script;
        if (byHand) {
            port.setPortName(pty.reader());
            script.modal(u"F_ConfiguraPorta"_s, [&](QDialog* d) {
                d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
                return d->result();
            });
            QVERIFY(ConfiguraLeitorSerial(&port, nullptr));
        } else {
            TParametrizacaoPeriferico p;
            p.Parametrizado = true;
            p.TipoLeitor = u"S"_s;
            p.PortaComunicacaoLeitor = pty.reader().toUpper();
            p.BitsParadaLeitor = 1;
            p.ControleFluxoLeitor = TControleFluxo(flow);
            QVERIFY(ConectaLeitorSerial(&port, &packet, p));
        }
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QVERIFY(port.isOpen());
        QCOMPARE(port.dtrAtOpen(), std::optional<bool>(false));
        // DTR is always asked low; RTS is asked high unless the handshake has it.
        QCOMPARE(port.rtsAtOpen(), rtsByHandshake ? std::optional<bool>() : std::optional<bool>(true));
        // The port reads on although the pseudo-terminal refused the control lines.
        QSignalSpy packets(&packet, &DataPacket::packet);
        // Only the connected rows wire packet to this port, so only they check that reading works.
        if (!byHand) {
            pty.send("123\r\n");
            QTRY_COMPARE(packets.size(), 1);
        }
        DesconectaLeitorSerial(&port);
    }

    // The set-up dialog shows the port's own settings, a rate it does not list included,
    // and OK changes only what the user changed.
    void setUpDialogKeepsWhatIsNotTouched_data()
    {
        QTest::addColumn<qint32>("rate");
        QTest::addColumn<QString>("touch");
        QTest::addColumn<qint32>("rateAfter");
        QTest::addColumn<int>("parityAfter");
        const int odd = QSerialPort::OddParity, even = QSerialPort::EvenParity;
        QTest::newRow("a listed rate") << 9600 << QString() << 9600 << odd;
        QTest::newRow("a rate the list lacks") << 12345 << QString() << 12345 << odd;
        QTest::newRow("a slow rate the list lacks") << 300 << QString() << 300 << odd;
        QTest::newRow("a rate the list lacks, parity changed") << 12345 << u"parity"_s << 12345 << even;
        QTest::newRow("a rate the list lacks, rate changed") << 12345 << u"rate"_s << 19200 << odd;
    }
    // The dialog must preselect each current setting, even a rate its list lacks, and OK must
    // apply only what was changed: 12345 survives OK untouched, while picking 19200 replaces it.
    void setUpDialogKeepsWhatIsNotTouched()
    {
        QFETCH(qint32, rate);
        QFETCH(QString, touch);
        QFETCH(qint32, rateAfter);
        QFETCH(int, parityAfter);
        ComPort port;
        port.setPortName(u"/tmp/ttyKolvaNenhum"_s);
        port.setBaudRate(rate);
        port.setParity(QSerialPort::OddParity);
        port.setStopBits(QSerialPort::TwoStop);
        PortSetupDialog d(&port);
        // The rate combo shows the number's text even for 12345 or 300, which its list does not
        // hold.
        QCOMPARE(d.cbVelocidade->currentText(), QString::number(rate));
        QCOMPARE(d.cbParidade->currentText(), u"Ímpar"_s);
        QCOMPARE(d.cbBitsParada->currentText(), u"2"_s);
        if (touch == u"parity"_s)
            d.cbParidade->setCurrentIndex(d.cbParidade->findData(int(QSerialPort::EvenParity)));
        if (touch == u"rate"_s) d.cbVelocidade->setCurrentIndex(d.cbVelocidade->findData(19200));
        d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(port.baudRate(), rateAfter);
        QCOMPARE(int(port.parity()), parityAfter);
        QCOMPARE(port.stopBits(), QSerialPort::TwoStop);
        QCOMPARE(port.dataBits(), QSerialPort::Data8);
        QCOMPARE(port.portName(), u"/tmp/ttyKolvaNenhum"_s);
    }

    // PORT.INI is each user's own: a station without parameters reads this user's, else the
    // one kept before in the temporary folder every user shares; only this user's is written.
    void portIniIsPerUser_data()
    {
        QTest::addColumn<int>("own");    // parity in this user's PORT.INI, -1: no file
        QTest::addColumn<int>("shared"); // parity in the shared temporary folder's, -1: no file
        QTest::addColumn<int>("read");   // the parity the reader opens with, -1: no reader
        const int odd = QSerialPort::OddParity, even = QSerialPort::EvenParity;
        QTest::newRow("this user's") << odd << -1 << odd;
        QTest::newRow("only the shared one of before") << -1 << even << even;
        QTest::newRow("this user's wins over the shared one") << odd << even << odd;
        QTest::newRow("none: the port as designed, missing") << -1 << -1 << -1;
    }
    // Each row writes no, one or two PORT.INI files, this user's under a fresh XDG_CONFIG_HOME and
    // the shared one in the temporary folder, then connects with empty parameters and checks which
    // file the parity came from.
    void portIniIsPerUser()
    {
        QFETCH(int, own);
        QFETCH(int, shared);
        QFETCH(int, read);
        test::PtyPair pty(u"ttyKolvaU"_s);
        QTemporaryDir user;
        // A fresh, empty configuration folder per row; the guard puts back the folder of
        // initTestCase and removes the shared file, even after an early return.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(user.path()));
        const QString sharedIni = DiretorioTemporario() + u"PORT.INI"_s;
        auto restore = qScopeGuard([&] {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_temp.filePath(u"config"_s)));
            QFile::remove(sharedIni);
        });
        // Removes any shared file left by an earlier row before this row writes its own.
        QFile::remove(sharedIni);
        // Writes a PORT.INI into folder for the pseudo-terminal with the given parity; a negative
        // parity writes nothing.
        auto keep = [&](const QString& folder, int parity) {
            if (parity < 0) return;
            ComPort settings;
            settings.setObjectName(u"ComPortLeitor"_s);
            settings.setPortName(pty.reader());
            settings.setParity(QSerialPort::Parity(parity));
            GravaConfiguracaoPorta(&settings, folder, u"PORT.INI"_s);
        };
        keep(user.filePath(u"kolva"_s), own);
        keep(DiretorioTemporario(), shared);
        QByteArray sharedBefore;
        // Keeps the shared file's bytes, empty when absent, to show that disconnecting leaves it
        // as it was.
        if (QFile f(sharedIni); f.open(QIODevice::ReadOnly)) sharedBefore = f.readAll();

        ComPort port;
        port.setObjectName(u"ComPortLeitor"_s);
        DataPacket packet;
        ui::Script script;
        // With no file the port is expected to fall back to COM1, which does not exist, so a
        // warning must come.
        if (read < 0) script.answer(u"Porta de Comunicação parametrizada \"COM1\" não existe"_s);
        const bool open = ConectaLeitorSerial(&port, &packet, TParametrizacaoPeriferico{});
        QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
        QCOMPARE(open, read >= 0);
        // Nothing opened, so there is nothing to check or store.
        if (!open) return;
        QCOMPARE(int(port.parity()), read);

        // The clerk's station changes; what is kept goes to this user's file only.
        port.setParity(QSerialPort::MarkParity);
        // Disconnecting stores the port's settings, now with Mark parity.
        DesconectaLeitorSerial(&port);
        QSettings mine(user.filePath(u"kolva/PORT.INI"_s), QSettings::IniFormat);
        QCOMPARE(mine.value(u"ComPortLeitor/Parity"_s).toString(), u"Mark"_s);
        QByteArray sharedAfter;
        if (QFile f(sharedIni); f.open(QIODevice::ReadOnly)) sharedAfter = f.readAll();
        QCOMPARE(sharedAfter, sharedBefore);
    }

    // ------------------------------------------------------------------ the scan queue

    // The port's set-up dialog: every field has a key of its own (Alt+letter) and the
    // window is wide enough for its title.
    void setUpDialogKeysAndWidth()
    {
        // Groups label texts by their Alt mnemonic; a labelled field without one, or a key shared
        // by two labels, counts as a clash. Six fields are expected, each with its own key.
        QSerialPort port;
        PortSetupDialog d(&port);
        QHash<QKeySequence, QStringList> byKey;
        for (auto* l : d.findChildren<QLabel*>())
            if (l->buddy()) byKey[QKeySequence::mnemonic(l->text())] << l->text();
        QStringList clashes;
        for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
            if (it.key().isEmpty() || it->size() > 1) clashes << it->join(u", "_s);
        QVERIFY2(clashes.isEmpty(), qPrintable(clashes.join(u"; "_s)));
        QCOMPARE(byKey.size(), 6);
        // The dialog's minimum width must exceed the title's width in the dialog's own font.
        QVERIFY(d.minimumWidth() > d.fontMetrics().horizontalAdvance(d.windowTitle()));
    }

    // Codes pushed while the handler runs wait their turn instead of nesting: A pushes B and C, B
    // throws, C still runs, and the queue ends idle and empty.
    void scansRunOneAtATimeInOrder()
    {
        ScanQueue q;
        QStringList done;
        int depth = 0, deepest = 0;
        q.handler = [&](const QString& code) {
            // depth counts handler calls running at once; deepest staying 1 proves B and C did not
            // run inside A's push calls.
            deepest = qMax(deepest, ++depth);
            // The guard lowers depth both on a normal return and on B's throw.
            auto leave = qScopeGuard([&] { --depth; });
            // Codes that arrive while this one runs (as from a message box's event loop).
            if (code == u"A"_s) {
                q.push(u"B"_s);
                q.push(u"C"_s);
            }
            if (code == u"B"_s) throw std::runtime_error("refused"); // one failure stops nothing
            done << code;
        };
        q.push(u"A"_s);
        // A and C only: B's exception was contained and did not stop C.
        QCOMPARE(done, (QStringList{u"A"_s, u"C"_s}));
        QCOMPARE(deepest, 1);
        QVERIFY(!q.busy());
        QCOMPARE(q.waiting(), 0);
    }
};

QTEST_MAIN(TstDevices)
#include "tst_devices.moc"
