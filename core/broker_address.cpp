// A broker's URL, the topic levels made from names, and a publisher's options checked.
#include "broker_address.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// An IPv6 address in brackets, as a URL holds it beside its port.
QString url_host(const QString &host)
{
    // parse_broker_url() lets a ':' into a host only from between brackets. Without them the
    // address would run into its port: ::1 with port 1883 is written [::1]:1883.
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

} // namespace

QString BrokerUrl::text() const
{
    return (tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) +
           (user.isEmpty() ? QString() : user + QLatin1Char('@')) + url_host(host) +
           QStringLiteral(":%1/").arg(port) + prefix;
}

QString BrokerUrl::shown_host() const
{
    // The default depends on the scheme: 8883 is left out for mqtts but shown for mqtt.
    return port == (tls ? MQTTS_PORT : MQTT_PORT)
               ? url_host(host)
               : url_host(host) + QStringLiteral(":%1").arg(port);
}

std::optional<QString> environment_password()
{
    // A variable that is set but empty gives an empty password, which is not the same as no
    // password.
    if (!qEnvironmentVariableIsSet(MQTT_PASSWORD_VARIABLE))
        return std::nullopt;
    return qEnvironmentVariable(MQTT_PASSWORD_VARIABLE);
}

namespace {

bool is_control(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

} // namespace

bool is_topic_level(const QString &name)
{
    // A '$' is refused only at the start, so "a$b" passes.
    if (name.isEmpty() || name.startsWith(QLatin1Char('$')))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            is_control(c))
            return false;
    return true;
}

// Whatever the name, the result passes is_topic_level(): " $A/1 " becomes "_A_1" and a blank name
// "_". Different names can end up the same, as "a/b" and "a+b" both give "a_b".
QString topic_level(const QString &name)
{
    QString level = name.trimmed();
    for (QChar &c : level)
        if (c == QLatin1Char('/') || c == QLatin1Char('+') || c == QLatin1Char('#') ||
            is_control(c))
            c = QLatin1Char('_');
    if (level.startsWith(QLatin1Char('$')))
        level[0] = QLatin1Char('_');
    return level.isEmpty() ? QStringLiteral("_") : level;
}

// Cuts the text from the outside in: scheme, then path, user, host and port, each checked as it is
// cut off. `error` may be null and is left untouched on success.
std::optional<BrokerUrl> parse_broker_url(const QString &text, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    BrokerUrl url;
    QString rest;
    if (text.startsWith(QLatin1String("mqtt://"), Qt::CaseInsensitive)) {
        rest = text.mid(7);
    } else if (text.startsWith(QLatin1String("mqtts://"), Qt::CaseInsensitive)) {
        url.tls = true;
        url.port = MQTTS_PORT;
        rest = text.mid(8);
    } else {
        return fail(QStringLiteral("a broker's URL starts with mqtt:// or mqtts://"));
    }
    if (rest.contains(QLatin1Char('?')))
        return fail(QStringLiteral("a broker's URL takes no query ('?')"));
    // The first '/' ends the host's part: "host:1884/a/b" splits into "host:1884" and "a/b".
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? rest : rest.left(slash);
    QString path = slash < 0 ? QString() : rest.mid(slash + 1);

    // The last '@' separates, so a user may hold one: "a@b@host" is user "a@b" at "host".
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        url.user = authority.left(at);
        authority = authority.mid(at + 1);
        // Any ':' before the '@' is taken as the start of a password, so a user name cannot
        // contain one.
        if (url.user.contains(QLatin1Char(':')))
            return fail(QStringLiteral("a password does not belong in the URL, where other users "
                                       "see it: give it in a file (--mqtt-password-file) or in "
                                       "%1")
                            .arg(QString::fromLatin1(MQTT_PASSWORD_VARIABLE)));
        if (url.user.isEmpty())
            return fail(QStringLiteral("the user before '@' is empty"));
        for (const QChar c : std::as_const(url.user))
            if (is_control(c) || c.isSpace())
                return fail(QStringLiteral("the user holds a blank or a control character"));
    }

    QString port_text;
    // Brackets are handled first because the address has colons of its own, and the other branch
    // cuts at the first colon. "[::1]:1884" gives host "::1" and port text "1884".
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0)
            return fail(QStringLiteral("an IPv6 address needs its closing ']'"));
        url.host = authority.mid(1, close - 1);
        const QString after = authority.mid(close + 1);
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return fail(QStringLiteral("only a port may follow the host"));
        port_text = after.mid(1);
        static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
        // Checks which characters occur, not whether they form an address. Empty brackets fail
        // here too, as the pattern wants at least one character.
        if (!ipv6.match(url.host).hasMatch())
            return fail(QStringLiteral("'%1' is not an IPv6 address").arg(url.host));
        // The port text is empty both for "[::1]" and for "[::1]:"; only the second is an error.
        if (after.startsWith(QLatin1Char(':')) && port_text.isEmpty())
            return fail(QStringLiteral("the port after ':' is empty"));
    } else {
        // With "host:1:2" the rest, "1:2", becomes the port text and fails the number check below.
        const qsizetype colon = authority.indexOf(QLatin1Char(':'));
        url.host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            port_text = authority.mid(colon + 1);
            if (port_text.isEmpty())
                return fail(QStringLiteral("the port after ':' is empty"));
        }
        static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9._-]+$"));
        // An empty host is let through here to get its own message below.
        if (!url.host.isEmpty() && !name.match(url.host).hasMatch())
            return fail(QStringLiteral("'%1' is not a host name or address").arg(url.host));
    }
    if (url.host.isEmpty())
        return fail(QStringLiteral("the host is missing"));
    if (!port_text.isEmpty()) {
        bool number = false;
        const int port = port_text.toInt(&number);
        // toInt() accepts a sign, so "+1883" would pass the range check; the test of the first
        // character refuses it.
        if (!number || port < 1 || port > 65535 || !port_text.front().isDigit())
            return fail(QStringLiteral("the port must be a number from 1 to 65535, not '%1'")
                            .arg(port_text));
        url.port = port;
    }

    // Only one closing '/' is forgiven: "lab/" is "lab", while "lab//" leaves an empty level and
    // is refused.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Without a path the prefix keeps its default, velmara.
    if (!path.isEmpty()) {
        for (const QString &level : path.split(QLatin1Char('/')))
            if (!is_topic_level(level))
                return fail(QStringLiteral("the topic prefix '%1' must be levels that are not "
                                           "empty, hold no '+' or '#' and do not start with '$'")
                                .arg(path));
        url.prefix = path;
    }
    return url;
}

