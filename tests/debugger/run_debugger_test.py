"""End-to-end tests of tv4gl's debugger link, driven by a scripted client.

Usage: run_debugger_test.py TV4GL PROGRAMS_DIR [PART_OF_A_CASE_NAME]
Each case starts a real `tv4gl -headless -debugwait` (or -debug) on a program
of PROGRAMS_DIR and talks to it over the link's socket. Prints one line per
case and a closing "N passed, N failed" line; exits 1 when any case failed.
"""
import json
import os
import socket
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dbg_client import Client  # noqa: E402

TV4GL = os.path.abspath(sys.argv[1])
PROGRAMS = os.path.abspath(sys.argv[2])


def start(program="steps.tvsrc", breakpoints=(), path=None, args=("-debugwait",), tty=False):
    c = Client(TV4GL, program, PROGRAMS, args, tty=tty).connect()
    c.handshake()
    assert c.call("INITIALIZE", "INITIALIZED", program=program) == {"type": "INITIALIZED", "seq": c.seq}
    if breakpoints:
        c.call("SETSOURCEBREAKPOINTS", "BREAKPOINTS", source={"path": path or program},
               breakpoints=[{"line": n} for n in breakpoints])
    assert c.call("CONFIGDONE", "STATUS")["seq"] == c.seq
    return c


def top_frame(c):
    frames = c.call("STACKTRACE", "STACKTRACED")["stackFrames"]
    return frames[0], frames


def variables_of(c, ref, **extra):
    return c.call("VARIABLES", "VARIABLED", variablesReference=ref, **extra)["variables"]


def by_name(variables):
    return {v["name"]: v for v in variables}


def end_with_terminate(c, status=0):
    reply = c.call("TERMINATE", "TERMINATE")
    assert reply["seq"] == c.seq
    rc, out = c.finish()
    assert rc == status, (rc, out)
    return out


# ---- cases ----------------------------------------------------------------------

