"""Simulated machines for the record-file service tests: each machine is a set
of namespaces of its own (network, IPC, mount), so nothing one machine's
processes keep in memory (/dev/shm, System V objects, sockets) is seen by
another except through the network; every machine sees the same folders.

    net = Network("kx", ["A", "B"])     # or: reason = unavailable()
    m = net.machines["A"]               # m.addr: its address on the bridge
    p = m.popen([prog, args], env=...)  # a process inside machine A
    m.kill_all()                        # kill -9 of every process of A, then A goes
    net.close()

How: a hub network namespace holds a bridge; each machine is a holder process
made by unshare (new network, IPC and mount namespaces; a private tmpfs
mounted on /dev/shm; then it sleeps); a veth pair joins the machine's eth0
to the bridge, with the address 10.<n>.0.<i>/24. Processes enter a machine
with nsenter (which execs the program: the Popen's pid is the program's).
Needs root; unavailable() says why not when the namespaces cannot be made.
"""
import ctypes
import os
import signal
import subprocess
import time


def _run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=30)


def unavailable():
    """None when machines can be made here, else why not."""
    if os.geteuid() != 0:
        return "not root"
    for tool in ("unshare", "nsenter", "ip"):
        if _run(["sh", "-c", f"command -v {tool}"]).returncode != 0:
            return f"no {tool}"
    r = _run(["unshare", "--net", "--ipc", "--mount", "--propagation", "private", "sh", "-c",
              "mount -t tmpfs tmpfs /dev/shm && ip link add x0 type veth peer name x1 && echo ok"])
    if r.returncode != 0 or "ok" not in r.stdout:
        return "namespaces cannot be made: " + (r.stderr.strip() or r.stdout.strip())[-200:]
    return None


def _die_with_parent():
    """A holder goes when the test dies (PR_SET_PDEATHSIG, SIGKILL): no
    machine outlives a test killed by its timeout."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL, 0, 0, 0)


class _Holder:
    """A sleeping process whose namespaces are a machine's (or the hub's)."""

    def __init__(self, flags, setup):
        self.p = subprocess.Popen(["unshare", *flags, "sh", "-c", setup + " && echo ready && exec sleep 100000"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                  preexec_fn=_die_with_parent)
        line = self.p.stdout.readline()
        if line.strip() != "ready":
            raise RuntimeError("a namespace holder did not start: " + self.p.stderr.read()[-300:])
        self.pid = self.p.pid

    def run(self, args, ns="-n"):
        return _run(["nsenter", "-t", str(self.pid), ns, "--", *args])


class Machine:
    def __init__(self, name, addr, holder):
        self.name, self.addr, self.holder = name, addr, holder
        self.alive = True
        self.procs = []

    def popen(self, args, **kw):
        """A process inside this machine (its network, IPC and mount
        namespaces); keyword arguments go to subprocess.Popen."""
        p = subprocess.Popen(["nsenter", "-t", str(self.holder.pid), "-n", "-i", "-m", "--", *args], **kw)
        self.procs.append(p)
        return p

    def run(self, args, **kw):
        return subprocess.run(["nsenter", "-t", str(self.holder.pid), "-n", "-i", "-m", "--", *args], **kw)

    def _members(self):
        """Every process in this machine's IPC namespace but the holder."""
        try:
            mine = os.readlink(f"/proc/{self.holder.pid}/ns/ipc")
        except OSError:
            return []
        out = []
        for d in os.listdir("/proc"):
            if not d.isdigit() or int(d) == self.holder.pid:
                continue
            try:
                if os.readlink(f"/proc/{d}/ns/ipc") == mine:
                    out.append(int(d))
            except OSError:
                pass
        return out

    def kill_all(self):
        """The machine lost: kill -9 of every process in it at once (SIGSTOP
        first, so none runs between the kills), then its namespaces go."""
        members = self._members()
        for pid in members:
            try:
                os.kill(pid, signal.SIGSTOP)
            except OSError:
                pass
        for pid in members:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        self.holder.p.kill()
        self.holder.p.wait()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.alive = False


class Network:
    """Machines joined by one bridge in a hub namespace. subnet: the second
    byte of the 10.x.0.0/24 network (keep it apart from other tests')."""

    def __init__(self, names, subnet=77):
        self.hub = _Holder(["--net"], "ip link set lo up && ip link add br0 type bridge && ip link set br0 up")
        self.machines = {}
        try:
            for i, n in enumerate(names, start=1):
                self.add(n, f"10.{subnet}.0.{i}")
        except Exception:
            self.close()
            raise

    def add(self, name, addr):
        h = _Holder(["--net", "--ipc", "--mount", "--propagation", "private"],
                    "mount -t tmpfs -o size=512m tmpfs /dev/shm && ip link set lo up")
        veth = f"v{name}{len(self.machines)}"
        for args in (["ip", "link", "add", veth, "type", "veth", "peer", "name", "eth0", "netns", str(h.pid)],
                     ["ip", "link", "set", veth, "master", "br0"], ["ip", "link", "set", veth, "up"]):
            r = self.hub.run(args)
            if r.returncode != 0:
                raise RuntimeError(f"{' '.join(args)}: {r.stderr}")
        for args in (["ip", "addr", "add", f"{addr}/24", "dev", "eth0"], ["ip", "link", "set", "eth0", "up"]):
            r = h.run(args)
            if r.returncode != 0:
                raise RuntimeError(f"{' '.join(args)}: {r.stderr}")
        self.machines[name] = Machine(name, addr, h)
        return self.machines[name]

    def close(self):
        for m in self.machines.values():
            if m.alive:
                for p in m.procs:
                    if p.poll() is None:
                        p.kill()
                m.kill_all()
        self.hub.p.kill()
        self.hub.p.wait()


def node_config(work, machine, peers, data, key_file, port=29876, memory=None):
    """A node's settings file for a machine: its name, its address, the other
    machines' addresses as peers, the shared data folder and the key."""
    cfg = os.path.join(work, f"node{machine.name}.conf")
    with open(cfg, "w") as f:
        f.write(f"node = NODE{machine.name}\nlisten = {machine.addr}\nport = {port}\n"
                f"peers = {','.join(p.addr for p in peers)}\nkey_file = {key_file}\n"
                f"data = {data}\nmemory = {memory or 'KdxM' + machine.name}\n")
    return cfg


def key_file(work):
    path = os.path.join(work, "cluster.key")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.write(fd, os.urandom(24).hex().encode())
    os.close(fd)
    return path


def wait_until(pred, timeout, step=0.05):
    end = time.time() + timeout
    while time.time() < end:
        if pred():
            return True
        time.sleep(step)
    return pred()
