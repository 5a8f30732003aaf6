#pragma once
// Small questions every window asks the database. Each routine runs one statement
// on "Data_Base" and caches nothing (the session's user is what the server reports).
#include "connection.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

namespace kolva {

namespace data {
class Dataset;
}

// The module's short date format ("dd/MM/yyyy" in Qt's notation).
QString shortDateFormat();
void setShortDateFormat(const QString& format);
// A value as text in the module's settings: dates in the short format (plus the time
// when there is one), numbers with a point as the decimal separator.
QString variantToText(const QVariant& v);

QDateTime DataServidor();
QString UsuarioAtual();
QVariant EmpresaAtual(); // 32-bit integer; 0 when the session has no company
// Their statements (to send them with others), and their values from the results.
data::Statement DataServidorSql();
QDateTime dataServidor(const data::Result& r);
data::Statement EmpresaAtualSql();
QVariant empresaAtual(const data::Result& r);
double ProximoSequencial(const QString& sequence);
// One value of one table: SELECT column FROM table WHERE keyColumn = :1 [AND (condition)].
// Table, column, key column and condition are program text, never user input; the key
// value is always bound.
QVariant BuscaValor(const QString& table, const QString& column, const QString& keyColumn,
                    const QVariant& keyValue, const QString& condition = {});
// The statement of BuscaValor (to send it ahead with others), and its value from the result.
data::Statement BuscaValorSql(const QString& table, const QString& column, const QString& keyColumn,
                              const QVariant& keyValue, const QString& condition = {});
QVariant primeiroValor(const data::Result& r);
QVariant LeConfiguracao(const QString& column);
data::Statement LeConfiguracaoSql(const QString& column);
QString NomeEmpresa(double company);
// The current company's logo, or nothing (never fails).
std::optional<QImage> LogotipoEmpresa();
QString NomeEstacao();
bool VerificaPermissao(const QString& action, const QString& windowName);
void LimpaClausulaIn(int key);
void InsereClausulaIn(int key, const QVariant& value);
// Many numbers under one key in one statement, in the order given.
void InsereClausulaIn(int key, const std::vector<double>& numbers);
// The key's numbers replaced by these, in one round trip; outside a transaction both
// statements are stored together or not at all.
void SubstituiClausulaIn(int key, const std::vector<double>& numbers);

} // namespace kolva
