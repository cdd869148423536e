#!/usr/bin/env python3
"""A plain Python recorder that publishes the board to MQTT, for velmara-bench to compare against.

It does per reading what a recording does on its way to the broker: the board's temperature
exchange over the serial link (9600 8N1, raw), the four counts to ohms, the reading's flat JSON
and a QoS 1 publish of it, every PERIOD seconds for DURATION seconds. Like a recording it says
"online" and describes itself retained, leaves "offline" as its last will and says it at the end.
It writes no log. Prints the number of readings published.

Usage: peer_publish.py LINK PORT TOPIC_BASE PERIOD DURATION
"""
import json
import os
import select
import sys
import termios
import time

import paho.mqtt.client as mqtt

COMMAND = b"GET ALL TEMPERATURE MEASUREMENT\r"
# The echo, CR LF, four little-endian counts and CR LF CR LF.
REPLY_BYTES = len(COMMAND) + 2 + 8 + 4
READ_TIMEOUT_S = 0.25


def open_board(path):
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
    iflag, oflag, cflag, lflag, _, _, cc = termios.tcgetattr(fd)
    iflag &= ~(termios.IGNBRK | termios.BRKINT | termios.PARMRK | termios.ISTRIP | termios.INLCR
               | termios.IGNCR | termios.ICRNL | termios.IXON | termios.IXOFF | termios.IXANY)
    oflag &= ~termios.OPOST
    lflag &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG | termios.IEXTEN)
    cflag &= ~(termios.CSIZE | termios.PARENB | termios.CSTOPB | termios.CRTSCTS)
    cflag |= termios.CS8 | termios.CREAD | termios.CLOCAL
    cc[termios.VMIN] = 0
    cc[termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW,
                      [iflag, oflag, cflag, lflag, termios.B9600, termios.B9600, cc])
    return fd


def read_counts(fd):
    """One temperature exchange: the four counts, or None when the reply is short."""
    termios.tcflush(fd, termios.TCIFLUSH)
    os.write(fd, COMMAND)
    reply = b""
    deadline = time.monotonic() + READ_TIMEOUT_S
    while len(reply) < REPLY_BYTES:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        reply += os.read(fd, REPLY_BYTES - len(reply))
    if len(reply) < REPLY_BYTES:
        return None
    counts = reply[-12:-4]
    return [counts[i] | counts[i + 1] << 8 for i in range(0, 8, 2)]


def ohms(count):
    vout = 2500.0 * (count / 1024.0)
    return (vout - 4297.328) / (-20.2273)


def main():
    link, port, base, period, duration = sys.argv[1:6]
    port, period, duration = int(port), float(period), float(duration)
    fd = open_board(link)

    client = mqtt.Client(client_id=f"peer-{os.getpid()}", clean_session=True)
    client.will_set(base + "/status", b"offline", qos=1, retain=True)
    client.max_inflight_messages_set(500)
    client.max_queued_messages_set(0)
    start_ms = int(time.time() * 1000)

    def on_connect(c, _userdata, _flags, rc):
        if rc == 0:
            meta = {"board": base.rsplit("/", 1)[-1], "unit": "ohm", "period": period,
                    "start": start_ms}
            c.publish(base + "/meta", json.dumps(meta, separators=(",", ":")), 1, True)
            c.publish(base + "/status", b"online", 1, True)

    client.on_connect = on_connect
    client.connect("127.0.0.1", port, keepalive=20)
    client.loop_start()

    topic = base + "/reading"
    published = 0
    origin = time.monotonic()
    due = origin
    while True:
        due += period
        if due - origin > duration + 1e-9:
            break
        wait = due - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        counts = read_counts(fd)
        elapsed = time.monotonic() - origin
        ts = int(time.time() * 1000)
        if counts is None:
            continue
        reading = {"ts": ts, "elapsed": elapsed, "unit": "ohm"}
        for channel, count in enumerate(counts, 1):
            reading[f"ch{channel}"] = ohms(count)
        client.publish(topic, json.dumps(reading, separators=(",", ":")), qos=1)
        published += 1

    done = client.publish(base + "/status", b"offline", 1, True)
    done.wait_for_publish(5)
    client.disconnect()
    client.loop_stop()
    os.close(fd)
    print(published)


if __name__ == "__main__":
    main()
