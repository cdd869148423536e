// A broker's URL as users type it, the topic levels made from names, and a publisher's options
// with their password file.
#include "core/broker_address.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestBrokerAddress : public QObject
{
    Q_OBJECT
private slots:
    void urls_data();
    void urls();
    void refusedUrls_data();
    void refusedUrls();
    void topicLevels_data();
    void topicLevels();
    void options_data();
    void options();
};

void TestBrokerAddress::urls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host only") << "mqtt://broker.lab" << false << ""
                               << "broker.lab" << 1883 << "velmara"
                               << "broker.lab";
    QTest::newRow("all parts") << "mqtt://ann@10.0.0.5:1884/ovens/line2" << false << "ann"
                               << "10.0.0.5" << 1884 << "ovens/line2"
                               << "10.0.0.5:1884";
    QTest::newRow("tls, its own port") << "mqtts://broker/lab/" << true << ""
                                       << "broker" << 8883 << "lab"
                                       << "broker";
    QTest::newRow("scheme in capitals") << "MQTT://h:1" << false << ""
                                        << "h" << 1 << "velmara"
                                        << "h:1";
    QTest::newRow("IPv6") << "mqtt://[::1]:2000" << false << ""
                          << "::1" << 2000 << "velmara"
                          << "[::1]:2000";
    QTest::newRow("empty path") << "mqtt://h/" << false << ""
                                << "h" << 1883 << "velmara"
                                << "h";
}

void TestBrokerAddress::urls()
{
    QFETCH(QString, url);
    QString error;
    const std::optional<BrokerUrl> parsed = parse_broker_url(url, &error);
    QVERIFY2(parsed, qPrintable(error));
    QTEST(parsed->tls, "tls");
    QTEST(parsed->user, "user");
    QTEST(parsed->host, "host");
    QTEST(parsed->port, "port");
    QTEST(parsed->prefix, "prefix");
    QTEST(parsed->shown_host(), "shown");
    // The URL given back reads as the same broker.
    const std::optional<BrokerUrl> again = parse_broker_url(parsed->text(), nullptr);
    QVERIFY(again);
    QCOMPARE(again->text(), parsed->text());
}

void TestBrokerAddress::refusedUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error"); // a part of the reason
    QTest::newRow("no scheme") << "broker:1883"
                               << "starts with mqtt:// or mqtts://";
    QTest::newRow("http") << "http://broker"
                          << "starts with mqtt:// or mqtts://";
    QTest::newRow("password in it") << "mqtt://ann:secret@broker"
                                    << "a password does not belong in the URL";
    QTest::newRow("empty user") << "mqtt://@broker"
                                << "the user before '@' is empty";
    QTest::newRow("no host") << "mqtt://:1883"
                             << "the host is missing";
    QTest::newRow("nothing") << "mqtt://"
                             << "the host is missing";
    QTest::newRow("port zero") << "mqtt://h:0"
                               << "from 1 to 65535, not '0'";
    QTest::newRow("port too high") << "mqtt://h:65536"
                                   << "from 1 to 65535, not '65536'";
    QTest::newRow("port not a number") << "mqtt://h:x1"
                                       << "not 'x1'";
    QTest::newRow("port signed") << "mqtt://h:+80"
                                 << "not '+80'";
    QTest::newRow("empty port") << "mqtt://h:"
                                << "the port after ':' is empty";
    QTest::newRow("blank in host") << "mqtt://my host"
                                   << "is not a host name or address";
    QTest::newRow("open IPv6") << "mqtt://[::1"
                               << "closing ']'";
    QTest::newRow("wildcard in prefix") << "mqtt://h/lab/+"
                                        << "hold no '+' or '#'";
    QTest::newRow("hash in prefix") << "mqtt://h/lab#x"
                                    << "hold no '+' or '#'";
    QTest::newRow("empty level") << "mqtt://h/a//b"
                                 << "levels that are not empty";
    QTest::newRow("system topic") << "mqtt://h/$SYS"
                                  << "do not start with '$'";
    QTest::newRow("query") << "mqtt://h/lab?x=1"
                           << "no query";
}

void TestBrokerAddress::refusedUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    QString why;
    QVERIFY(!parse_broker_url(url, &why));
    QVERIFY2(why.contains(error), qPrintable(why));
}

