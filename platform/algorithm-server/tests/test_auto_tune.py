"""The auto-tune module against a small simulated filter behind a REP socket of the test's own."""
import json
import math
import os
import random
import subprocess
import sys
import tempfile
import threading
import unittest

SITE_PACKAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Lib", "site-packages")
sys.path.insert(0, SITE_PACKAGES)

import zmq  # noqa: E402

from qyr.prismo.tasks.ef import auto_tune  # noqa: E402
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
            return {"ok": True}
        if op == "set_calibration":
            self.calibration = request["value"]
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


class Context:
    """The server's context as the module sees it: messages, progress and questions recorded."""

    def __init__(self, answers=None, stop_at=None):
        self.messages, self.progress_list, self.questions = [], [], 0
        self.answers = answers
        self.stop_at = stop_at     # the question at which the server is shut down
        self.hooks = {}

    def on_stop(self, hook):
        self.hooks[len(self.hooks) + 1] = hook
        return len(self.hooks)

    def off_stop(self, token):
        self.hooks.pop(token, None)

    def info(self, text):
        self.messages.append(text)

    def progress(self, value):
        self.progress_list.append(value)

    def may_continue(self):
        self.questions += 1
        if self.questions == self.stop_at:
            for hook in list(self.hooks.values()):   # what the server's shutdown does
                hook()
        return self.answers(self.questions) if self.answers else True


class AutoTuneTest(unittest.TestCase):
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

if __name__ == "__main__":
    unittest.main()