def case_breakpoints_steps_and_variables():
    c = start(breakpoints=[8, 20, 99])
    try:
        bps = [m for m in c.events if m["type"] == "BREAKPOINTS"][0]
        events = [m for m in c.events if m["type"] == "BREAKPOINT"]
        assert [e["reason"] for e in events] == ["changed", "changed", "remove"], events
        assert [b["verified"] for b in bps["breakpoints"]] == [True, True, False]
        assert bps["breakpoints"][2]["message"] == "no source at line: 99"
        c.call("LAUNCH", "LAUNCHED")
        stop = c.wait_for("STOPPED")
        assert stop["reason"] == "breakpoint", stop
        # PROCESS and LOADEDSOURCE came after LAUNCHED.
        kinds = [m["type"] for m in c.events]
        assert kinds.index("PROCESS") < kinds.index("LOADEDSOURCE") < kinds.index("STOPPED"), kinds
        frame, frames = top_frame(c)
        assert len(frames) == 1 and frame["line"] == 8 and frame["name"] == "main.8", frames
        assert frame["presentationHint"] == "emphasize" and frame["id"] == 1

        scopes = c.call("SCOPES", "SCOPED", frameId=1)["scopes"]
        assert [s["name"] for s in scopes] == ["Global", "Special"], scopes
        glob = by_name(variables_of(c, scopes[0]["variablesReference"]))
        assert glob["count%"]["value"] == "7" and glob["count%"]["type"] == "integer", glob
        assert glob["nums%"]["indexedVariables"] == 1200 and glob["nums%"]["type"] == "array of integer [1200]"
        assert glob["grid"]["value"] == "multi dimensional array(not displayed)"
        assert glob["rate"]["type"] == "real" and glob["name$"]["type"] == "string", glob
        assert glob["name$"]["value"] == "" and glob["i%"]["value"] == "1201", glob
        assert glob["grid"]["variablesReference"] == 0
        special = variables_of(c, scopes[1]["variablesReference"])
        assert len(special) == 14 and special[0]["name"] == "_debug"
        assert all(v["presentationHint"]["attributes"] == ["readOnly"] for v in special)

        # An array of 1200 elements comes in pages of 500.
        pages = variables_of(c, glob["nums%"]["variablesReference"])
        assert [p["name"] for p in pages] == ["elements 1 to 500 ...", "elements 501 to 1000 ...",
                                              "elements 1001 to 1200 ..."], pages
        last = variables_of(c, pages[2]["variablesReference"])
        assert len(last) == 200 and last[0] == {"name": "[1001]", "value": "2002", "type": "integer",
                                                "variablesReference": 0}, last[0]
        some = variables_of(c, glob["nums%"]["variablesReference"], start=9, count=2)
        assert [v["name"] for v in some] == ["[10]", "[11]"], some

        # A bad value keeps the old one and is reported as stderr output.
        ref = scopes[0]["variablesReference"]
        bad = c.call("SETVARIABLE", "SETVARIABLED", variablesReference=ref, name="count%", value="abc")
        assert bad["value"] == "7", bad
        err = [m for m in c.events if m["type"] == "OUTPUT"][-1]
        assert err == {"type": "OUTPUT", "seq": 0, "text": "Invalid integer\n", "category": "stderr"}, err
        good = c.call("SETVARIABLE", "SETVARIABLED", variablesReference=ref, name="count%", value="41")
        assert good["value"] == "41" and good["vartype"] == "integer", good
        elem = c.call("SETVARIABLE", "SETVARIABLED", variablesReference=pages[2]["variablesReference"],
                      name="[1001]", value="5")
        assert elem["value"] == "5", elem

        ev = c.call("EVALUATE", "EVALUATED", expression="COUNT% + 1%", context="watch")
        assert ev == {"type": "EVALUATED", "seq": c.seq, "output": "42"}, ev
        ev = c.call("EVALUATE", "EVALUATED", expression="NUMS%(1001)", context="watch")
        assert ev["output"] == "5", ev
        ev = c.call("EVALUATE", "EVALUATED", expression="NO_SUCH_THING%", context="watch")
        assert ev.get("error") == 1 and ev["errorMessage"] == "Variable has no value", ev
        ev = c.call("EVALUATE", "EVALUATED", expression="1% / 0%", context="query")
        assert ev.get("error") == 1 and ev["errorMessage"], ev
        ev = c.call("EVALUATE", "EVALUATED", expression="count%", context="hover")
        assert ev["output"] == "41", ev

        # Steps: a plain step, a step over a call that meets a breakpoint inside it.
        c.call("STEP", "STATUS")
        assert c.wait_for("STOPPED")["reason"] == "step"
        assert top_frame(c)[0]["line"] == 9, top_frame(c)
        c.call("STEPOVER", "STATUS")
        assert c.wait_for("STOPPED")["reason"] == "step"
        assert top_frame(c)[0]["line"] == 10
        c.call("STEPOVER", "STATUS")
        stop = c.wait_for("STOPPED")
        assert stop["reason"] == "breakpoint", stop
        frame, frames = top_frame(c)
        assert frame["line"] == 20 and frame["name"].startswith("scale_it."), frames
        assert [f["id"] for f in frames] == [2, 1] and frames[1]["name"].startswith("main."), frames
        scopes = c.call("SCOPES", "SCOPED", frameId=2)["scopes"]
        assert [s["name"] for s in scopes] == ["Routine Parameters", "Routine Return Parameters",
                                               "Routine Local Variables (private or scoped)"], scopes
        params = by_name(variables_of(c, scopes[0]["variablesReference"]))
        assert params["factor%"]["value"] == "3", params
        ev = c.call("EVALUATE", "EVALUATED", expression="factor%", context="hover", frameId=2)
        assert ev["output"] == "3", ev
        c.call("STEP", "STATUS")
        c.wait_for("STOPPED")
        assert top_frame(c)[0]["line"] == 21
        c.call("STEPOUT", "STATUS")
        assert c.wait_for("STOPPED")["reason"] == "step"
        frame, frames = top_frame(c)
        assert len(frames) == 1 and frame["line"] in (10, 11), frames
        # Clearing the file's breakpoints: a reply without a "breakpoints" member.
        cleared = c.call("SETSOURCEBREAKPOINTS", "BREAKPOINTS", source={"path": "steps.tvsrc"}, breakpoints=[])
        assert cleared == {"type": "BREAKPOINTS", "seq": c.seq}, cleared
        # A step into a GOSUB.
        while top_frame(c)[0]["line"] != 13:
            c.call("STEP", "STATUS")
            c.wait_for("STOPPED")
        c.call("STEP", "STATUS")
        c.wait_for("STOPPED")
        frame, frames = top_frame(c)
        # The GOSUB's label line, one level down.
        assert frame["line"] == 16 and frame["name"].startswith("show_name.") and len(frames) == 2, frames
        c.call("CONTINUE", "STATUS")
        assert c.wait_for("EXITED")["exitCode"] == 0
        out = end_with_terminate(c)
        assert "count 41" in out and "result 7" in out and "name start" in out, out
    finally:
        c.kill()