void TestBrokerAddress::topicLevels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("level");
    QTest::addColumn<bool>("typedAsIs"); // a name the user typed that may stand as it is
    QTest::newRow("plain") << "A1B2C3"
                           << "A1B2C3" << true;
    QTest::newRow("slash") << "lab/oven"
                           << "lab_oven" << false;
    QTest::newRow("wildcards") << "a+b#c"
                               << "a_b_c" << false;
    QTest::newRow("control character") << QStringLiteral("a\nb") << "a_b" << false;
    QTest::newRow("dollar first") << "$SYS"
                                  << "_SYS" << false;
    QTest::newRow("blanks around") << " x "
                                   << "x" << true;
    QTest::newRow("empty") << ""
                           << "_" << false;
}

void TestBrokerAddress::topicLevels()
{
    QFETCH(QString, name);
    QTEST(topic_level(name), "level");
    QTEST(is_topic_level(name.trimmed()), "typedAsIs");
}

void TestBrokerAddress::options_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("file"); // the password file's bytes; empty: no file given
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QString>("ca"); // "ca": a file that exists
    QTest::addColumn<QString>("board");
    QTest::addColumn<QString>("error");    // empty: accepted
    QTest::addColumn<QString>("password"); // "-": none
    QTest::newRow("anonymous") << "mqtt://h" << QByteArray() << ""
                               << ""
                               << ""
                               << ""
                               << "-";
    QTest::newRow("password file, its newline dropped")
        << "mqtt://ann@h" << QByteArray("two words \n") << ""
        << ""
        << ""
        << ""
        << "two words ";
    QTest::newRow("CRLF dropped") << "mqtt://ann@h" << QByteArray("pw\r\n") << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "pw";
    QTest::newRow("file before the environment") << "mqtt://ann@h" << QByteArray("file") << "env"
                                                 << ""
                                                 << ""
                                                 << ""
                                                 << "file";
    QTest::newRow("from the environment") << "mqtt://ann@h" << QByteArray() << "env"
                                          << ""
                                          << ""
                                          << ""
                                          << "env";
    QTest::newRow("no user, the environment unused") << "mqtt://h" << QByteArray() << "env"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "-";
    QTest::newRow("file without a user") << "mqtt://h" << QByteArray("pw") << ""
                                         << ""
                                         << ""
                                         << "--mqtt-password-file needs a user in the URL"
                                         << "-";
    QTest::newRow("CA for plain MQTT") << "mqtt://h" << QByteArray() << ""
                                       << "ca"
                                       << ""
                                       << "--mqtt-ca is for a broker reached over TLS"
                                       << "-";
    QTest::newRow("CA missing") << "mqtts://h" << QByteArray() << ""
                                << "missing"
                                << ""
                                << "--mqtt-ca 'missing': no readable file there."
                                << "-";
    QTest::newRow("CA") << "mqtts://h" << QByteArray() << ""
                        << "ca"
                        << ""
                        << ""
                        << "-";
    QTest::newRow("board with a slash") << "mqtt://h" << QByteArray() << ""
                                        << ""
                                        << "a/b"
                                        << "--mqtt-board 'a/b': a board's name is one topic"
                                        << "-";
    QTest::newRow("board") << "mqtt://h" << QByteArray() << ""
                           << ""
                           << "oven-3"
                           << ""
                           << "-";
    QTest::newRow("bad URL") << "mqtt://h:99999" << QByteArray() << ""
                             << ""
                             << ""
                             << "--mqtt 'mqtt://h:99999': the port must be"
                             << "-";
}

void TestBrokerAddress::options()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, file);
    QFETCH(QString, environment);
    QFETCH(QString, ca);
    QFETCH(QString, board);
    QFETCH(QString, error);
    QFETCH(QString, password);
    QTemporaryDir dir;
    BrokerRequest request{url, {}, {}, board, false, std::nullopt};
    if (!file.isEmpty()) {
        QFile secret(dir.filePath(QStringLiteral("secret")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write(file);
        request.password_file = secret.fileName();
    }
    if (!environment.isEmpty())
        request.environment_password = environment;
    if (ca == QLatin1String("ca")) {
        QFile pem(dir.filePath(QStringLiteral("ca.pem")));
        QVERIFY(pem.open(QIODevice::WriteOnly));
        request.ca_file = pem.fileName();
    } else if (!ca.isEmpty()) {
        request.ca_file = ca;
    }
    QString why;
    const std::optional<BrokerOptions> options = broker_options(request, &why);
    if (!error.isEmpty()) {
        QVERIFY(!options);
        QVERIFY2(why.startsWith(error), qPrintable(why));
        return;
    }
    QVERIFY2(options, qPrintable(why));
    QCOMPARE(options->password.value_or(QStringLiteral("-")), password);
    QCOMPARE(options->board, board);
    QCOMPARE(options->ca_file.isEmpty(), ca.isEmpty());
}

QTEST_GUILESS_MAIN(TestBrokerAddress)
#include "tst_broker_address.moc"
