#pragma once

#include <QString>

#include <optional>

// Where a run is published: mqtt://[USER@]HOST[:PORT][/PREFIX], or mqtts://... for TLS.
struct BrokerUrl
{
    bool tls = false;
    QString user; // empty: anonymous
    QString host; // a name, an IPv4 address or an IPv6 address without its brackets
    int port = 1883;
    QString prefix = QStringLiteral("velmara"); // topic levels before the board's, '/' between
    // The URL again, with no password (there is never one in it).
    QString text() const;
    // The host as the status line names it, with its port when it is not the scheme's own.
    QString shown_host() const;
};

inline constexpr int MQTT_PORT = 1883;
inline constexpr int MQTTS_PORT = 8883;
// The environment variable a broker's password may come from.
inline const char *const MQTT_PASSWORD_VARIABLE = "VELMARA_MQTT_PASSWORD";

// The URL, or why it cannot be used (a sentence without the URL in it).
std::optional<BrokerUrl> parse_broker_url(const QString &text, QString *error);

// A topic level made from a name that is not the user's to shape (a serial number, a channel
// name): the characters that would make it several levels or a wildcard become '_'.
QString topic_level(const QString &name);
// Whether a name the user typed can be one topic level as it is.
bool is_topic_level(const QString &name);

// Everything a publisher needs to reach its broker. The password is held in memory only: it
// comes from a file or the environment, never from the command line or the settings.
struct BrokerOptions
{
    BrokerUrl url;
    QString ca_file;                 // empty: the system's certificate store
    std::optional<QString> password; // with url.user
    QString board;                   // the board's topic level; empty: its serial or calibration
    bool discovery = false;          // Home Assistant discovery configs for the four sensors
};

// The options of a publisher as typed; `environment_password` is the variable's value when set.
struct BrokerRequest
{
    QString url;
    QString ca_file;
    QString password_file;
    QString board;
    bool discovery = false;
    std::optional<QString> environment_password;
    QString option = QStringLiteral("mqtt"); // the command line's option the URL was given with
};
// The value of MQTT_PASSWORD_VARIABLE, when it is set.
std::optional<QString> environment_password();
// The options checked, files read; an error text when they cannot be used.
std::optional<BrokerOptions> broker_options(const BrokerRequest &request, QString *error);

// A board followed through its broker: mqtt://[USER@]HOST[:PORT]/[PREFIX/]BOARD, the board the
// URL's last level (the prefix velmara when it is the only one).
struct WatchTarget
{
    BrokerOptions options;
    QString board;
    // The URL again, with no password: what the status line and the settings keep.
    QString text() const;
};
// `request.url` names the board; its board and discovery fields are not used.
std::optional<WatchTarget> watch_target(const BrokerRequest &request, QString *error);