def case_breakpoints_by_absolute_path_and_hostile_lines():
    """A client names the program by its absolute path (the program was started
    under a relative name); line numbers at the ends of a 32-bit integer, 0 and
    negative ones are unverified, and no arithmetic on them overflows."""
    big = 2147483647
    c = start(breakpoints=[8, big, -2147483648, -1, 0], path=os.path.join(PROGRAMS, "steps.tvsrc"))
    try:
        bps = [m for m in c.events if m["type"] == "BREAKPOINTS"][0]["breakpoints"]
        assert [b["verified"] for b in bps] == [True, False, False, False, False], bps
        assert bps[0]["line"] == 8 and bps[1]["message"] == "no source at line: %d" % big, bps
        assert all(-2147483648 <= b.get("line", 0) <= big for b in bps), bps
        c.call("LAUNCH", "LAUNCHED")
        stop = c.wait_for("STOPPED")
        assert stop["reason"] == "breakpoint" and top_frame(c)[0]["line"] == 8, stop
        # The other requests that carry numbers: frames, lines and columns at the ends.
        c.call("SCOPES", "SCOPED", frameId=big)
        c.call("STACKTRACE", "STACKTRACED", stackFrame=big, levels=big)
        c.call("VARIABLES", "STATUS", variablesReference=big, start=big, count=big)   # no such reference
        c.call("GOTOTARGETS", "GOTOTARGETED", source={"path": os.path.join(PROGRAMS, "steps.tvsrc")},
               line=big, column=big)
        targets = c.call("GOTOTARGETS", "GOTOTARGETED", source={"path": os.path.join(PROGRAMS, "steps.tvsrc")},
                         line=9)["targets"]
        assert targets, "goto targets by the absolute path"
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        out = end_with_terminate(c)
        assert "runtime error" not in out, out
    finally:
        c.kill()


def case_goto_restart_and_disconnect():
    c = start(breakpoints=[11])
    try:
        c.call("LAUNCH", "LAUNCHED")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        assert c.call("GOTOTARGETS", "GOTOTARGETED", source={"path": "other.tvsrc"}, line=11)["targets"] == []
        targets = c.call("GOTOTARGETS", "GOTOTARGETED", source={"path": "steps.tvsrc"}, line=11)["targets"]
        by_line = {t["line"]: t for t in targets}
        assert 14 in by_line and by_line[14]["label"] == '  14 PRINT "done"', targets
        c.call("GOTO", "GOTOED", targetId=by_line[14]["id"])
        assert [m for m in c.events if m["type"] == "STOPPED"][-1]["reason"] == "goto"
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        # Again from the start: the breakpoint stops the new run too.
        c.call("RESTART", "RESTARTED")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        # DISCONNECT after LAUNCH ends the program.
        c.call("DISCONNECT", "DISCONNECTED")
        rc, out = c.finish()
        assert rc == 0, (rc, out)
        # The first run jumped over lines 11 to 13; the second ran them.
        assert out.count("done") == 2 and out.count("result") == 1, out
    finally:
        c.kill()


