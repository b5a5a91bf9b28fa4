"""The stand-in against a DEALER client, over loopback: the protocol, the methods, malformed
input and the misbehaviours. Every wait is bounded; every server is ended."""
import collections
import errno
import json
import logging
import os
import queue
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import unittest.mock

import zmq

HERE = os.path.dirname(os.path.abspath(__file__))
SITE = os.path.join(os.path.dirname(HERE), "Lib", "site-packages")
SCRIPT = os.path.join(SITE, "qyr_common", "infra", "prismo_server", "start_prsv_server.py")
sys.path.insert(0, SITE)

from qyr_common.infra.prismo_server import server as prismo  # noqa: E402

WAIT_MS = 5000


PORT_TRIES = 5


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class StandIn:
    """One server process on a fresh port, with its journal in a scratch folder."""

    def __init__(self, misbehaviour="", delays=""):
        self.folder = tempfile.TemporaryDirectory()
        self.journal = os.path.join(self.folder.name, "journal.txt")
        self.stderr_path = os.path.join(self.folder.name, "stderr.txt")
        ready = os.path.join(self.folder.name, "ready")
        env = dict(os.environ, XDG_STATE_HOME=self.folder.name, QYR_ALGORITHM_SERVER_JOURNAL=self.journal,
                   QYR_ALGORITHM_SERVER_READY=ready, QYR_ALGORITHM_SERVER_MISBEHAVIOUR=misbehaviour,
                   QYR_ALGORITHM_SERVER_DELAYS=delays)
        self.started = time.monotonic()
        # The free port may be taken by another process before the server binds it: the server
        # then ends with its own code, and another port is tried.
        for _ in range(PORT_TRIES):
            self.port = free_port()
            with open(self.stderr_path, "wb") as stderr:
                self.process = subprocess.Popen([sys.executable, "-E", SCRIPT, str(self.port)], env=env, stderr=stderr)
            deadline = time.monotonic() + 10
            while not os.path.exists(ready):
                if self.process.poll() == prismo.EXIT_PORT_TAKEN:
                    break
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.close()
                    raise RuntimeError("the stand-in did not start")
                time.sleep(0.02)
            else:
                return
        self.close()
        raise RuntimeError("every port tried was taken")

    def stderr(self):
        with open(self.stderr_path, "rb") as stderr:
            return stderr.read()

    def log(self):
        """The server's own log."""
        path = os.path.join(self.folder.name, "qyr", "algorithm-server", "server-%d.log" % self.port)
        with open(path, encoding="utf-8") as log:
            return log.read()

    def status_kib(self, key):
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
        raise AssertionError("no " + key)

    def peak_kib(self):
        """The server process's resident high-water mark (VmHWM) in KiB."""
        return self.status_kib("VmHWM")

    def resident_kib(self):
        return self.status_kib("VmRSS")

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.folder.cleanup()


class Client:
    def __init__(self, port, identity=b"\x01\x00\x00\x00", receive_queue=None):
        """`receive_queue`: the messages its ZeroMQ keeps before it reads them (set before the
        connection is made, which it applies to)."""
        self.context = zmq.Context()
        self.socket = self.context.socket(zmq.DEALER)
        self.socket.setsockopt(zmq.IDENTITY, identity)
        self.socket.setsockopt(zmq.LINGER, 0)
        if receive_queue is not None:
            self.socket.setsockopt(zmq.RCVHWM, receive_queue)
        self.socket.connect("tcp://127.0.0.1:%d" % port)

    def send(self, message):
        self.socket.send(message if isinstance(message, bytes) else json.dumps(message).encode("utf-8"))

    def receive(self, timeout_ms=WAIT_MS):
        if not self.socket.poll(timeout_ms):
            raise AssertionError("no message within %d ms" % timeout_ms)
        return self.socket.recv()

    def receive_json(self, timeout_ms=WAIT_MS):
        return json.loads(self.receive(timeout_ms))

    def silent(self, timeout_ms=500):
        return self.socket.poll(timeout_ms) == 0

    def call(self, method, params, rid, final_ms=WAIT_MS):
        """Sends a request; returns (acknowledgement, final response), answering nothing. A request
        refused in place of its acknowledgement (an error first) has no acknowledgement: None."""
        self.send({"jsonrpc": "2.0", "method": method, "params": params, "id": rid})
        first = self.receive_json()
        if isinstance(first, dict) and "error" in first:
            return None, first
        return first, self.receive_json(final_ms)

    def close(self):
        self.socket.close(0)
        self.context.term()


def wait_until(condition, seconds, step=0.005):
    """Looks at condition() every `step` seconds until it is true or the time is over; returns
    what it last gave."""
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(step)
    return condition()


def receive_from(clients, take, done, seconds=120):
    """Hands every message the clients receive to take(client's index, decoded message) until
    done() is true or the time is over."""
    poller = zmq.Poller()
    for client in clients:
        poller.register(client.socket, zmq.POLLIN)
    index = {client.socket: n for n, client in enumerate(clients)}
    deadline = time.monotonic() + seconds
    while not done() and time.monotonic() < deadline:
        for socket_, _ in poller.poll(1000):
            while True:
                try:
                    frame = socket_.recv(zmq.NOBLOCK)
                except zmq.Again:
                    break
                take(index[socket_], json.loads(frame))


class ServerCase(unittest.TestCase):
    misbehaviour = ""

    def setUp(self):
        self.standin = StandIn(self.misbehaviour)
        self.addCleanup(self.standin.close)
        self.client = Client(self.standin.port)
        self.addCleanup(self.client.close)

    def import_scripted(self, rid=100):
        ack, final = self.client.call("pyserver.import_module", ["qyr_common.testing.scripted", "Scripted"], rid)
        self.assertEqual(final, {"jsonrpc": "2.0", "id": rid, "result": None})


