#pragma once
// Exceptions shared by every layer. Errors are exceptions; the UI layer's guard
// hands anything but Abort to the module's exception handler.
#include <QString>
#include <exception>
#include <string>

namespace kolva {

// An error with a message meant for the error window.
class Error : public std::exception
{
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// A value typed in a field that the field cannot take (not a date, not a number, too
// large): the user's slip, told as a warning in the module's message style, not in the
// error window meant for what went wrong in the system.
class InputError : public Error
{
public:
    using Error::Error;
};

// A statement the database refused. message() is the full technical text: the
// server's message, its detail, the SQLSTATE and the constraint, which is what the
// database's own message translation looks at.
class DbError : public Error
{
public:
    DbError(QString sqlState, QString primary, QString detail = {}, QString constraint = {},
            QString statement = {});
    const QString& sqlState() const noexcept { return m_sqlState; }
    const QString& primary() const noexcept { return m_primary; }
    const QString& detail() const noexcept { return m_detail; }
    const QString& constraint() const noexcept { return m_constraint; }
    const QString& statement() const noexcept { return m_statement; }
    // The server's words as composed for message(): what the technical details show.
    QString technicalText() const;

protected:
    // message() said for the user rather than composed from the server's words.
    struct Said
    {
        QString text;
    };
    DbError(Said message, QString sqlState, QString primary, QString detail, QString statement);

private:
    QString m_sqlState, m_primary, m_detail, m_constraint, m_statement;
};

// The session ended under a statement: the server terminated it, or the network or the
// server went away. message() is the user's text; technicalText() keeps the server's or
// libpq's words. Nothing the statement (or its open transaction) wrote stays.
class ConnectionLostError : public DbError
{
public:
    ConnectionLostError(QString sqlState, QString primary, QString detail = {}, QString statement = {});
    static QString userText();
};

// A modify or delete that did not touch exactly one row: another station deleted the
// row or changed what identifies it. The text carries KV002, which the database's
// message rules turn into the user's message.
class StaleRowError : public DbError
{
public:
    StaleRowError(qlonglong affected, QString statement);
    qlonglong affected() const noexcept { return m_affected; }

private:
    qlonglong m_affected;
};

} // namespace kolva