def case_pause_a_loop():
    c = start(program="loop.tvsrc")
    try:
        c.call("LAUNCH", "LAUNCHED", mirrorOutput="off")
        time.sleep(0.3)
        # Requests are served while the program runs.
        ev = c.call("EVALUATE", "EVALUATED", expression="N%", context="watch")
        assert ev["errorMessage"] == "debugger not currently paused.", ev
        c.call("PAUSE", "STATUS")
        stop = c.wait_for("STOPPED")
        assert stop["reason"] == "pause", stop
        scopes = c.call("SCOPES", "SCOPED", frameId=1)["scopes"]
        glob = by_name(variables_of(c, scopes[0]["variablesReference"]))
        assert int(glob["n%"]["value"]) >= 1, glob
        # RESTART of a running program breaks it off and runs it again.
        c.call("CONTINUE", "STATUS")
        c.call("RESTART", "RESTARTED")
        c.wait_for("CONTINUED")
        time.sleep(0.3)
        c.call("PAUSE", "STATUS")
        assert c.wait_for("STOPPED")["reason"] == "pause"
        scopes = c.call("SCOPES", "SCOPED", frameId=1)["scopes"]
        variables_of(c, scopes[0]["variablesReference"])  # SETVARIABLE names what VARIABLES listed
        c.call("SETVARIABLE", "SETVARIABLED", variablesReference=scopes[0]["variablesReference"], name="stop_now%",
               value="1")
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        out = end_with_terminate(c)
        assert out.count("stopped after a pause") == 1, out
    finally:
        c.kill()


def case_hostile_stream():
    c = Client(TV4GL, "steps.tvsrc", PROGRAMS).connect()
    try:
        # A request before the handshake is dropped without an answer.
        c.send_raw(b'{"type":"INITIALIZE","seq":1}\0')
        c.handshake()
        # A cut JSON text is answered "RESEND"; "OK" plus more is not the handshake.
        c.send_raw(b'{"type":"INITIA\0')
        assert c.next_text() == "RESEND"
        # Not JSON, too long, nested deep, not an object, unknown or lower-case
        # types: none ends the program; types it does not know get ERROR.
        c.send_raw(b"{this is not json}\0")
        c.send_raw(b"{" + b" " * 150000 + b"}\0")
        c.send_raw(b"[" * 60000 + b"]" * 60000 + b"\0")
        assert c.next_message() == {"type": "ERROR", "seq": 0, "message": "unknown request: "}
        c.send_raw(b'{"type":"NOSUCHREQUEST","seq":5}\0')
        assert c.next_message() == {"type": "ERROR", "seq": 5, "message": "unknown request: NOSUCHREQUEST"}
        c.send_raw(b'{"type":"initialize","seq":"6"}\0')
        assert c.next_message() == {"type": "ERROR", "seq": 0, "message": "unknown request: initialize"}
        c.send_raw(b'OK\n\0{"type":"INITIALIZE","seq":7,"program":5}\0')
        assert c.next_message() == {"type": "INITIALIZED", "seq": 7}
        c.call("LAUNCH", "LAUNCHED", noDebug="true")
        c.wait_for("EXITED")
        assert c.proc.poll() is None
        out = end_with_terminate(c)
        assert "error in communication data" in out and "done" in out, out
    finally:
        c.kill()


def case_killed_client_and_a_new_one():
    c = start(breakpoints=[8])
    try:
        c.call("LAUNCH", "LAUNCHED")
        c.wait_for("STOPPED")
        c.sock.close()  # as a killed client leaves it
        c.sock = None
        time.sleep(0.2)
        assert c.proc.poll() is None
        c.connect()
        c.handshake()
        frame, _ = top_frame(c)
        assert frame["line"] == 8, frame
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        end_with_terminate(c)
    finally:
        c.kill()