class ProtocolTests(ServerCase):
    def test_version_is_acknowledged_then_answered(self):
        ack, final = self.client.call("pyserver.retrieve_prismo_version", [], 0)
        self.assertEqual(ack["id"], 0)
        self.assertIn("result", ack)
        self.assertEqual(final, {"jsonrpc": "2.0", "id": 0, "result": "2.7.0.2272_DEV110(08-19-2021)"})

    def test_method_errors(self):
        rows = [
            ("unknown method", "no.such", [], -32601, "Method not found: no.such"),
            ("logging with a number", "pyserver.initialize_logging", ["Prismo Server", "file", 3], -32602,
             "Invalid parameters"),
            ("logging with two strings", "pyserver.initialize_logging", ["Prismo Server", "file"], -32602,
             "Invalid parameters"),
            ("named parameters", "pyserver.retrieve_prismo_version", {"a": 1}, -32602, "Invalid parameters"),
            ("module outside the roots", "pyserver.import_module", ["os", "system"], -32000, "Module refused: os"),
            ("relative module", "pyserver.import_module", ["..qyr_common", "X"], -32000,
             "Module refused: ..qyr_common"),
            ("private object", "pyserver.import_module", ["qyr_common.testing.scripted", "_x"], -32000,
             "Object refused: _x"),
        ]
        for rid, (name, method, params, code, message) in enumerate(rows):
            with self.subTest(name):
                ack, final = self.client.call(method, params, rid)
                self.assertEqual(ack["id"], rid)
                self.assertEqual(final["id"], rid)
                self.assertEqual(final["error"], {"code": code, "message": message})

    def test_malformed_input_is_answered_and_serving_goes_on(self):
        rows = [
            ("bad JSON", [b'{"jsonrpc":'], -32700, None),
            ("NaN", [b'{"jsonrpc":"2.0","method":"m","params":[NaN],"id":1}'], -32700, None),
            ("invalid UTF-8", [b'{"jsonrpc":"2.0","method":"\xff","id":1}'], -32700, None),
            ("no version", [b'{"method":"m","id":4}'], -32600, 4),
            ("no method", [b'{"jsonrpc":"2.0","id":5}'], None, None),
            ("method a number", [b'{"jsonrpc":"2.0","method":5,"id":6}'], -32600, 6),
            ("id true", [b'{"jsonrpc":"2.0","method":"m","id":true}'], -32600, None),
            ("an array", [b'[1,2]'], -32600, None),
            ("nested deeper than the decoder recurses", [b"[" * 1000], -32700, None),
            ("deep inside a request", [b'{"jsonrpc":"2.0","method":"m","params":' + b"[" * 5000 + b"]" * 5000 + b',"id":8}'],
             -32700, None),
            ("extra frame parts", [b'{"jsonrpc":"2.0","method":"m","id":7}', b"more"], -32600, None),
            ("oversized frame", [b" " * (prismo.MAX_FRAME_BYTES + 1)], -32600, None),
        ]
        for name, frames, code, rid in rows:
            with self.subTest(name):
                self.client.socket.send_multipart(frames)
                if code is None:   # a response for no waiting request is dropped, not answered
                    self.assertTrue(self.client.silent())
                    continue
                answer = self.client.receive_json()
                self.assertEqual(answer["id"], rid)
                self.assertEqual(answer["error"]["code"], code)
        ack, final = self.client.call("pyserver.retrieve_prismo_version", [], 99)
        self.assertEqual(final["result"], prismo.VERSION)

    def test_callbacks_go_to_the_requesting_peer_and_answers_match_by_id(self):
        self.import_scripted()
        steps = [["info", "first"], ["progress", 0.5], ["may_continue"], ["notify", "on_info", ["n"]],
                 ["info", "\u00c5ngstr\u00f6m"], ["return_answers"]]
        self.client.send({"jsonrpc": "2.0", "method": "Scripted.run", "params": [steps], "id": 1})
        self.assertEqual(self.client.receive_json()["id"], 1)
        answers = {"on_info": "ok", "on_progress": None, "on_handle_interruption_request": False}
        seen = []
        while True:
            message = self.client.receive_json()
            if "method" not in message:
                final = message
                break
            seen.append((message["method"], message["params"]))
            if "id" in message:
                self.assertNotEqual(message["id"], 1)
                self.client.send({"jsonrpc": "2.0", "id": message["id"], "result": answers[message["method"]]})
            else:
                self.client.send(b"")   # the empty answer to a notification
        self.assertEqual(seen, [("on_info", ["first"]), ("on_progress", [0.5]), ("on_handle_interruption_request", []),
                                ("on_info", ["n"]), ("on_info", ["\u00c5ngstr\u00f6m"])])
        self.assertEqual(final["id"], 1)
        self.assertEqual(json.loads(final["result"]), ["ok", None, False, "ok"])

    def test_requests_are_acknowledged_while_another_runs(self):
        # Request 1 runs until its client answers its question, and the client answers only once
        # request 2 has been acknowledged and answered. The loop acknowledges request 1 before it
        # reads request 2; the question may come before or after request 2's messages.
        self.import_scripted()
        self.client.send({"jsonrpc": "2.0", "method": "Scripted.run", "params": [[["may_continue"], ["return", 1]]],
                          "id": 1})
        self.client.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["x"], "id": 2})
        got = [self.client.receive_json() for _ in range(4)]
        self.assertEqual(got[0], {"jsonrpc": "2.0", "id": 1, "result": "accepted"})
        questions = [m for m in got if "method" in m]
        self.assertEqual([(m["method"], m["params"]) for m in questions], [("on_handle_interruption_request", [])])
        self.assertEqual([m for m in got[1:] if "method" not in m], [{"jsonrpc": "2.0", "id": 2, "result": "accepted"},
                                                                      {"jsonrpc": "2.0", "id": 2, "result": "x"}])
        self.client.send({"jsonrpc": "2.0", "id": questions[0]["id"], "result": True})
        self.assertEqual(self.client.receive_json(), {"jsonrpc": "2.0", "id": 1, "result": 1})

    def test_scripted_error_and_journal(self):
        self.import_scripted()
        ack, final = self.client.call("Scripted.run", [[["error", 17, "seventeen"]]], 3)
        self.assertEqual(final["error"], {"code": 17, "message": "seventeen"})
        with open(self.standin.journal, "rb") as journal:
            lines = journal.read().splitlines()
        self.assertEqual(len(lines), 2)
        self.assertTrue(lines[1].startswith(b"01000000 {"))
        self.assertIn(b'"Scripted.run"', lines[1])

    def test_no_frame_ends_the_server(self):
        # An id nested nearly as deep as the decoder follows, in a frame that is no request, and
        # a frame beyond what ZeroMQ lets in: neither ends the loop, the next request is served.
        # The frame is dropped as an answer for no one, or refused as too deep; the loop refuses it
        # before it reads the next frame, so a refusal comes before the next request's
        # acknowledgement.
        for depth in (500, 900, 950, 970, 980, 990, 995):
            with self.subTest(depth=depth):
                self.client.send(b'{"jsonrpc":"2.0","id":' + b"[" * depth + b"]" * depth + b',"result":1}')
                self.client.send({"jsonrpc": "2.0", "method": "pyserver.retrieve_prismo_version", "params": [],
                                  "id": depth})
                first = self.client.receive_json()
                if "error" in first:
                    self.assertEqual(first, {"jsonrpc": "2.0", "id": None,
                                             "error": {"code": -32700, "message": "Parse error"}})
                    first = self.client.receive_json()
                self.assertEqual(first, {"jsonrpc": "2.0", "id": depth, "result": "accepted"})
                self.assertEqual(self.client.receive_json(), {"jsonrpc": "2.0", "id": depth, "result": prismo.VERSION})
        # Refused before it is held whole: no answer, the connection is dropped and made again.
        self.client.send(b" " * (prismo.MAX_RECEIVED_BYTES + 1))
        self.assertTrue(self.client.silent(1000))
        ack, final = self.client.call("pyserver.retrieve_prismo_version", [], 2)
        self.assertEqual(final["result"], prismo.VERSION)
        self.assertIsNone(self.standin.process.poll())

    def test_the_same_request_of_a_client_still_connected_is_its_own(self):
        # Ids are per client: an equal request of another client whose connection is open is a
        # request of its own, though the first has sent nothing yet; each client gets its own
        # messages and answers, and an answer given by the wrong client reaches no one.
        self.import_scripted()
        request = {"jsonrpc": "2.0", "method": "Scripted.run",
                   "params": [[["sleep", 0.3], ["info", "asks"], ["return", "done"]]], "id": 9}
        other = Client(self.standin.port, identity=b"\x07\x00\x00\x00")
        self.addCleanup(other.close)
        self.client.send(request)
        other.send(request)
        self.assertEqual(self.client.receive_json()["id"], 9)
        self.assertEqual(other.receive_json()["id"], 9)
        mine = self.client.receive_json()
        self.assertEqual((mine["method"], mine["params"]), ("on_info", ["asks"]))
        # The other client answers this client's question: nobody's answer.
        other.send({"jsonrpc": "2.0", "id": mine["id"], "result": None})
        theirs = other.receive_json()
        self.assertEqual((theirs["method"], theirs["params"]), ("on_info", ["asks"]))
        self.assertNotEqual(theirs["id"], mine["id"])
        self.assertTrue(self.client.silent(300))
        self.client.send({"jsonrpc": "2.0", "id": mine["id"], "result": None})
        self.assertEqual(self.client.receive_json(), {"jsonrpc": "2.0", "id": 9, "result": "done"})
        other.send({"jsonrpc": "2.0", "id": theirs["id"], "result": None})
        self.assertEqual(other.receive_json(), {"jsonrpc": "2.0", "id": 9, "result": "done"})

    def test_the_same_request_of_another_client_runs_again_once_the_first_has_spoken(self):
        # Ids are per client: another client's request equal to a running one that has already
        # sent something to its own client is a request of its own.
        self.import_scripted()
        request = {"jsonrpc": "2.0", "method": "Scripted.run", "params": [[["info", "first"], ["return", "a"]]], "id": 8}
        self.client.send(request)
        self.assertEqual(self.client.receive_json()["id"], 8)
        self.assertEqual(self.client.receive_json()["method"], "on_info")   # left unanswered
        other = Client(self.standin.port, identity=b"\x03\x00\x00\x00")
        self.addCleanup(other.close)
        other.send(request)
        self.assertEqual(other.receive_json()["id"], 8)
        question = other.receive_json()
        self.assertEqual((question["method"], question["params"]), ("on_info", ["first"]))
        other.send({"jsonrpc": "2.0", "id": question["id"], "result": None})
        self.assertEqual(other.receive_json(), {"jsonrpc": "2.0", "id": 8, "result": "a"})

    def test_shutdown_notice_ends_the_server(self):
        self.import_scripted()
        self.client.send({"jsonrpc": "2.0", "method": "Scripted.run", "params": [[["sleep", 30]]], "id": 3})
        self.assertEqual(self.client.receive_json()["id"], 3)
        start = time.monotonic()
        self.client.send({"jsonrpc": "2.0", "method": "pyserver.shutdown", "params": []})
        self.assertEqual(self.standin.process.wait(5), 0)   # a running method does not hold it
        self.assertLess(time.monotonic() - start, 1.0)

    def test_log_folder_is_private(self):
        folder = os.path.join(self.standin.folder.name, "qyr", "algorithm-server")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.client.call("pyserver.initialize_logging", ["Prismo Server", "file", "/etc/passwd"], 1)
        self.assertEqual(os.listdir(folder), ["server-%d.log" % self.standin.port])


