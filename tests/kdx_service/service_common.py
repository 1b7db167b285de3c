"""What the record-file service scripts share: the checks they count and
report, and a kdxx_service started with its output lines collected as it runs."""
import os
import re
import subprocess
import tempfile
import threading
import time

passed = failed = 0


def check(what, ok, detail=""):
    """Counts a check; a failed one is printed with its detail. Returns ok."""
    global passed, failed
    if ok:
        passed += 1
    else:
        failed += 1
        print(f"FAIL {what} {detail}", flush=True)
    return ok


def any_failed():
    return failed != 0


def summary():
    """Prints 'N passed, N failed'; returns the script's exit status."""
    print(f"{passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


def work_folders(prefix, file_name):
    """A fresh work folder (named from prefix), its "data" folder, and the path
    of the record file `file_name` there: (work, data, path)."""
    work = tempfile.mkdtemp(prefix=prefix)
    data = os.path.join(work, "data")
    os.mkdir(data)
    return work, data, os.path.join(data, file_name)


class Log:
    """Collects a process's output lines in a thread."""

    def __init__(self, proc, name):
        self.lines, self.name, self.lock = [], name, threading.Lock()
        threading.Thread(target=self._read, args=(proc,), daemon=True).start()

    def _read(self, proc):
        for line in proc.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for(self, pattern, timeout=15.0):
        end = time.time() + timeout
        while time.time() < end:
            with self.lock:
                for l in self.lines:
                    if re.search(pattern, l):
                        return l
            time.sleep(0.05)
        return None

    def count(self, pattern):
        with self.lock:
            return sum(1 for l in self.lines if re.search(pattern, l))


def start_service(service, config, name, popen=subprocess.Popen):
    """The kdxx_service `service` started on the node settings file `config`
    (popen: how, e.g. inside a machine) and the Log of its output, named
    `name`: (process, log). It serves once its log says "listening"."""
    proc = popen([service, "--config", config], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return proc, Log(proc, name)