def case_exception_stops_under_each_filter():
    # errors.tvsrc: a division by zero a WHEN handler takes (line 4, handler
    # from line 6), then one that none takes (line 9). Each filter mode with
    # the stops it makes: (the frame's line, EXCEPTIONINFO's breakMode).
    for mode, stops in (("unhandled", [(9, "unhandled")]), ("never", []),
                        ("always", [(6, "always"), (9, "always")])):
        c = start(program="errors.tvsrc")
        try:
            c.call("SETEXCEPTIONBREAKPOINTS", "EXCEPTIONBREAKPOINTS",
                   exceptionOptions=[{"path": [{"names": ["RuntimeException"]}], "breakMode": mode}])
            c.call("LAUNCH", "LAUNCHED")
            for line, break_mode in stops:
                stop = c.wait_for("STOPPED")
                assert stop == {"type": "STOPPED", "seq": 0, "reason": "exception",
                                "description": "Execution stopped on an Exception"}, (mode, stop)
                info = c.call("EXCEPTIONINFO", "EXCEPTIONINFOED")
                assert info["breakMode"] == break_mode and info["details"]["message"] == "Division by zero", info
                assert top_frame(c)[0]["line"] == line, (mode, top_frame(c))
                scopes = c.call("SCOPES", "SCOPED", frameId=1)["scopes"]
                assert by_name(variables_of(c, scopes[0]["variablesReference"]))["d%"]["value"] == "0"
                c.call("CONTINUE", "STATUS")
            c.wait_for("EXITED")
            assert [m["reason"] for m in c.events if m["type"] == "STOPPED"] == ["exception"] * len(stops), mode
            out = end_with_terminate(c, status=1)  # the unhandled error counts
            # The handler ran after its stop, once; the run went on after it.
            assert out.count("handled") == 1 and "after" in out and "not reached" not in out, (mode, out)
        finally:
            c.kill()


def case_conditions_hit_counts_and_log_messages():
    c = start()
    try:
        c.call("SETSOURCEBREAKPOINTS", "BREAKPOINTS", source={"path": "steps.tvsrc"},
               breakpoints=[{"line": 4, "condition": "I% = 600%"}])
        c.call("LAUNCH", "LAUNCHED")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        assert c.call("EVALUATE", "EVALUATED", expression="I%", context="watch")["output"] == "600"
        c.call("SETSOURCEBREAKPOINTS", "BREAKPOINTS", source={"path": "steps.tvsrc"},
               breakpoints=[{"line": 4, "hitCondition": "3"}, {"line": 7, "logMessage": "at line 7"}])
        c.call("CONTINUE", "STATUS")
        c.wait_for("STOPPED")
        assert c.call("EVALUATE", "EVALUATED", expression="I%", context="watch")["output"] == "603"
        c.call("SETSOURCEBREAKPOINTS", "BREAKPOINTS", source={"path": "steps.tvsrc"},
               breakpoints=[{"line": 7, "logMessage": "at line 7"}])
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        logged = [m for m in c.events if m["type"] == "OUTPUT" and m["text"] == "at line 7\n"]
        assert len(logged) == 1 and "STOPPED" not in [m["type"] for m in c.events[-6:]], c.events[-6:]
        end_with_terminate(c)
    finally:
        c.kill()


def case_attach_to_a_running_program():
    c = Client(TV4GL, "loop.tvsrc", PROGRAMS, ("-debug",)).connect()
    try:
        c.handshake()
        c.call("INITIALIZE", "INITIALIZED")
        c.call("ATTACH", "ATTACHED", breakOnState=True)
        stop = c.wait_for("STOPPED")
        assert stop["reason"] == "entry" and stop["description"] == "execution stopped on attach.", stop
        assert [m["type"] for m in c.events].index("PROCESS") < [m["type"] for m in c.events].index("STOPPED")
        scopes = c.call("SCOPES", "SCOPED", frameId=1)["scopes"]
        variables_of(c, scopes[0]["variablesReference"])
        c.call("SETVARIABLE", "SETVARIABLED", variablesReference=scopes[0]["variablesReference"], name="stop_now%",
               value="1")
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        # "-debug" keeps the console after the run: the prompt waits for the debugger.
        out = end_with_terminate(c)
        assert "stopped after a pause" in out, out
    finally:
        c.kill()


