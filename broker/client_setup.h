#pragma once

#include "core/broker_address.h"

#include <QString>

struct mosquitto;

// What every client of this program does alike, publishing or watching.

// The library once per process; a write to a connection the broker closed must then fail, not
// end the program.
void init_mosquitto_library();
// The user and password, and TLS against the authority given or the system's store (which also
// honours SSL_CERT_FILE); the library's code.
int set_up_client(struct mosquitto *client, const BrokerOptions &options);
// The library's words for why a connection failed, for people.
QString failure_reason(int code, int error_number, const QString &last_error);
// A client id no other client of this program uses: `role` and the board, the process, a count.
QString unique_client_id(const QString &role, const QString &board);
