// The item rules' decisions, one table each: origin letters, total values, a box's
// quantity, which posting checks apply to a row, how the cost object follows an
// account, box and pallet codes.
#include "itemrules.h"

#include <QtTest>

using namespace kolva;
using namespace Qt::StringLiterals;

class TstItemRules : public QObject
{
    Q_OBJECT
private slots:
    // Letters P, T and M map to indexes 0, 1 and 2. The match is case-sensitive, and both
    // lower-case "p" and a null string map to -1.
    void origem_data()
    {
        QTest::addColumn<QString>("letra");
        QTest::addColumn<int>("index");
        QTest::newRow("own label") << u"P"_s << 0;
        QTest::newRow("external label") << u"T"_s << 1;
        QTest::newRow("manual") << u"M"_s << 2;
        QTest::newRow("lower case is none") << u"p"_s << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void origem()
    {
        QFETCH(QString, letra);
        QFETCH(int, index);
        QCOMPARE(itemrules::origemIndex(letra), index);
        // The reverse mapping is checked only for valid indexes, so letter to index to letter
        // round-trips for each of the three letters.
        if (index >= 0) QCOMPARE(itemrules::origemLetra(index), letra);
    }

    // The rows show the rule. Unit "KG", in that exact case, multiplies the unit price by the
    // weight; any other unit multiplies it by the quantity. The pallet value is price times weight
    // for "KG" and the bare unit price otherwise. Example: "UN", 3.2 and 10 give 32.0 and 3.2.
    void valorTotal_data()
    {
        QTest::addColumn<QString>("unidade");
        QTest::addColumn<double>("unitario");
        QTest::addColumn<double>("peso");
        QTest::addColumn<double>("quantidade");
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("totalPallet");
        // The expected value is written as the same product the rule computes, so QCOMPARE's fuzzy
        // double comparison has no rounding gap to absorb.
        QTest::newRow("KG by weight") << u"KG"_s << 39.9 << 12.345 << 1.0 << 39.9 * 12.345 << 39.9 * 12.345;
        QTest::newRow("UN by quantity") << u"UN"_s << 3.2 << 7.0 << 10.0 << 32.0 << 3.2;
        // Lower-case "kg" falls to the quantity branch: 10.0 × 3.0 = 30.0, and the 2.5 weight is
        // ignored.
        QTest::newRow("kg is not KG") << u"kg"_s << 10.0 << 2.5 << 3.0 << 30.0 << 10.0;
        QTest::newRow("no unit") << QString() << 5.0 << 2.0 << 4.0 << 20.0 << 5.0;
        QTest::newRow("no price") << u"KG"_s << 0.0 << 2.0 << 1.0 << 0.0 << 0.0;
    }
    void valorTotal()
    {
        QFETCH(QString, unidade);
        QFETCH(double, unitario);
        QFETCH(double, peso);
        QFETCH(double, quantidade);
        QFETCH(double, total);
        QFETCH(double, totalPallet);
        QCOMPARE(itemrules::valorTotal(unidade, unitario, peso, quantidade), total);
        QCOMPARE(itemrules::valorTotalPallet(unidade, unitario, peso), totalPallet);
    }

    void quantidadeCaixa()
    {
        // With the flag set, the box quantity is the given count; without it the quantity is 1
        // whatever the count.
        QCOMPARE(itemrules::quantidadeCaixa(true, 12), 12.0);
        QCOMPARE(itemrules::quantidadeCaixa(false, 12), 1.0);
    }

    // Rules 5, 8 and 12 skip a stored row that keeps its box (and product).
    void checksOnPost_data()
    {
        QTest::addColumn<int>("origem");
        QTest::addColumn<bool>("nova");
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<QString>("oldCaixa");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<QString>("oldProduto");
        QTest::addColumn<bool>("terceiro");
        QTest::addColumn<bool>("caixaMudou");
        // Per the rows, the third-party box lookup on posting runs only for origin 1. It runs on a
        // new row, or on a stored row whose box or product differs from the remembered one.
        // Origins 0 and 2 never trigger it.
        QTest::newRow("new own-label")
            << 0 << true << u"100001"_s << QString() << u"1001"_s << QString() << false << true;
        QTest::newRow("new external")
            << 1 << true << QString() << QString() << u"1002"_s << QString() << true << false;
        QTest::newRow("stored external unchanged")
            << 1 << false << u"100302"_s << u"100302"_s << u"1002"_s << u"1002"_s << false << false;
        QTest::newRow("stored external, other product")
            << 1 << false << u"100302"_s << u"100302"_s << u"1003"_s << u"1002"_s << true << false;
        QTest::newRow("stored external, other box")
            << 1 << false << u"100301"_s << u"100302"_s << u"1002"_s << u"1002"_s << true << true;
        QTest::newRow("stored own-label, same box")
            << 0 << false << u"100001"_s << u"100001"_s << u"1001"_s << u"1001"_s << false << false;
        QTest::newRow("stored own-label, new box")
            << 0 << false << u"100002"_s << u"100001"_s << u"1001"_s << u"1001"_s << false << true;
        // caixaMudou compares only the two box strings, so two null boxes count as unchanged.
        QTest::newRow("manual without box")
            << 2 << true << QString() << QString() << u"3001"_s << QString() << false << false;
    }
    void checksOnPost()
    {
        QFETCH(int, origem);
        QFETCH(bool, nova);
        QFETCH(QString, caixa);
        QFETCH(QString, oldCaixa);
        QFETCH(QString, produto);
        QFETCH(QString, oldProduto);
        QFETCH(bool, terceiro);
        QFETCH(bool, caixaMudou);
        QCOMPARE(itemrules::buscaCaixaTerceiroAoGravar(origem, nova, caixa, oldCaixa, produto, oldProduto),
                 terceiro);
        QCOMPARE(itemrules::caixaMudou(caixa, oldCaixa), caixaMudou);
    }

    // The lookup on leaving the weight needs all of these: origin 1, a non-zero weight, and a box
    // or product that differs from the remembered pair.
    void weightExit_data()
    {
        QTest::addColumn<int>("origem");
        QTest::addColumn<double>("peso");
        QTest::addColumn<QString>("caixa");
        QTest::addColumn<QString>("produto");
        QTest::addColumn<bool>("busca");
        // Remembered when the editor was shown: box 100302 of product 1002.
        QTest::newRow("external, new weight, same box and product")
            << 1 << 20.5 << u"100302"_s << u"1002"_s << false;
        QTest::newRow("external, other product") << 1 << 20.5 << u"100302"_s << u"1003"_s << true;
        QTest::newRow("external, box cleared") << 1 << 18.75 << QString() << u"1002"_s << true;
        // The box is cleared and the product differs here, yet the zero weight alone suppresses
        // the lookup.
        QTest::newRow("external, no weight") << 1 << 0.0 << QString() << u"1003"_s << false;
        QTest::newRow("manual") << 2 << 5.0 << QString() << u"1003"_s << false;
    }
    void weightExit()
    {
        QFETCH(int, origem);
        QFETCH(double, peso);
        QFETCH(QString, caixa);
        QFETCH(QString, produto);
        QFETCH(bool, busca);
        QCOMPARE(
            itemrules::buscaCaixaTerceiroAoSairDoPeso(origem, peso, caixa, u"100302"_s, produto, u"1002"_s),
            busca);
    }

    // The account's cost-centre flag decides first: 0 clears the object even when objects are
    // linked. With 1, exactly one linked object is forced; zero or several leave it editable.
    void costObjectFollowsTheAccount_data()
    {
        QTest::addColumn<int>("centroCusto");
        QTest::addColumn<int>("objetos");
        QTest::addColumn<int>("esperado");
        // Expected values are stored as int and the result is cast to int, so both sides of
        // QCOMPARE have the same plain type.
        QTest::newRow("one linked: forced") << 1 << 1 << int(itemrules::ObjetoCustoDaConta::Forcado);
        QTest::newRow("several linked: chosen") << 1 << 2 << int(itemrules::ObjetoCustoDaConta::Editavel);
        QTest::newRow("none linked: chosen") << 1 << 0 << int(itemrules::ObjetoCustoDaConta::Editavel);
        QTest::newRow("takes none: cleared") << 0 << 0 << int(itemrules::ObjetoCustoDaConta::Limpo);
        QTest::newRow("takes none though linked") << 0 << 1 << int(itemrules::ObjetoCustoDaConta::Limpo);
    }
    void costObjectFollowsTheAccount()
    {
        QFETCH(int, centroCusto);
        QFETCH(int, objetos);
        QFETCH(int, esperado);
        QCOMPARE(int(itemrules::objetoCustoDaConta(centroCusto, objetos)), esperado);
    }

    void movementTypeAndAccount()
    {
        // Only account flag 1 with type 0 conflicts; the other three combinations pass.
        QVERIFY(itemrules::contaConflitaComTipo(1, 0));
        QVERIFY(!itemrules::contaConflitaComTipo(1, 1));
        QVERIFY(!itemrules::contaConflitaComTipo(0, 0));
        QVERIFY(!itemrules::contaConflitaComTipo(0, 1));
    }

    // somenteDigitos accepts only non-empty strings made entirely of digits, so a sign or an inner
    // blank rejects the text. ehCodigoDeBarras also depends on length: 15 digits are not a
    // barcode, 16 are.
    void codes_data()
    {
        QTest::addColumn<QString>("texto");
        QTest::addColumn<bool>("digitos");
        QTest::addColumn<bool>("barras");
        QTest::newRow("box") << u"100001"_s << true << false;
        QTest::newRow("15 characters") << u"123456789012345"_s << true << false;
        QTest::newRow("16 characters") << u"1234567890123456"_s << true << true;
        QTest::newRow("letters") << u"12A4"_s << false << false;
        QTest::newRow("sign") << u"-5"_s << false << false;
        QTest::newRow("blank inside") << u"12 4"_s << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void codes()
    {
        QFETCH(QString, texto);
        QFETCH(bool, digitos);
        QFETCH(bool, barras);
        QCOMPARE(itemrules::somenteDigitos(texto), digitos);
        QCOMPARE(itemrules::ehCodigoDeBarras(texto), barras);
    }

    // codigoPalletComP trims a typed number and prefixes P; text that already starts with P or p
    // is returned as typed. idPallet reads the digits after the letter and yields nothing when
    // there are none.
    void pallet_data()
    {
        QTest::addColumn<QString>("digitado");
        QTest::addColumn<QString>("campo");
        QTest::addColumn<qlonglong>("id"); // -1: not a pallet number
        QTest::newRow("typed number") << u"123"_s << u"P123"_s << 123LL;
        QTest::newRow("scanned") << u"P00000000000123"_s << u"P00000000000123"_s << 123LL;
        QTest::newRow("lower-case p") << u"p124"_s << u"p124"_s << 124LL;
        QTest::newRow("leading blanks") << u"  125"_s << u"P125"_s << 125LL;
        // Only the first fourteen digits after P are read. "P000000000001234" gives
        // "00000000000123", that is 123, and the trailing 4 is dropped.
        QTest::newRow("past fourteen digits") << u"P000000000001234"_s << u"P000000000001234"_s << 123LL;
        QTest::newRow("letters") << u"PABC"_s << u"PABC"_s << -1LL;
        QTest::newRow("only P") << u"P"_s << u"P"_s << -1LL;
        QTest::newRow("empty") << QString() << QString() << -1LL;
    }
    void pallet()
    {
        QFETCH(QString, digitado);
        QFETCH(QString, campo);
        QFETCH(qlonglong, id);
        QCOMPARE(itemrules::codigoPalletComP(digitado), campo);
        const std::optional<qlonglong> got = itemrules::idPallet(campo);
        // The rows use -1 for "no value", so presence is compared first and the number only when
        // one came back.
        QCOMPARE(got.has_value(), id >= 0);
        if (got) QCOMPARE(*got, id);
    }
};

// No QApplication is created, because the rules are plain functions that need no widgets or event
// loop.
QTEST_APPLESS_MAIN(TstItemRules)
#include "tst_itemrules.moc"