def case_exception_options_and_info():
    c = start(breakpoints=[8])
    try:
        c.call("LAUNCH", "LAUNCHED")
        c.wait_for("STOPPED")
        reply = c.call("SETEXCEPTIONBREAKPOINTS", "EXCEPTIONBREAKPOINTS", filters=["x", 3],
                       exceptionOptions=[{"path": [{"names": ["runtimeexception"]}], "breakMode": "always"}])
        assert reply == {"type": "EXCEPTIONBREAKPOINTS", "seq": c.seq}, reply
        info = c.call("EXCEPTIONINFO", "EXCEPTIONINFOED", threadId=1)
        assert info == {"type": "EXCEPTIONINFOED", "seq": c.seq, "exceptionId": "RuntimeException",
                        "description": "RuntimeException", "breakMode": "never",
                        "details": {"message": "no details available."}}, info
        m = c.call("MIRROROUTPUT", "MIRROROUTPUTED", mirrorOutput="sideways")
        assert m["outputMirroredState"] == "off", m
        m = c.call("MIRROROUTPUT", "MIRROROUTPUTED", mirrorOutput="redirect")
        assert m["outputMirroredState"] == "redirect", m
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        # Redirected: the program's console output came as OUTPUT events only.
        sent = "".join(m["text"] for m in c.events if m["type"] == "OUTPUT" and m.get("category") == "console")
        assert "result 7" in sent and "done" in sent, sent
        out = end_with_terminate(c)
        assert "result 7" not in out, out
    finally:
        c.kill()