class DelayTests(unittest.TestCase):
    def test_the_delays_setting(self):
        rows = [
            ("", {}),
            ("start:1.5", {"start": 1.5}),
            ("start:0,shutdown:2", {"start": 0.0, "shutdown": 2.0}),
            ("other:1", SystemExit),
            ("start", SystemExit),
            ("start:x", SystemExit),
            ("start:-1", SystemExit),
            ("shutdown:61", SystemExit),
            ("start:1,start:2", SystemExit),
        ]
        for setting, expected in rows:
            with self.subTest(setting):
                if expected is SystemExit:
                    self.assertRaises(SystemExit, prismo.parse_delays, setting)
                else:
                    self.assertEqual(prismo.parse_delays(setting), expected)

    def test_a_late_bind_and_a_late_shutdown(self):
        # The socket is bound a second late; the shutdown notice is journalled and acted on a
        # second after it arrived, and the server still exits by itself.
        standin = StandIn(delays="start:1,shutdown:1")
        self.addCleanup(standin.close)
        self.assertGreaterEqual(time.monotonic() - standin.started, 1.0)
        client = Client(standin.port)
        self.addCleanup(client.close)
        client.call("pyserver.retrieve_prismo_version", [], 1)
        sent = time.monotonic()
        client.send({"jsonrpc": "2.0", "method": "pyserver.shutdown", "params": []})
        self.assertEqual(standin.process.wait(10), 0)
        self.assertGreaterEqual(time.monotonic() - sent, 1.0)
        with open(standin.journal, "rb") as journal:
            self.assertIn(b'"method": "pyserver.shutdown"', journal.read().splitlines()[-1])


