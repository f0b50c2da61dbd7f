"""A scripted SSH server (paramiko, run with Debian's /usr/bin/python3) for the tests of
server-opened forwarded-tcpip channels. It listens on 127.0.0.1, lets any public key in,
grants tcpip-forward requests without listening anywhere, carries direct-tcpip channels to
their destination (so that it can be a jump host), and opens forwarded-tcpip channels when
told to on standard input:

    open <connection number> <address> <port> <text>

answered on standard output with "refused <reason code>" or "accepted <what came back>" after
sending <text> and its end of stream. Connections are numbered from 0 in the order they came.
The first line it prints is "port <n>"."""

import socket
import sys
import threading

import paramiko


class Server(paramiko.ServerInterface):
    """Remembers where each direct-tcpip channel goes, for `carry`."""

    def __init__(self):
        self.destinations = {}

    def get_allowed_auths(self, username):
        return "publickey"

    def check_auth_publickey(self, username, key):
        return paramiko.AUTH_SUCCESSFUL

    def check_port_forward_request(self, address, port):
        return port  # granted as asked; nothing listens here

    def check_global_request(self, kind, msg):
        return False

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

    def check_channel_direct_tcpip_request(self, chanid, origin, destination):
        self.destinations[chanid] = destination
        return paramiko.OPEN_SUCCEEDED


def pump(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except Exception:
        pass
    try:
        if isinstance(sink, paramiko.Channel):
            sink.shutdown_write()
        else:
            sink.shutdown(socket.SHUT_WR)
    except Exception:
        pass


def serve(listener, host_key, transports):
    while True:
        connection, _ = listener.accept()
        transport = paramiko.Transport(connection)
        transport.add_server_key(host_key)
        server = Server()
        transport.start_server(server=server)
        transports.append(transport)
        threading.Thread(target=carry, args=(transport, server), daemon=True).start()


def carry(transport, server):
    """Joins each direct-tcpip channel to a connection to its destination."""
    while transport.is_active():
        channel = transport.accept(1)
        if channel is None:
            continue
        destination = server.destinations.get(channel.get_id())
        if destination is None:
            continue
        try:
            target = socket.create_connection(destination)
        except OSError:
            channel.close()
            continue
        threading.Thread(target=pump, args=(channel, target), daemon=True).start()
        threading.Thread(target=pump, args=(target, channel), daemon=True).start()


def open_forwarded(transport, address, port, text):
    try:
        channel = transport.open_forwarded_tcpip_channel(("203.0.113.1", 40000), (address, port))
    except paramiko.ChannelException as refused:
        return "refused %d" % refused.code
    channel.settimeout(10)
    channel.sendall(text.encode())
    channel.shutdown_write()
    answer = b""
    try:
        while True:
            data = channel.recv(65536)
            if not data:
                break
            answer += data
    except socket.timeout:
        pass
    channel.close()
    return "accepted " + answer.decode(errors="replace")


def main():
    host_key = paramiko.Ed25519Key(filename=sys.argv[1])
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    transports = []
    threading.Thread(target=serve, args=(listener, host_key, transports), daemon=True).start()
    print("port %d" % listener.getsockname()[1], flush=True)
    for line in sys.stdin:
        words = line.split(" ", 4)
        if words[0] != "open":
            continue
        transport = transports[int(words[1])]
        print(open_forwarded(transport, words[2], int(words[3]), words[4].rstrip("\n")),
              flush=True)


if __name__ == "__main__":
    main()
