"""The auto-tune module against a small simulated filter behind a REP socket of the test's own."""
import itertools
import json
import logging
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SITE_PACKAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Lib", "site-packages")
sys.path.insert(0, SITE_PACKAGES)

import zmq  # noqa: E402

from qyr.prismo.tasks.ef import auto_tune  # noqa: E402
from qyr_common.infra.prismo_server import server as prismo  # noqa: E402
from qyr_common.testing import faulty_auto_tune  # noqa: E402


class SimulatedFilter:
    """Multipoles (ids 20 and 33 focus), a calibration and a Gaussian zero-loss peak whose width
    grows with the focusing multipoles' distances from hidden optima."""

    def __init__(self, optima, hidden_position):
        self.values = {3: 0.25, 4: 0.0}
        self.ids = {3: 20, 4: 33}
        self.ranges = {3: (-5.0, 5.0), 4: (-2.0, 2.0)}
        self.optima = optima
        self.weights = {3: 4.0, 4: 9.0}
        self.calibration = 0.0
        self.hidden = hidden_position
        self.noise = random.Random(7)
        self.writes = 0

    def written(self):
        return self.writes

    def fwhm(self):
        return math.sqrt(1.0 + sum(self.weights[i] * (self.values[i] - self.optima[i]) ** 2 for i in self.values))

    def handle(self, request):
        op = request.get("op")
        if op == "state":
            return {"ok": True, "calibration": self.calibration,
                    "multipoles": [{"index": i, "id": self.ids[i], "value": v, "min": self.ranges[i][0],
                                    "max": self.ranges[i][1]} for i, v in self.values.items()]}
        if op == "set_multipole":
            lo, hi = self.ranges[request["index"]]
            if not lo <= request["value"] <= hi:
                return {"ok": False, "error": "The multipole value is outside its range."}
            self.values[request["index"]] = request["value"]
            self.writes += 1
            return {"ok": True}
        if op == "set_calibration":
            self.calibration = request["value"]
            self.writes += 1
            return {"ok": True}
        if op == "acquire":
            n, d = request["channels"], 0.1
            origin = -d * (n - 1) / 2
            sigma = self.fwhm() / (2 * math.sqrt(2 * math.log(2)))

            def cdf(x):
                return 0.5 * math.erfc(-x / (sigma * math.sqrt(2)))
            counts = []
            for c in range(n):
                x = origin + c * d + self.calibration - self.hidden
                expected = 2e5 * (cdf(x + d / 2) - cdf(x - d / 2))
                counts.append(max(0, int(round(self.noise.gauss(expected, math.sqrt(expected))))) if expected > 0 else 0)
            return {"ok": True, "dispersion": d, "origin": origin, "counts": counts}
        return {"ok": False, "error": "Unknown operation"}


class Left(Exception):
    """What the server's context raises once the run has ended for its client."""


class Context:
    """The server's context as the module sees it: messages, progress and questions recorded."""

    def __init__(self, answers=None, stop_at=None, left_at=None, on_left=None):
        self.messages, self.progress_list, self.questions = [], [], 0
        self.answers = answers
        self.stop_at = stop_at     # the question at which the server is shut down
        self.left_at = left_at     # the question at which the client leaves the run
        self.on_left = on_left
        self.left = False
        self.hooks = {}

    def ended(self):
        return self.left

    def _leaves(self):
        if self.left:
            raise Left()

    def on_stop(self, hook):
        self.hooks[len(self.hooks) + 1] = hook
        return len(self.hooks)

    def off_stop(self, token):
        self.hooks.pop(token, None)

    def info(self, text):
        self._leaves()
        self.messages.append(text)

    def progress(self, value):
        self._leaves()
        self.progress_list.append(value)

    def may_continue(self):
        self._leaves()
        self.questions += 1
        if self.questions == self.left_at:
            # The client has gone (its connection closed, or it gave no answer in time): the
            # question gets no answer, the server says the run has ended.
            self.left = True
            if self.on_left:
                self.on_left()
            raise Left()
        if self.questions == self.stop_at:
            for hook in list(self.hooks.values()):   # what the server's shutdown does
                hook()
        return self.answers(self.questions) if self.answers else True


class FilterCase(unittest.TestCase):
    """The simulated filter behind the access point the module reaches."""

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.address = "ipc://" + os.path.join(self.folder.name, "access.ipc")
        self.filter = SimulatedFilter({3: 1.1, 4: -0.4}, 3.2)
        self.socket = zmq.Context.instance().socket(zmq.REP)
        self.socket.bind(self.address)
        self.stop = False
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()
        os.environ[auto_tune.ACCESS_VARIABLE] = self.address

    def tearDown(self):
        self.stop = True
        self.thread.join()
        self.socket.close(0)
        os.environ.pop(auto_tune.ACCESS_VARIABLE, None)
        self.folder.cleanup()

    def serve(self):
        while not self.stop:
            if self.socket.poll(50):
                self.socket.send_string(json.dumps(self.filter.handle(json.loads(self.socket.recv_string()))))