class BurstTests(ServerCase):
    def test_every_request_of_a_burst_of_3000_is_answered(self):
        # 3,000 requests sent at once by three clients, each running long enough (50 ms) that
        # they overlap: every one is acknowledged and gets its final response, a result or a
        # JSON-RPC error, and no traceback reaches standard error.
        self.import_scripted()
        clients = [self.client] + [Client(self.standin.port, identity=bytes([n, 0, 0, 0])) for n in (2, 3)]
        for client in clients[1:]:
            self.addCleanup(client.close)
        per_client = 1000
        # Each client's requests differ from the others' (equal ones would be taken for resends).
        for n, client in enumerate(clients):
            for rid in range(per_client):
                client.send({"jsonrpc": "2.0", "method": "Scripted.run",
                             "params": [[["sleep", 0.05], ["return", [n, rid]]]], "id": rid})
        acknowledged = [set() for _ in clients]
        finals = [dict() for _ in clients]

        def take(n, message):
            if message.get("result") == "accepted":
                acknowledged[n].add(message["id"])
            else:
                self.assertNotIn(message["id"], finals[n])
                finals[n][message["id"]] = message

        receive_from(clients, take, lambda: sum(len(f) for f in finals) == per_client * len(clients))
        for n in range(len(clients)):
            self.assertEqual(acknowledged[n], set(range(per_client)), "client %d" % n)
            self.assertEqual(set(finals[n]), set(range(per_client)), "client %d" % n)
            for rid, final in finals[n].items():
                self.assertTrue(final.get("result") == [n, rid] or "error" in final, final)
        self.assertNotIn(b"Traceback", self.standin.stderr())
        ack, final = self.client.call("pyserver.retrieve_prismo_version", [], 5000)
        self.assertEqual(final["result"], prismo.VERSION)

    def test_many_clients_reusing_the_same_ids_each_get_their_own_answers(self):
        # 50 clients each number their requests 0 to 199; the even ones are the same text for
        # every client (what the resend rule must not take for resends), the odd ones carry the
        # client's number. Each client gets one acknowledgement and one final response for each of
        # its ids, the odd ones with its own number. They send in rounds of 40 ids, all 50 clients
        # at once: 2,000 requests in flight overlap as much as 10,000 would, and stay below what
        # the server lets wait (past that it answers busy, as it should, whatever the load).
        self.import_scripted()
        clients = [Client(self.standin.port, identity=bytes([n + 10, 0, 0, 0])) for n in range(50)]
        for client in clients:
            self.addCleanup(client.close)
        ids = range(200)
        per_round = 40
        self.assertLess(len(clients) * per_round, prismo.MAX_WAITING // 2)
        acknowledged = [collections.Counter() for _ in clients]
        finals = [collections.Counter() for _ in clients]
        wrong = []

        def take(n, message):
            rid = message["id"]
            if message.get("result") == "accepted":
                acknowledged[n][rid] += 1
                return
            finals[n][rid] += 1
            if message.get("result") != ("same" if rid % 2 == 0 else [n, rid]):
                wrong.append((n, message))

        deadline = time.monotonic() + 120
        for first in range(0, len(ids), per_round):
            for n, client in enumerate(clients):
                for rid in ids[first:first + per_round]:
                    result = "same" if rid % 2 == 0 else [n, rid]
                    client.send({"jsonrpc": "2.0", "method": "Scripted.run",
                                 "params": [[["sleep", 0.01], ["return", result]]], "id": rid})
            expected = len(clients) * (first + per_round)
            receive_from(clients, take, lambda: sum(sum(f.values()) for f in finals) >= expected,
                         max(0.0, deadline - time.monotonic()))
        for n in range(len(clients)):
            self.assertEqual(acknowledged[n], collections.Counter(ids), "client %d" % n)
            self.assertEqual(finals[n], collections.Counter(ids), "client %d" % n)
        self.assertEqual(wrong[:5], [])

    def test_a_message_of_many_parts_is_refused_at_its_second_part(self):
        # The parts after the first are dropped as they are read, not handled: the journal holds
        # the first part and one line for the rest. (The memory bound of such a message is the
        # fuzz regression pass's: fuzz/regressions/algorithm_server.)
        self.client.socket.send_multipart([b'{"jsonrpc":"2.0","method":"m","id":1}'] + [b"x" * 1024] * 11)
        answer = self.client.receive_json()
        self.assertEqual(answer, {"jsonrpc": "2.0", "id": None,
                                  "error": {"code": -32600, "message": "Invalid request: a message is one frame"}})
        ack, final = self.client.call("pyserver.retrieve_prismo_version", [], 1)
        self.assertEqual(final["result"], prismo.VERSION)
        with open(self.standin.journal, "rb") as journal:
            lines = journal.read().splitlines()
        self.assertEqual(lines[:2], [b'01000000 {"jsonrpc":"2.0","method":"m","id":1}', b"01000000 (11 more parts dropped)"])
        self.assertEqual(len(lines), 3)


def scripted_standin(case):
    """A stand-in whose scripted module a client of its own (identity ff) has imported."""
    standin = StandIn()
    case.addCleanup(standin.close)
    setup = Client(standin.port, identity=b"\xff\x00\x00\x00")
    case.addCleanup(setup.close)
    setup.call("pyserver.import_module", ["qyr_common.testing.scripted", "Scripted"], 1)
    return standin, setup


def memory_bound_mib(frame_bytes, connections):
    """What the server may hold beyond its idle size: the requests, the one frame the loop reads,
    and the frames ZeroMQ queues for each connection before the loop reads them."""
    return ((prismo.HELD_LIMIT_BYTES + prismo.REQUEST_LIMIT_BYTES) / 2 ** 20
            + connections * (prismo.RECEIVE_QUEUE + 1) * frame_bytes / 2 ** 20)


class MemoryTests(unittest.TestCase):
    def test_a_flood_of_large_requests_holds_bounded_memory_and_gives_it_back(self):
        # 4 clients send 10 requests of 7 MiB each at once, every one within the frame limit
        # (the text returned as the answer): the requests the server holds fit its limit, the rest
        # are refused as busy at once, every request is answered, and the memory goes back once
        # all is answered. Each request taken asks its client a question first and holds what it
        # holds until it is answered; the test answers once every request has asked or been
        # refused, so the requests taken stay held while the rest arrive, whatever the load.
        standin, setup = scripted_standin(self)
        base = standin.resident_kib()
        text = "x" * (7 * 1024 * 1024 - 100)
        payload = json.dumps({"jsonrpc": "2.0", "method": "Scripted.run",
                              "params": [[["may_continue"], ["return", text]]], "id": 5}).encode()
        clients = [Client(standin.port, identity=bytes([n + 1, 0, 0, 0])) for n in range(4)]
        for client in clients:
            self.addCleanup(client.close)
        per_client = 10
        total = len(clients) * per_client
        for client in clients:
            for _ in range(per_client):
                client.send(payload)
        counts = collections.Counter()
        questions = []

        def take(n, message):
            if message.get("result") == "accepted":
                return
            if message.get("method") == "on_handle_interruption_request":
                questions.append((n, message["id"]))
            elif message.get("result") == text:
                counts["echoed"] += 1
            elif message.get("error", {}).get("code") == prismo.BUSY_CODE:
                counts["busy"] += 1
            else:
                counts["other"] += 1

        receive_from(clients, take, lambda: len(questions) + sum(counts.values()) == total)
        asked = len(questions)
        self.assertEqual(counts["echoed"], 0)
        for n, qid in questions:
            clients[n].send({"jsonrpc": "2.0", "id": qid, "result": True})
        receive_from(clients, take, lambda: sum(counts.values()) == total)
        echoed, busy, other = counts["echoed"], counts["busy"], counts["other"]
        peak_mib = (standin.peak_kib() - base) / 1024
        # The server gives the memory back once ZeroMQ has sent the last answers (its loop looks
        # every 20 ms while large messages are on their way).
        wait_until(lambda: (standin.resident_kib() - base) / 1024 < 32, 10, 0.05)
        after_mib = (standin.resident_kib() - base) / 1024
        frame_mib = len(payload) / 2 ** 20
        bound_mib = memory_bound_mib(len(payload), len(clients))
        print("\nflood of %d requests of %.1f MiB: %d echoed, %d busy; peak +%.0f MiB (bound %.0f), after +%.0f MiB"
              % (total, frame_mib, echoed, busy, peak_mib, bound_mib, after_mib), file=sys.stderr)
        self.assertEqual(echoed + busy + other, total)
        self.assertEqual(other, 0)
        self.assertEqual(echoed, asked)
        self.assertGreater(echoed, 0)
        self.assertGreater(busy, 0)
        self.assertLess(peak_mib, bound_mib)
        self.assertLess(after_mib, 32)
        ack, final = setup.call("Scripted.echo", ["small"], 2)
        self.assertEqual(final["result"], "small")


class SilentClientTests(unittest.TestCase):
    """A client that sends and reads nothing (its ZeroMQ keeps one message; the rest stays with the
    server): what the server queues for it is bounded, and the next client is answered."""

    # What the server may keep of a flood of many messages once all of it has gone.
    DRAINED_MIB = 14

    def start(self):
        standin, setup = scripted_standin(self)
        silent = Client(standin.port, identity=b"\x01\x00\x00\x00", receive_queue=1)
        self.addCleanup(silent.close)
        return standin, setup, silent

    def test_requests_with_large_ids(self):
        # 40 requests whose ids are strings of 8 MiB: each would be copied into an acknowledgement
        # and a final response (the busy refusal of most of them) that the client never reads.
        standin, setup, silent = self.start()
        base = standin.resident_kib()
        big = "i" * (8 * 1024 * 1024)
        frame = 0
        for n in range(40):
            payload = json.dumps({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["x"], "id": big + str(n)}).encode()
            frame = len(payload)
            silent.send(payload)
        # Every frame has been read once the journal has all 40.
        self.assertTrue(wait_until(lambda: self.journalled(standin) >= 41, 60, 0.05))
        ack, final = setup.call("Scripted.echo", ["next"], 2)
        self.assertEqual(final, {"jsonrpc": "2.0", "id": 2, "result": "next"})
        peak_mib = (standin.peak_kib() - base) / 1024
        bound = memory_bound_mib(frame, 2)
        print("\n40 requests with 8 MiB ids, unread: peak +%.0f MiB (bound %.0f)" % (peak_mib, bound), file=sys.stderr)
        self.assertLess(peak_mib, bound)
        # Each was answered, with an error that does not repeat its id.
        answers = [json.loads(silent.receive()) for _ in range(40)]
        self.assertEqual(answers, [{"jsonrpc": "2.0", "id": None, "error": {
            "code": -32600, "message": "Invalid request: the id is longer than the %d bytes an id may have" % prismo.MAX_ID_BYTES}}] * 40)

    def test_requests_whose_answers_pile_up(self):
        # 8,000 requests whose answers are 60 KiB each: some 470 MiB of answers the client never
        # reads. They go in rounds of 200, each followed by a request of the other client, which
        # the workers take after the round's (their queue is first in, first out), so that the
        # rounds are not refused as too many at once: the server takes what it has room for.
        standin, setup, silent = self.start()
        base = standin.resident_kib()
        text = "y" * (60 * 1024)
        rounds, per_round = 40, 200
        frame = 0
        for first in range(0, rounds * per_round, per_round):
            for rid in range(first, first + per_round):
                payload = json.dumps({"jsonrpc": "2.0", "method": "Scripted.echo", "params": [text], "id": rid}).encode()
                frame = len(payload)
                silent.send(payload)
            # The next client is answered: busy once the silent one holds the room.
            ack, final = setup.call("Scripted.echo", ["next"], 2, 60000)
            self.assertTrue(final.get("result") == "next" or final.get("error", {}).get("code") == prismo.BUSY_CODE, final)
        peak_mib = (standin.peak_kib() - base) / 1024
        bound = memory_bound_mib(frame, 2)
        print("\n%d requests of %.0f KiB answers, unread: peak +%.0f MiB (bound %.0f)"
              % (rounds * per_round, frame / 1024, peak_mib, bound), file=sys.stderr)
        self.assertLess(peak_mib, bound)
        # Once the silent client has gone, what it was sent is let go and the next one is served.
        during_mib = (standin.resident_kib() - base) / 1024
        silent.close()
        deadline = time.monotonic() + 10
        rid = 3
        while True:
            ack, final = setup.call("Scripted.echo", ["next"], rid, 60000)
            if final.get("result") == "next" or time.monotonic() > deadline:
                break
            rid += 1
        self.assertEqual(final, {"jsonrpc": "2.0", "id": rid, "result": "next"})
        # Its memory goes back but for what Python's small-object arenas keep of the flood (its
        # tracked messages): some 10 MiB; the workers' heaps, which kept as much again, are shared.
        wait_until(lambda: (standin.resident_kib() - base) / 1024 < self.DRAINED_MIB, 10, 0.05)
        after_mib = (standin.resident_kib() - base) / 1024
        print("while unread +%.0f MiB; once it has gone +%.0f MiB" % (during_mib, after_mib), file=sys.stderr)
        self.assertLess(after_mib, self.DRAINED_MIB)

    def test_a_reading_client_s_burst_while_the_silent_one_holds_the_room(self):
        # The silent client takes the whole room: answers of 1 MiB it never reads hold the
        # requests' share, and the refusals of its requests with ids of some 4 KiB the share of
        # the server's own messages. Then a client that does read sends 30 requests before it
        # reads anything. Each of them gets a first message, either its acknowledgement or a busy
        # refusal, and each acknowledged one its final response; once the silent client has gone,
        # the reading one is served.
        standin, setup, silent = self.start()
        text = "z" * (1024 * 1024)
        frames = 0
        for rid in range(100):
            silent.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": [text], "id": rid})
            frames += 1
        for n in range(2500):
            silent.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["s"], "id": "i" * 3990 + str(n)})
            frames += 1
        self.assertTrue(wait_until(lambda: self.journalled(standin) >= frames + 1, 120, 0.05))
        reader = Client(standin.port, identity=b"\x02\x00\x00\x00")
        self.addCleanup(reader.close)
        burst = range(30)
        for rid in burst:
            reader.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["r%d" % rid], "id": rid})
        first, final = {}, {}

        def take(n, message):
            rid = message["id"]
            if rid not in first:
                first[rid] = message
                if message.get("result") == "accepted":
                    return
            self.assertNotIn(rid, final, message)
            final[rid] = message

        receive_from([reader], take, lambda: len(first) == len(burst) and set(final) == set(first), 30)
        acknowledged = sorted(rid for rid, m in first.items() if m.get("result") == "accepted")
        refused = sorted(rid for rid, m in first.items() if m.get("error", {}).get("code") == prismo.BUSY_CODE)
        print("\nburst of %d beside a silent client holding the room: %d acknowledged, %d answered after it, %d refused "
              "busy at once, %d got nothing" % (len(burst), len(acknowledged), len(set(acknowledged) & set(final)),
                                                len(refused), len(burst) - len(first)), file=sys.stderr)
        self.assertEqual(sorted(rid for rid in acknowledged if rid not in final), [])
        # The room was held: some were refused, at once or after their acknowledgement.
        self.assertGreater(sum(1 for m in list(first.values()) + list(final.values())
                               if m.get("error", {}).get("code") == prismo.BUSY_CODE), 0)
        self.assertEqual(sorted(acknowledged + refused), list(burst))
        # A request that is acknowledged has its room: it runs.
        for rid in acknowledged:
            self.assertEqual(final[rid], {"jsonrpc": "2.0", "id": rid, "result": "r%d" % rid})
        silent.close()
        deadline = time.monotonic() + 20
        rid = 100
        while True:
            reader.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["served"], "id": rid})
            message = reader.receive_json()
            if message.get("result") == "accepted":
                message = reader.receive_json()
                break
            if time.monotonic() > deadline:
                break
            rid += 1
        self.assertEqual(message, {"jsonrpc": "2.0", "id": rid, "result": "served"})

    @staticmethod
    def journalled(standin):
        with open(standin.journal, "rb") as journal:
            return journal.read().count(b"\n")


