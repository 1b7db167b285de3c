"""Ports for the servers the process tests start, shared by their scripts."""

import random
import socket


def free_port(host="127.0.0.1", family=socket.AF_INET):
    """A free port below the system's range for outgoing connections, so that no
    client socket of a test running beside this one can take it meanwhile."""
    low = 32768
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError):
        pass
    for _ in range(200):
        port = random.randrange(max(1025, low - 12000), low)
        with socket.socket(family) as s:
            try:
                s.bind((host, port))
                return port
            except OSError:
                continue
    raise SystemExit("no free port")


def listening(port):
    """True once some socket of this machine listens on the TCP port."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                next(f)
                for line in f:
                    fields = line.split()
                    if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                        return True
        except OSError:
            pass
    return False