def case_debug_without_a_client_runs_the_program():
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = Client.__new__(Client).__class__ and __import__("tempfile").mkdtemp()
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    p = subprocess.run([TV4GL, "-headless", "-debug", "steps.tvsrc"], cwd=PROGRAMS, env=env,
                       stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    out = p.stdout.decode()
    assert p.returncode == 0 and "done" in out and "Starting debugger connector..." in out, (p.returncode, out)


def case_another_user_cannot_reach_the_socket():
    if os.geteuid() != 0:
        return  # needs a second user to try
    c = Client(TV4GL, "steps.tvsrc", PROGRAMS).connect()
    try:
        probe = ("import socket,os,sys\nos.setgid(65534)\nos.setuid(65534)\n"
                 "s=socket.socket(socket.AF_UNIX,socket.SOCK_SEQPACKET)\n"
                 "try:\n s.connect(sys.argv[1]); s.send(b'OK\\0'); s.settimeout(5); d=s.recv(100)\n"
                 " print('answered' if d else 'closed')\nexcept OSError as e: print('refused', e.errno)\n")
        r = subprocess.run([sys.executable, "-c", probe, c.path], capture_output=True, timeout=60)
        assert r.stdout.decode().startswith(("refused", "closed")), r
        mode = os.stat(c.path).st_mode & 0o777
        assert mode == 0o600 and os.stat(os.path.dirname(c.path)).st_mode & 0o777 == 0o700, oct(mode)
        c.handshake()
        c.call("LAUNCH", "LAUNCHED")
        c.wait_for("EXITED")
        end_with_terminate(c)
    finally:
        c.kill()


def case_fields_of_tables_and_clusters():
    c = start(program="tables.tvsrc", breakpoints=[11, 14])
    try:
        c.call("LAUNCH", "LAUNCHED")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        ref = c.call("SCOPES", "SCOPED", frameId=1)["scopes"][0]["variablesReference"]
        glob = by_name(variables_of(c, ref))
        table, cluster = glob["people"], glob["orders"]
        assert table["value"] == "table has a current record" and table["indexedVariables"] == 3, table
        assert table["type"] == "table/structure 0 last extracted", table
        assert cluster["type"] == "cluster" and cluster["value"] == "" and cluster["variablesReference"], cluster
        # The table's fields: the current record's texts as the program reads them.
        fields = variables_of(c, table["variablesReference"])
        assert [(f["name"], f["value"], f["type"]) for f in fields] == [
            ("name", "Smith     ", "string"), ("city", "Leeds   ", "string"), ("qty", "12", "string")], fields
        # The cluster's columns show its current row (the second); a column takes a new value.
        columns = variables_of(c, cluster["variablesReference"])
        assert [(v["name"], v["value"], v["type"]) for v in columns] == [
            ("name$", "second", "string"), ("qty", "5", "integer")], columns
        set_ = c.call("SETVARIABLE", "SETVARIABLED", variablesReference=cluster["variablesReference"],
                      name="qty", value="8")
        assert set_["value"] == "8", set_
        refused = c.call("SETVARIABLE", "SETVARIABLED", variablesReference=table["variablesReference"],
                         name="city", value="Hull")
        assert refused["value"] == "Leeds   ", refused
        # The table is open for input only: the store is refused as the program's own would be.
        err = [m for m in c.events if m["type"] == "OUTPUT"][-1]
        assert err["category"] == "stderr" and err["text"] == "File not opened for output\n", err
        c.call("CONTINUE", "STATUS")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        ref = c.call("SCOPES", "SCOPED", frameId=1)["scopes"][0]["variablesReference"]
        table = by_name(variables_of(c, ref))["people"]
        assert table["value"] == "table is not open" and table["variablesReference"] == 0, table
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        out = end_with_terminate(c)
        assert "cluster 8" in out and "Smith     12" in out, out
    finally:
        c.kill()


def case_step_keys_and_banner_at_a_terminal():
    # At a terminal the prompt is the line editor's; it serves requests while
    # it waits, and ESC/F2 step, F1 steps over, F3 steps out.
    c = start(breakpoints=[8], tty=True)
    try:
        c.call("LAUNCH", "LAUNCHED")
        assert c.wait_for("STOPPED")["reason"] == "breakpoint"
        prompts = [0]

        def await_prompt():
            # Keys go out only once the editor drew its prompt (the terminal is raw then).
            c.screen_until(lambda s: s.count(">>> ") > prompts[0] and s.rstrip().endswith(">>>"))
            prompts[0] = c.screen.count(">>> ")

        await_prompt()
        # The banner, once, before the first prompt; its line end also came as an event.
        assert c.screen.count("Tarvex V011.024.10") == 1, c.screen
        assert {"type": "OUTPUT", "seq": 0, "text": "\n", "category": "console"} in c.events, c.events
        assert top_frame(c)[0]["line"] == 8  # served while the editor waits
        for key, line, frames in ((b"\x1b", 9, 1), (b"\x1bOP", 10, 1), (b"\x1bOQ", 19, 2), (b"\x1bOR", None, 1)):
            before = len(c.events)
            c.type(key)
            stop = c.wait_for("STOPPED")
            assert stop["reason"] == "step", (key, stop)
            assert "CONTINUED" in [m["type"] for m in c.events[before:]], (key, c.events[before:])
            frame, stack = top_frame(c)
            assert len(stack) == frames and (line is None or frame["line"] == line), (key, stack)
            await_prompt()
        assert top_frame(c)[0]["line"] in (10, 11)
        # A statement typed at the prompt runs while the program is stopped.
        c.type(b"print count% * 6%\r")
        c.screen_until(lambda s: " 42 " in s)
        await_prompt()
        # Half a line typed, then the debugger continues: its command wins.
        c.type(b"pri")
        c.screen_until(lambda s: s.rstrip().endswith(">>> pri"))
        c.call("CONTINUE", "STATUS")
        c.wait_for("EXITED")
        out = end_with_terminate(c)
        assert "done" in out and "result 7" in out and out.count("Tarvex V011.024.10") == 1, out
    finally:
        c.kill()


CASES = [v for k, v in sorted(globals().items()) if k.startswith("case_")]
if len(sys.argv) > 3:  # a third argument picks the cases whose names hold it
    CASES = [c for c in CASES if sys.argv[3] in c.__name__]


def main():
    passed = failed = 0
    for case in CASES:
        try:
            case()
            print("ok   " + case.__name__)
            passed += 1
        except Exception:  # noqa: BLE001 - every failure is reported, the run goes on
            print("FAIL " + case.__name__)
            traceback.print_exc()
            failed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