class InProcessServer:
    """A Server of this process on a fresh port with its own limits, served by a thread."""

    def __init__(self, **limits):
        self.server = self.bound(**limits)
        self.port = self.server.port
        self.thread = threading.Thread(target=self.server.serve, daemon=True)
        self.thread.start()

    @staticmethod
    def bound(**limits):
        """A Server on a fresh port, not yet served."""
        for attempt in range(PORT_TRIES):
            try:
                return prismo.Server(free_port(), **limits)
            except zmq.ZMQError as e:   # taken by another process since free_port looked
                if e.errno != errno.EADDRINUSE or attempt == PORT_TRIES - 1:
                    raise

    def close(self):
        self.server.stopping = True
        self.thread.join(5)
        if not self.server.context.closed:
            self.server.context.term()


class ResendTests(unittest.TestCase):
    """A request sent again on a new connection after its first connection closed, to a server of
    this process running a method of the test's own, "Gated.once", which calls `self.method`."""

    FIRST, AGAIN = b"\x05\x00\x00\x00", b"\x06\x00\x00\x00"
    REQUEST = {"jsonrpc": "2.0", "method": "Gated.once", "params": [], "id": 7}

    def setUp(self):
        quiet = logging.NullHandler()
        logging.getLogger("prismo_server").addHandler(quiet)
        self.addCleanup(logging.getLogger("prismo_server").removeHandler, quiet)
        # The server keeps a request whose connection closed for its resend ADOPT_WINDOW_S; here
        # long enough for a new client to connect on a loaded machine.
        self.addCleanup(setattr, prismo, "ADOPT_WINDOW_S", prismo.ADOPT_WINDOW_S)
        prismo.ADOPT_WINDOW_S = 30.0
        self.server = InProcessServer()
        self.addCleanup(self.server.close)
        self.context = prismo.ContextProxy(self.server.server)
        self.runs = []
        self.go = threading.Event()

        def once():
            self.runs.append(1)
            return self.method()

        self.server.server.methods["Gated.once"] = once

    def send_again(self):
        """Sends the request, closes the connection once it is acknowledged, sends it again from
        a new client and returns that client, its acknowledgement read."""
        first = Client(self.server.port, identity=self.FIRST)
        first.send(self.REQUEST)
        self.assertEqual(first.receive_json()["id"], 7)
        first.close()
        again = Client(self.server.port, identity=self.AGAIN)
        self.addCleanup(again.close)
        again.send(self.REQUEST)
        self.assertEqual(again.receive_json(), {"jsonrpc": "2.0", "id": 7, "result": "accepted"})
        return again

    def test_a_request_resent_after_its_connection_closed_is_not_run_twice(self):
        # A client whose acknowledgement came late closes its socket and sends the same request
        # again on a new one: the running request's messages and answer go to the new socket; it
        # does not run twice. The method sends nothing until the test has seen the resend taken
        # over (a request that has spoken already is no longer taken for a resend).
        def method():
            if not self.go.wait(20):
                raise RuntimeError("not released")
            self.context.info("once")
            return "done"

        self.method = method
        again = self.send_again()
        server = self.server.server

        def taken_over():
            with server.lock:
                return [c.rid for c in server.calls_of.get(self.AGAIN, ())] == [7]
        self.assertTrue(wait_until(taken_over, 10))
        self.go.set()
        question = again.receive_json()
        self.assertEqual((question["method"], question["params"]), ("on_info", ["once"]))
        again.send({"jsonrpc": "2.0", "id": question["id"], "result": None})
        self.assertEqual(again.receive_json(), {"jsonrpc": "2.0", "id": 7, "result": "done"})
        self.assertTrue(again.silent(1000))
        self.assertEqual(self.runs, [1])

    def test_a_resend_that_comes_as_the_first_request_ends_is_answered(self):
        # The first request's method returns, and its answer goes to the closed connection, between
        # the loop's look at the request and its hand-over to the resend: the resend is then run
        # as a request of its own and answered, not handed a request that has ended.
        def method():
            if len(self.runs) == 1 and not self.go.wait(20):
                raise RuntimeError("not released")
            return "done %d" % len(self.runs)

        self.method = method
        server = self.server.server
        posted = []
        post = server.post

        def recorded(identity, payload, held=0, before=None):
            post(identity, payload, held, before)
            posted.append((identity, payload))

        adopt = server.adopt

        def after_the_first_answer(call, identity):
            self.go.set()
            wait_until(lambda: any(b'"done 1"' in p for _, p in posted), 10)
            return adopt(call, identity)

        server.post = recorded
        server.adopt = after_the_first_answer
        again = self.send_again()
        self.assertEqual(again.receive_json(), {"jsonrpc": "2.0", "id": 7, "result": "done 2"})
        self.assertEqual(self.runs, [1, 1])
        self.assertEqual([i for i, p in posted if b'"done 1"' in p], [self.FIRST])