class AutoTuneTest(FilterCase):
    def context(self, answers=None):
        return Context(answers)

    def test_peak_of_a_sampled_gaussian(self):
        sigma = 1.5 / (2 * math.sqrt(2 * math.log(2)))
        counts = [1000 * math.exp(-((-5 + 0.05 * i) - 0.7) ** 2 / (2 * sigma ** 2)) for i in range(201)]
        centre, width = auto_tune.peak_of(counts, -5.0, 0.05)
        self.assertAlmostEqual(centre, 0.7, places=2)
        self.assertAlmostEqual(width, 1.5, places=2)

    def test_run_focuses_and_centres(self):
        context = self.context()
        result = auto_tune.AutoTune(context).execute()
        self.assertAlmostEqual(self.filter.values[3], 1.1, delta=0.02)
        self.assertAlmostEqual(self.filter.values[4], -0.4, delta=0.02)
        self.assertAlmostEqual(self.filter.calibration - self.filter.hidden, 0.0, delta=0.02)
        self.assertEqual(result["multipoles"]["20"]["before"], 0.25)
        self.assertTrue(context.messages[0].startswith("Initial spectrum: "))
        self.assertEqual(context.progress_list[0], 0.0)
        self.assertEqual(context.progress_list[-1], 100.0)
        self.assertEqual(context.progress_list, sorted(context.progress_list))

    def test_false_answer_restores_and_ends(self):
        context = self.context(lambda n: n < 25)   # inside the second multipole's scan
        result = auto_tune.AutoTune(context).execute()
        self.assertTrue(result["interrupted"])
        self.assertEqual(self.filter.values, {3: 0.25, 4: 0.0})
        self.assertEqual(self.filter.calibration, 0.0)
        self.assertEqual(context.questions, 25)
        self.assertEqual(sorted(m for m in context.messages if m.startswith("Restored")),
                         ["Restored multipole 20 to 0.25000", "Restored multipole 33 to 0.00000"])

    def test_a_shutdown_during_the_run_puts_back_what_it_changed(self):
        context = Context(stop_at=25)   # inside the second multipole's scan; the client still says go on
        result = auto_tune.AutoTune(context).execute()
        self.assertTrue(result["interrupted"])
        self.assertEqual(self.filter.values, {3: 0.25, 4: 0.0})
        self.assertEqual(self.filter.calibration, 0.0)
        self.assertEqual(context.questions, 25)   # nothing more was measured
        self.assertEqual(context.hooks, {})       # the hook is gone with the run

    def test_a_run_whose_client_has_left_writes_nothing_more(self):
        # The client leaves in the middle of each multipole's scan and after the calibration: the
        # run ends with the error the server gives it, puts nothing back (a later run may have
        # tuned the filter meanwhile) and writes nothing after the client left.
        for question in (4, 25, 39):
            with self.subTest(question=question):
                self.filter.values = {3: 0.25, 4: 0.0}
                self.filter.calibration = 0.0
                seen = {}
                context = Context(left_at=question, on_left=lambda: seen.update(
                    writes=self.filter.written(), values=dict(self.filter.values), calibration=self.filter.calibration))
                with self.assertRaises(Left):
                    auto_tune.AutoTune(context).execute()
                self.assertEqual(self.filter.written(), seen["writes"])
                self.assertEqual(self.filter.values, seen["values"])
                self.assertEqual(self.filter.calibration, seen["calibration"])
                self.assertNotEqual(self.filter.values[3], 0.25)   # the run had changed it
                self.assertEqual([m for m in context.messages if m.startswith("Restored")], [])

    def test_without_an_access_point_nothing_is_tuned(self):
        os.environ.pop(auto_tune.ACCESS_VARIABLE)
        context = self.context()
        with self.assertRaises(RuntimeError) as raised:
            auto_tune.AutoTune(context).execute()
        self.assertEqual(str(raised.exception), "The algorithm server has no access to a microscope.")
        self.assertEqual(context.messages, ["No microscope access point is configured; nothing is tuned."])
        self.assertEqual(self.filter.values, {3: 0.25, 4: 0.0})


    def test_a_faulty_run_is_the_real_run_up_to_its_fault(self):
        with self.assertRaises(ValueError):
            faulty_auto_tune.faulty("melt", 4)
        with self.assertRaises(ValueError):
            faulty_auto_tune.faulty("exit", 0)
        # Answered true at its question, "exit-if-refused" runs on as the real module does.
        context = self.context()
        faulty_auto_tune.faulty("exit-if-refused", 4)(context).execute()
        self.assertIn("fault: exit-if-refused", context.messages)
        self.assertAlmostEqual(self.filter.values[3], 1.1, delta=0.02)
        self.assertAlmostEqual(self.filter.values[4], -0.4, delta=0.02)

    def test_a_fault_that_ends_the_process_leaves_the_filter_changed(self):
        # In a process of its own: the fourth question, inside the first multipole's scan, ends it
        # with the exit code the client sees, and nothing is put back.
        before = dict(self.filter.values)
        script = (
            "import sys\n"
            "sys.path.insert(0, %r)\n"
            "from qyr_common.testing.faulty_auto_tune import faulty\n"
            "class Context:\n"
            "    def ended(self): return False\n"
            "    def on_stop(self, hook): return 1\n"
            "    def off_stop(self, token): pass\n"
            "    def info(self, text): pass\n"
            "    def progress(self, value): pass\n"
            "    def may_continue(self): return True\n"
            "faulty('exit', 4)(Context()).execute()\n"
            "sys.exit(1)\n" % SITE_PACKAGES)
        ended = subprocess.run([sys.executable, "-c", script], env=dict(os.environ), timeout=60)
        self.assertEqual(ended.returncode, faulty_auto_tune.EXIT_CODE)
        self.assertNotEqual(self.filter.values[3], before[3])
        self.assertEqual(self.filter.values[4], before[4])

