#pragma once
// The item rules' decisions that need no window and no database: which check applies
// to a posted row, an item's total value, a box's quantity, the pallet code, how the
// cost object follows an account. The item editor and the detail form's item query
// gather the inputs, call these and show the outcome.
#include <QDateTime>
#include <QString>
#include <optional>

namespace kolva::itemrules {

// The item origin: the radio group's index and the letter stored in ORIGEM.
enum Origem { Propria = 0, Terceiro = 1, Manual = 2 };
// "P" 0, "T" 1, "M" 2; -1 for anything else.
int origemIndex(const QString& letra);
// 0 "P", 1 "T", 2 "M"; empty for anything else.
QString origemLetra(int index);

// A box produced after the requisition's movement, by whole days: the movement date is a
// day, so a box produced this morning may leave today. Every path that takes a box uses it.
bool producaoDepoisDoMovimento(const QDateTime& movimento, const QDateTime& producao);

// VALOR_TOTAL: by weight when the unit is exactly "KG" (case counts), else by quantity.
double valorTotal(const QString& unidade, double valorUnitario, double peso, double quantidade);
// A pallet item's total: by the box weight for "KG", else the unit price once (the
// box quantity is not applied).
double valorTotalPallet(const QString& unidade, double valorUnitario, double peso);
// A box's quantity: its own when the product counts shipped quantities, else 1.
double quantidadeCaixa(bool apuracaoQuantidadeExpedida, double quantidade);

// Whether the box of the posted row must be looked up again (box to lot, box already
// requisitioned): a new row, or the box number changed since editing began.
bool caixaMudou(const QString& numeroCaixa, const QString& oldNumeroCaixa);
// Whether the posting rules look the external-label box up: origin T, unless the row
// is a stored one whose box and product are those it had when editing began.
bool buscaCaixaTerceiroAoGravar(int origem, bool novaLinha, const QString& numeroCaixa,
                                const QString& oldNumeroCaixa, const QString& produto,
                                const QString& oldProduto);
// Whether leaving the weight looks the external-label box up: origin T, a weight, and
// the box or the product differs from what the row had when editing began.
bool buscaCaixaTerceiroAoSairDoPeso(int origem, double peso, const QString& numeroCaixa,
                                    const QString& oldNumeroCaixa, const QString& produto,
                                    const QString& oldProduto);

// How the cost object field follows an account's accounting data.
enum class ObjetoCustoDaConta {
    Forcado,  // the account's single cost object is written and the field locked
    Editavel, // the user chooses one
    Limpo,    // the account takes none: cleared and locked
};
ObjetoCustoDaConta objetoCustoDaConta(int possuiCentroCusto, int possuiObjetoCusto);
// A movement type that requires a cost object with an account that takes none
// (also no account: its empty data read as 0).
bool contaConflitaComTipo(int requerObjetoCusto, int possuiCentroCusto);

// Text made of the digits 0-9 only (empty is not).
bool somenteDigitos(const QString& texto);
// A code of 16 characters or more in the box field is a barcode, not a box number.
bool ehCodigoDeBarras(const QString& codigo);

// The pallet code as the field keeps it: a "P" put in front of the trimmed text when
// its first non-blank character is not one (either case). Empty stays empty.
QString codigoPalletComP(const QString& texto);
// The pallet id: characters 2 to 15 of the trimmed code (after the "P", at most 14
// digits). Nothing when they are not a number.
std::optional<qlonglong> idPallet(const QString& codigo);

} // namespace kolva::itemrules