class WorkerTests(unittest.TestCase):
    def setUp(self):
        quiet = logging.NullHandler()   # the server's warnings stay out of the test's output
        logging.getLogger("prismo_server").addHandler(quiet)
        self.addCleanup(logging.getLogger("prismo_server").removeHandler, quiet)

    def start(self, **limits):
        server = InProcessServer(**limits)
        self.addCleanup(server.close)
        client = Client(server.port)
        self.addCleanup(client.close)
        ack, final = client.call("pyserver.import_module", ["qyr_common.testing.scripted", "Scripted"], 100)
        self.assertEqual(final["result"], None)
        return server, client

    def collect(self, client, count):
        """The acknowledgements and final responses of `count` requests, in arrival order."""
        messages = []
        while sum(1 for m in messages if m.get("result") != "accepted") < count:
            messages.append(client.receive_json())
        return messages

    def test_a_request_that_finds_no_room_is_answered_at_once_with_an_error(self):
        rows = [
            # (name, limits, the third request's parameter, the refusal's text)
            ("one waiting at most", {"workers": 1, "max_waiting": 1}, "x",
             "Server busy: too many requests are waiting to run"),
            # Each request holds a few kilobytes (request_charge) and its acknowledgement two more
            # until ZeroMQ is done with it: room for the first two only, or for the third alone.
            ("room for two requests", {"workers": 1, "max_waiting": 10, "held_limit": 24000}, "x" * 3000,
             "Server busy: the requests it holds leave no room for this one"),
        ]
        for name, limits, third, text in rows:
            with self.subTest(name):
                busy = {"code": prismo.BUSY_CODE, "message": text}
                server, client = self.start(**limits)
                # Request 1 holds the one worker until its client answers its question: the
                # question is asked once the worker has taken it off the queue.
                client.send({"jsonrpc": "2.0", "method": "Scripted.run", "params": [[["may_continue"], ["return", 1]]],
                             "id": 1})
                self.assertEqual(client.receive_json(), {"jsonrpc": "2.0", "id": 1, "result": "accepted"})
                question = client.receive_json()
                self.assertEqual((question["method"], question["params"]), ("on_handle_interruption_request", []))
                client.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": ["waits"], "id": 2})
                client.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": [third], "id": 3})
                # Request 2 is acknowledged; request 3 is refused in place of its acknowledgement.
                messages = self.collect(client, 1)
                self.assertEqual(messages, [{"jsonrpc": "2.0", "id": 2, "result": "accepted"},
                                            {"jsonrpc": "2.0", "id": 3, "error": busy}])
                # The messages the client has read are counted until ZeroMQ is done with them (a
                # thread of pyzmq's tells the server so, a little after the client has them): the
                # answer is sent once they are, or room for it is not promised.
                self.assertTrue(wait_until(lambda: not server.server.sending, 10, 0.01))
                client.send({"jsonrpc": "2.0", "id": question["id"], "result": True})
                self.assertEqual(self.collect(client, 2), [{"jsonrpc": "2.0", "id": 1, "result": 1},
                                                           {"jsonrpc": "2.0", "id": 2, "result": "waits"}])
                # With room again, the same request runs: once ZeroMQ is done with the answers
                # sent (a thread of pyzmq's tells the server so, a little after the client has
                # them), which the request is sent again until, at most 10 s.
                deadline = time.monotonic() + 10
                rid = 4
                while True:
                    ack, final = client.call("Scripted.echo", [third], rid)
                    if final.get("error") != busy or time.monotonic() > deadline:
                        break
                    rid += 1
                self.assertEqual(final.get("result"), third, final)

    def test_an_answer_is_judged_against_what_is_held_once_finished_messages_are_settled(self):
        # The room is taken by a message ZeroMQ is already done with, not settled yet when the
        # client's answer arrives: the answer reaches its request.
        class Finished:
            done = True
        server = InProcessServer.bound(held_limit=24000)
        self.addCleanup(server.context.term)
        self.addCleanup(server.router.close, 0)
        self.addCleanup(server.monitor.close, 0)
        peer = b"\x07\x00\x00\x00"
        taken = server.request_room - 100
        server.hold(taken)
        server.sending[peer] = collections.deque([(Finished(), taken, False)])
        class Call:
            charge = 0
            ended = None
        answers = queue.Queue()
        server.answers[(peer, 5)] = (Call(), answers)
        answer = {"jsonrpc": "2.0", "id": 5, "result": True}
        server.on_answer(peer, answer, 1000)
        self.assertEqual(answers.get_nowait(), answer)
        self.assertEqual(server.held, 1000)

    def test_answers_past_what_zeromq_keeps_for_a_peer_wait_for_it_in_order(self):
        # ZeroMQ keeps two messages for a peer here. A client that reads nothing yet sends 12
        # requests answered with 1 MiB each, more than ZeroMQ and the kernel's buffers take for
        # it: the messages ZeroMQ cannot take wait in the server. Once the client reads, it has
        # every acknowledgement and every answer, each answer after its acknowledgement.
        patch = unittest.mock.patch.object(prismo, "PEER_QUEUE", 2)
        patch.start()
        self.addCleanup(patch.stop)
        server, setup = self.start()
        client = Client(server.port, identity=b"\x02\x00\x00\x00", receive_queue=1)
        self.addCleanup(client.close)
        texts = {rid: chr(ord("a") + rid) * (1024 * 1024) for rid in range(12)}
        for rid, text in texts.items():
            client.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": [text], "id": rid})
        # The client reads once some messages wait in the server.
        peer_waits = lambda: sum(len(w) for w in list(server.server.outbox.values()))   # noqa: E731
        self.assertTrue(wait_until(peer_waits, 20, 0.01))
        waiting = peer_waits()
        seen = []
        while len([m for m in seen if m.get("result") != "accepted"]) < len(texts):
            seen.append(client.receive_json())
        print("\n12 answers of 1 MiB to a peer ZeroMQ keeps two messages for: %d waited in the server" % waiting,
              file=sys.stderr)
        self.assertGreater(waiting, 0)
        self.assertEqual(sorted(m["id"] for m in seen if m.get("result") == "accepted"), list(texts))
        self.assertEqual(sorted((m["id"], m["result"]) for m in seen if m.get("result") != "accepted"),
                         sorted(texts.items()))
        for rid in texts:
            order = [m.get("result") == "accepted" for m in seen if m["id"] == rid]
            self.assertEqual(order, [True, False], rid)
        self.assertTrue(client.silent(300))

    def test_a_call_that_fails_to_answer_is_answered_with_an_internal_error(self):
        server, client = self.start(workers=2)

        def broken(*args):
            raise RuntimeError("no answer")

        server.server.run_call = broken
        ack, final = client.call("Scripted.echo", ["x"], 5)
        self.assertEqual(final["error"], {"code": -32603, "message": "Internal error: the request could not be answered"})