// Stops at the first problem and returns no options at all. The password file is read here; the CA
// file is only checked to be there and readable.
std::optional<BrokerOptions> broker_options(const BrokerRequest &request, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QString why;
    const std::optional<BrokerUrl> url = parse_broker_url(request.url, &why);
    if (!url)
        return fail(QStringLiteral("--%1 '%2': %3.").arg(request.option, request.url, why));
    BrokerOptions options;
    options.url = *url;
    options.discovery = request.discovery;

    if (!request.ca_file.isEmpty()) {
        if (!url->tls)
            return fail(QStringLiteral("--mqtt-ca is for a broker reached over TLS "
                                       "(mqtts://)."));
        const QFileInfo ca(request.ca_file);
        if (!ca.isFile() || !ca.isReadable())
            return fail(
                QStringLiteral("--mqtt-ca '%1': no readable file there.").arg(request.ca_file));
        // Made absolute so that a later change of the working directory does not matter.
        options.ca_file = ca.absoluteFilePath();
    }

    if (!request.password_file.isEmpty()) {
        if (url->user.isEmpty())
            return fail(QStringLiteral("--mqtt-password-file needs a user in the URL "
                                       "(mqtt://USER@HOST)."));
        QFile file(request.password_file);
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("--mqtt-password-file '%1': %2.")
                            .arg(request.password_file, file.errorString()));
        // At most one line end is removed, '\n' before '\r', so "abc\r\n" gives "abc". Blanks and
        // further line breaks stay part of the password.
        QByteArray secret = file.readAll();
        // The line an editor or `echo` ends the file with is not part of the password.
        if (secret.endsWith('\n'))
            secret.chop(1);
        if (secret.endsWith('\r'))
            secret.chop(1);
        options.password = QString::fromUtf8(secret);
    } else if (!url->user.isEmpty() && request.environment_password) {
        // The password file wins over the environment. Without a user in the URL the variable is
        // ignored, whereas a password file is an error.
        options.password = *request.environment_password;
    }

    if (!request.board.isEmpty()) {
        // A name the user typed is refused when it does not fit, not altered as topic_level()
        // would do.
        if (!is_topic_level(request.board))
            return fail(QStringLiteral("--mqtt-board '%1': a board's name is one topic level, "
                                       "without '/', '+' or '#', and does not start with '$'.")
                            .arg(request.board));
        options.board = request.board;
    }
    return options;
}

QString WatchTarget::text() const
{
    // watch_target() reads this text back as the same target, since the board is again the last
    // level.
    return options.url.text() + QLatin1Char('/') + board;
}

// Takes the last level off the URL as the board and has broker_options() check the rest as a
// publisher's URL.
std::optional<WatchTarget> watch_target(const BrokerRequest &request, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("--%1 '%2': %3.").arg(request.option, request.url, why);
        return std::nullopt;
    };
    QString url = request.url.trimmed();
    // Closing slashes go first, or the last level would be empty.
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    const qsizetype scheme = url.indexOf(QStringLiteral("://"));
    const qsizetype path = scheme < 0 ? -1 : url.indexOf(QLatin1Char('/'), scheme + 3);
    if (scheme >= 0 && path < 0)
        return fail(QStringLiteral("the board is missing: mqtt://HOST/PREFIX/BOARD"));
    const qsizetype last = url.lastIndexOf(QLatin1Char('/'));
    const QString board = scheme < 0 ? QString() : url.mid(last + 1);
    if (scheme >= 0 && !is_topic_level(board))
        return fail(QStringLiteral("the board '%1' must be one topic level, without '+' or '#', "
                                   "not starting with '$'")
                        .arg(board));
    BrokerRequest broker = request;
    broker.url = scheme < 0 ? url : url.left(last);
    // Cleared so that a name in the request is neither checked nor carried along: the board comes
    // from the URL alone, and options.board stays empty.
    broker.board.clear();
    broker.discovery = false;
    QString why;
    std::optional<BrokerOptions> options = broker_options(broker, &why);
    if (!options) {
        // The board's level was taken off the URL: the reason names the URL as it was given.
        if (error)
            *error = why.replace(QStringLiteral("'%1'").arg(broker.url),
                                 QStringLiteral("'%1'").arg(request.url));
        return std::nullopt;
    }
    return WatchTarget{*options, board};
}
