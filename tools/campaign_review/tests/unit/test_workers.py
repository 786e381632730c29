"""The client of the drawing programs' serving mode, against a stand-in worker that speaks the
protocol: a one-shot command line becomes its request, an answer becomes the run's files and
status, and a worker that ends is started again for the next run."""

from __future__ import annotations

import json
import os
import shutil
import stat
import sys
import tempfile
import unittest

from campaign_review import workers

# A worker as the drawing programs' --serve is: one JSON request a line, one answer a line.
# Its "output" field says how to misbehave.
STAND_IN = r'''#!PYTHON
import json, os, sys, time
if "--help" in sys.argv:
    print("usage: stand-in --serve")
    sys.exit(0)
print("loaded once", file=sys.stderr, flush=True)
for line in sys.stdin:
    request = json.loads(line)
    how = request.get("output")
    if how == "crash":
        os.kill(os.getpid(), 9)
    if how == "hang":
        time.sleep(60)
    if how == "garbage":
        print("not an answer", flush=True)
        continue
    answer = {"id": request["id"], "status": 0,
              "messages": [f"pid {os.getpid()}", json.dumps(request, sort_keys=True)],
              "output": ["out"]}
    if how == "over":
        answer.update(status=75, over="time", workerEnds=True)
    if how == "abort":
        answer.update(status=134, signal="SIGABRT", workerEnds=True)
    print(json.dumps(answer), flush=True)
    if answer.get("workerEnds"):
        sys.exit(answer["status"] if how == "over" else 134)
'''


class RequestTest(unittest.TestCase):
    def test_one_shot_options_become_the_requests_fields(self) -> None:
        cases = [
            (["--result", "r.json"], {"result": "r.json"}),
            (["--render-notification-dir", "d", "--device", "a,b"],
             {"renderNotificationDir": "d", "device": "a,b"}),
            (["--notification", "a.json", "--notification", "b.json"],
             {"notifications": ["a.json", "b.json"]}),
            (["--unavailable-face", "X"], {"unavailableFaces": ["X"]}),
            (["--max-payload-bytes", "5000"], {"maxPayloadBytes": 5000}),
            (["--app-name", "--odd name"], {"appName": "--odd name"}),
        ]
        for args, request in cases:
            with self.subTest(args):
                self.assertEqual(workers.request_of(args), request)
        for args in (["--result"], ["result", "r.json"], ["--max-payload-bytes", "many"]):
            with self.subTest(args), self.assertRaises(ValueError):
                workers.request_of(args)


class WorkerPoolTest(unittest.TestCase):
    def setUp(self) -> None:
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.program = os.path.join(self.folder, "stand-in")
        with open(self.program, "w") as f:
            f.write(STAND_IN.replace("PYTHON", sys.executable, 1))
        os.chmod(self.program, stat.S_IRWXU)
        self.pool = workers.WorkerPool(self.program, size=1, timeout=2)
        self.addCleanup(self.pool.close)

    def run_one(self, *options: str) -> tuple[int | None, list[str], str]:
        out, err = (os.path.join(self.folder, n) for n in ("out.txt", "err.txt"))
        status = self.pool.run([self.program, *options], out, err)
        with open(err) as f:
            messages = f.read().splitlines()
        with open(out) as f:
            return status, messages, f.read()

    def test_runs_share_one_loaded_worker_and_write_what_it_answered(self) -> None:
        first = self.run_one("--result", "a.json")
        second = self.run_one("--result", "b.json")
        self.assertEqual(first[0], 0)
        self.assertEqual(first[2], "out\n")
        self.assertEqual(json.loads(first[1][1]), {"id": 1, "result": "a.json"})
        self.assertEqual(json.loads(second[1][1]), {"id": 2, "result": "b.json"})
        self.assertEqual(first[1][0], second[1][0], "the second run started another worker")

    def test_a_run_that_ends_its_worker_has_a_one_shot_status_and_the_next_gets_a_new_one(self) -> None:
        cases = [
            ("killed", "crash", -9),
            ("past its time bound", "over", None),
            ("a fatal fault", "abort", -6),
            ("an answer that is not one", "garbage", -9),
            ("hung", "hang", None),
        ]
        for what, how, status in cases:
            with self.subTest(what):
                before = self.run_one("--result", "x")[1][0]
                self.assertEqual(self.run_one("--output", how)[0], status)
                after = self.run_one("--result", "y")
                self.assertEqual(after[0], 0)
                self.assertNotEqual(after[1][0], before, "the ended worker was used again")

    def test_a_worker_that_cannot_start_gives_its_own_messages(self) -> None:
        with open(self.program, "w") as f:
            f.write(f"#!{sys.executable}\nimport sys\nprint('the bundle is broken: no "
                    f"Info.plist', file=sys.stderr)\nsys.exit(78)\n")
        status, messages, _ = self.run_one("--result", "x")
        self.assertEqual(status, 78)
        self.assertEqual(messages, ["the bundle is broken: no Info.plist"])

    def test_a_program_has_the_serving_mode_when_its_help_names_it(self) -> None:
        self.assertTrue(workers.serves(self.program))
        self.assertFalse(workers.serves(os.path.join(self.folder, "missing")))


if __name__ == "__main__":
    unittest.main()