class StartTests(unittest.TestCase):
    def test_a_taken_port_ends_the_start_with_its_own_code(self):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            with tempfile.TemporaryDirectory() as folder:
                process = subprocess.Popen([sys.executable, "-E", SCRIPT, str(port)],
                                           env=dict(os.environ, XDG_STATE_HOME=folder), stderr=subprocess.PIPE)
                try:
                    _, error = process.communicate(timeout=20)
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait(5)
        self.assertEqual(process.returncode, prismo.EXIT_PORT_TAKEN)
        self.assertIn(b"port %d is taken" % port, error)


class MisbehaviourTests(unittest.TestCase):
    def run_row(self, misbehaviour):
        standin = StandIn(misbehaviour)
        self.addCleanup(standin.close)
        client = Client(standin.port)
        self.addCleanup(client.close)
        return standin, client

    def test_acknowledgement_and_final_rows(self):
        rows = [
            ("no-ack", lambda c: self.assertTrue(c.silent(800))),
            ("bad-json-ack", lambda c: self.assertEqual(c.receive(), b'{"jsonrpc":"2.0","id":')),
            ("missing-member-ack", lambda c: self.assertEqual(c.receive_json(), {"jsonrpc": "2.0", "id": 0})),
            ("oversized-ack", lambda c: self.assertGreater(len(c.receive()), prismo.MAX_FRAME_BYTES)),
            ("batch-ack", lambda c: self.assertEqual(c.receive_json(), [{"jsonrpc": "2.0", "id": 0, "result": "accepted"}])),
            ("bad-json-final", lambda c: (c.receive_json(), self.assertEqual(c.receive(), b'{"jsonrpc":"2.0","result":'))),
            ("missing-member-final", lambda c: (c.receive_json(), self.assertNotIn("id", c.receive_json()))),
            ("foreign-id-final", lambda c: (c.receive_json(), self.assertEqual(c.receive_json()["id"], "foreign-0"))),
            ("extra-after-final", lambda c: (c.receive_json(), self.assertEqual(c.receive_json()["id"], 0),
                                             self.assertEqual(c.receive_json(), {"jsonrpc": "2.0", "id": 0,
                                                                                 "result": "late"}))),
            ("batch-final", lambda c: (c.receive_json(), self.assertEqual(c.receive_json(), [
                {"jsonrpc": "2.0", "id": 0, "result": prismo.VERSION}, {"jsonrpc": "2.0", "id": 0, "result": "again"}]))),
        ]
        for misbehaviour, check in rows:
            with self.subTest(misbehaviour):
                standin, client = self.run_row(misbehaviour)
                client.send({"jsonrpc": "2.0", "method": "pyserver.retrieve_prismo_version", "params": [], "id": 0})
                check(client)
                # The next request gets its own answer.
                ack, final = client.call("pyserver.retrieve_prismo_version", [], 1)
                self.assertEqual((ack["id"], final["id"], final["result"]), (1, 1, prismo.VERSION))

    def test_ack_only_for_the_resent_request(self):
        standin, client = self.run_row("ack-resent-only")
        request = {"jsonrpc": "2.0", "method": "pyserver.retrieve_prismo_version", "params": [], "id": 0}
        client.send(request)
        self.assertTrue(client.silent(500))
        client.send(request)
        self.assertEqual(client.receive_json()["id"], 0)
        self.assertEqual(client.receive_json()["result"], prismo.VERSION)

    def test_exit_after_ack(self):
        standin, client = self.run_row("exit-after-ack")
        client.send({"jsonrpc": "2.0", "method": "pyserver.retrieve_prismo_version", "params": [], "id": 0})
        self.assertEqual(client.receive_json()["id"], 0)
        self.assertEqual(standin.process.wait(5), 3)

    def test_exit_after_ack_sends_the_messages_ahead_of_the_acknowledgement_first(self):
        # A client that reads slowly: three answers of 12 MiB are more than ZeroMQ and the kernel
        # buffer for it, so the acknowledgement behind them is still in the server when it exits.
        # The client reads only after half a second; it still gets everything, then the server
        # ends. In this process, with the process's end made what it does to ZeroMQ: whatever
        # ZeroMQ still holds is dropped.
        quiet = logging.NullHandler()
        logging.getLogger("prismo_server").addHandler(quiet)
        self.addCleanup(logging.getLogger("prismo_server").removeHandler, quiet)
        server = InProcessServer(misbehaviour="exit-after-ack:pyserver.retrieve_prismo_version")
        self.addCleanup(server.close)
        large = []
        send = server.server.send

        def counted(identity, message, held=0):
            send(identity, message, held)
            if isinstance(message, bytes) and len(message) > prismo.MAX_FRAME_BYTES // 2:
                large.append(len(message))
        server.server.send = counted
        exits = []

        def end_of_process(code):
            exits.append(code)
            server.server.router.close(0)
            server.server.context.destroy(0)
            raise SystemExit(code)

        patch = unittest.mock.patch.object(prismo.os, "_exit", end_of_process)
        patch.start()
        self.addCleanup(patch.stop)
        client = Client(server.port)
        self.addCleanup(client.close)
        client.socket.setsockopt(zmq.RCVHWM, 1)
        client.call("pyserver.import_module", ["qyr_common.testing.scripted", "Scripted"], 1)
        texts = [c * (12 * 1024 * 1024) for c in "abc"]
        for rid, text in enumerate(texts, 2):
            client.send({"jsonrpc": "2.0", "method": "Scripted.echo", "params": [text], "id": rid})
        wait_until(lambda: len(large) >= 3, 20, 0.01)
        self.assertEqual(len(large), 3)    # the three answers are ZeroMQ's, ahead of what follows
        client.send({"jsonrpc": "2.0", "method": "pyserver.retrieve_prismo_version", "params": [], "id": 9})
        time.sleep(0.5)
        messages = [client.receive_json() for _ in range(7)]
        self.assertEqual([m["id"] for m in messages if m["result"] == "accepted"], [2, 3, 4, 9])
        # The three requests run on workers of their own: their answers may come in any order.
        self.assertEqual(sorted((m["id"], m["result"]) for m in messages if m["result"] != "accepted"),
                         list(enumerate(texts, 2)))
        server.thread.join(5)
        self.assertEqual(exits, [3])

    def test_version_rows(self):
        for misbehaviour, expected in [("no-version", None), ("other-version", prismo.OTHER_VERSION),
                                       ("number-version", 2.7)]:
            with self.subTest(misbehaviour):
                standin, client = self.run_row(misbehaviour)
                ack, final = client.call("pyserver.retrieve_prismo_version", [], 0)
                if expected is None:
                    self.assertEqual(final["error"]["code"], -32601)
                else:
                    self.assertEqual(final["result"], expected)

    def test_misbehaviour_aimed_at_a_method(self):
        standin, client = self.run_row("no-ack:Scripted.echo")
        ack, final = client.call("pyserver.retrieve_prismo_version", [], 0)
        self.assertEqual(final["result"], prismo.VERSION)


if __name__ == "__main__":
    unittest.main()
