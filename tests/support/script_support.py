"""What the process tests' scripts share: ports for the servers they start,
and Tarvex programs made from templates."""

import os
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


def fill_program(here, work, template, name, fill, encoding=None):
    """Writes WORK/NAME.tvsrc from HERE/TEMPLATE.tvsrc.in with each @KEY@ of
    `fill` replaced by its value (@OPTIONS@ by nothing unless given)."""
    with open(os.path.join(here, template + ".tvsrc.in")) as f:
        text = f.read()
    fill = dict(fill)
    fill.setdefault("OPTIONS", "")
    for key, value in fill.items():
        text = text.replace("@" + key + "@", str(value))
    os.makedirs(work, exist_ok=True)
    path = os.path.join(work, name + ".tvsrc")
    with open(path, "w", encoding=encoding) as f:
        f.write(text)
    return path