class ServedAutoTuneTest(FilterCase):
    """The module served by the server of this process: a run whose client leaves it ends there."""

    def setUp(self):
        super().setUp()
        import test_server
        self.test_server = test_server
        quiet = logging.NullHandler()
        logging.getLogger("prismo_server").addHandler(quiet)
        self.addCleanup(logging.getLogger("prismo_server").removeHandler, quiet)
        # Short, for the client that stops answering; long enough that the client that answers
        # at once is never late on a loaded machine.
        self.addCleanup(setattr, prismo, "ANSWER_TIMEOUT_S", prismo.ANSWER_TIMEOUT_S)
        prismo.ANSWER_TIMEOUT_S = 3.0
        self.server = test_server.InProcessServer()
        self.addCleanup(self.server.close)
        self.identities = itertools.count(1)

    def client(self):
        client = self.test_server.Client(self.server.port, identity=bytes([next(self.identities), 0, 0, 0]))
        self.addCleanup(client.close)
        ack, final = client.call("pyserver.import_module", ["qyr.prismo.tasks.ef.auto_tune", "AutoTune"], 1)
        self.assertEqual(final["result"], None)
        return client

    def run_until(self, client, question):
        """Runs "AutoTune.execute", answering everything, up to the `question`-th interruption
        question (left unanswered), or to the end: returns the final response or None."""
        client.send({"jsonrpc": "2.0", "method": "AutoTune.execute", "params": [], "id": 2})
        self.assertEqual(client.receive_json()["result"], "accepted")
        asked = 0
        while True:
            message = client.receive_json(20000)
            if "method" not in message:
                return message
            if message["method"] == "on_handle_interruption_request":
                asked += 1
                if asked == question:
                    return None
            client.send({"jsonrpc": "2.0", "id": message["id"],
                         "result": True if message["method"] == "on_handle_interruption_request" else None})

    def test_a_run_its_client_left_does_not_undo_the_next_run(self):
        # The first client leaves its run at a question (its connection closes, or it stops
        # answering); a second client's run right after completes. Once the first run's method
        # has returned (its run ended when the connection closed, or after the answer time) the
        # filter is as the second run left it: the first run wrote nothing more.
        for how in ("closes its connection", "stops answering"):
            with self.subTest(how):
                self.filter.values = {3: 0.25, 4: 0.0}
                self.filter.calibration = 0.0
                first = self.client()
                identity = first.socket.getsockopt(zmq.IDENTITY)
                self.assertIsNone(self.run_until(first, 4))
                writes = self.filter.written()
                if how == "closes its connection":
                    first.close()
                second = self.client()
                final = self.run_until(second, None)
                self.assertEqual(final["id"], 2)
                self.assertIn("multipoles", final["result"])
                tuned = (dict(self.filter.values), self.filter.calibration)
                self.assertAlmostEqual(tuned[0][3], 1.1, delta=0.02)
                written = self.filter.written()
                self.assertGreater(written, writes)
                def first_runs():
                    with self.server.server.lock:
                        return bool(self.server.server.calls_of.get(identity))
                self.assertTrue(self.test_server.wait_until(lambda: not first_runs(), 4 * prismo.ANSWER_TIMEOUT_S, 0.01))
                self.assertEqual((dict(self.filter.values), self.filter.calibration), tuned)
                self.assertEqual(self.filter.written(), written)
                if how == "stops answering":
                    # The first client hears that its run has ended.
                    final = first.receive_json()
                    self.assertEqual(final["id"], 2)
                    self.assertTrue(final["error"]["message"].startswith("The run has ended: the client gave no answer"),
                                    final)


if __name__ == "__main__":
    unittest.main()
