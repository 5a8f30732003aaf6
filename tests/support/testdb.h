#pragma once
// A database of the test's own, cloned from the template the test script loaded
// (schema and demo data), and dropped at the end. Connection settings come from the
// standard libpq environment (pg_virtualenv sets it).
#include "connection.h"

#include <QString>
#include <QStringList>
#include <memory>

struct pg_conn;

namespace kolva::test {

class TestDb
{
public:
    // name: a short unique name for the database (the test program's).
    explicit TestDb(const QString& name = {});
    ~TestDb();

    const QString& name() const { return m_name; }
    QString conninfo() const;
    // A new libpq connection to the test database, session set up the way the host
    // sets it up (DateStyle, company). The caller owns it (PQfinish).
    pg_conn* openRaw(int company = 1) const;
    // A Connection with its own login to the test database (a second station).
    std::unique_ptr<data::Connection> openConnection(int company = 1) const;

private:
    QString m_name;
};

// Fails the current test with everything the Ui script noticed.
QString describe(const QStringList& problems);

} // namespace kolva::test

// Use in a test: QVERIFY2(script.verify().isEmpty(), SCRIPT_PROBLEMS(script));
#define SCRIPT_PROBLEMS(s) qPrintable(kolva::test::describe((s).verify()))
