// A libmosquitto client set up the way every client of this program is.
#include "client_setup.h"

#include <QFile>

#include <mosquitto.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

// Prepares libmosquitto clients and words their failures. The library is set up first, under a
// once_flag, so each user may ask for it again from any thread. set_up_client() then gives a new
// client its protocol, login and TLS before it connects, and failure_reason() turns the code of a
// failed call into text.
void init_mosquitto_library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::signal(SIGPIPE, SIG_IGN);
    });
}

int set_up_client(struct mosquitto *client, const BrokerOptions &options)
{
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    if (!options.url.user.isEmpty()) {
        const QByteArray user = options.url.user.toUtf8();
        // Without a password the library gets null, which is not the same as an empty password.
        const QByteArray password = options.password.value_or(QString()).toUtf8();
        const int code = mosquitto_username_pw_set(
            client, user.constData(), options.password ? password.constData() : nullptr);
        if (code != MOSQ_ERR_SUCCESS)
            return code;
    }
    if (!options.url.tls)
        return MOSQ_ERR_SUCCESS;
    const QByteArray ca = QFile::encodeName(options.ca_file);
    return ca.isEmpty()
               ? mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
               : mosquitto_tls_set(client, ca.constData(), nullptr, nullptr, nullptr, nullptr);
}

// errno comes as an argument because calls in between may change it; it is used for MOSQ_ERR_ERRNO
// alone.
QString failure_reason(int code, int error_number, const QString &last_error)
{
    switch (code) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(error_number));
    case MOSQ_ERR_EAI:
        return QStringLiteral("unknown host");
    case MOSQ_ERR_TLS:
        return last_error.isEmpty() ? QStringLiteral("TLS failed")
                                    : QStringLiteral("TLS failed: ") + last_error;
    default:
        return QString::fromUtf8(mosquitto_strerror(code));
    }
}

QString unique_client_id(const QString &role, const QString &board)
{
    // Two programs on one board, or a run still handing over its last rows beside the next,
    // must not throw each other out.
    static std::atomic<int> clients{0};
    // An empty role, board B7 and process 4120 give an id ending in B7-4120-1, then B7-4120-2. The
    // atomic count keeps two threads from getting the same number.
    return QStringLiteral("velmara-%1%2-%3-%4")
        .arg(role, board)
        .arg(::getpid())
        .arg(++clients)
        .left(128);
}
