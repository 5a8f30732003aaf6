// What the item editor's two modes (a box or an item at a time, a pallet at a time)
// share: the messages, the item's column names, the product's statement and small helpers.
#pragma once

#include <QString>
#include <QVariant>

namespace kolva::data {
class Dataset;
class Params;
} // namespace kolva::data

namespace kolva::itemcomum {

using namespace Qt::StringLiterals;

inline const QString kAdvertencia = u".:: Advertência ::."_s;
inline const QString kPalletNaoEncontrado = u"Pallet não encontrado !"_s;

// Item columns used many times.
inline const QString cNumeroCaixa = u"numero_caixa"_s;
inline const QString cProduto = u"produto"_s;
inline const QString cDescricao = u"descricao"_s;
inline const QString cObjeto = u"codigo_objeto_custo"_s;
inline const QString cDescricaoObjeto = u"descricao_objeto"_s;
inline const QString cUnidade = u"codigo_unidade_digitada"_s;

// The product whose code `codigo` gives (a parameter, or a read of it).
inline QString produtoSql(const QString& codigo)
{
    return uR"sql(
select /*PRG#7636*/ p.sequencial_produto, p.codigo_produto, p.codigo_material, p.descricao,
       kolva_mat.custo_medio(p.codigo_material, :data, :empresa) custo
  from kolva_ven.produto p
 where p.codigo_produto = %1
)sql"_s.arg(codigo);
}
inline const QString kProduto = produtoSql(u":codigo"_s);

// The typed text of a numeric column as the fields show it.
QString dbTexto(const QVariant& v);
// A box, pallet or code typed as text: a number or nothing.
QVariant numeroOuNulo(const QString& texto);
// Closes the query, sets its parameters and opens it again.
void reopen(data::Dataset* q, const data::Params& params);
// The accounts offered for a product (or, for a mixed pallet, every active financial one).
QString contasSql(qlonglong empresa, qlonglong sequencialProduto, bool todasFinanceiras, bool pallet);
// The units a set of materials may be counted in.
QString unidadesSql(const QString& materiais);

} // namespace kolva::itemcomum
