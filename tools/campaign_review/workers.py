"""Drawing programs that stay loaded: a worker is the banner tool or the content program
started once with --serve, which loads the bundle, its storyboard and catalogue, the device
table and the fonts once and then runs one request a line, each the one-shot run of a
command line (docs/content-program.md gives the protocol). A `WorkerPool` keeps up to
`size` workers of one program and runs a one-shot command line on whichever is free, so
that the review pays a program's start once per worker, not once per payload, and gets the
same files, messages and exit status as a one-shot run.

A worker that ends (a request past its bounds, a fatal fault of the extension, a crash) is
started again for the next request; the run it ended gets the status a one-shot run would
have had (the worker's exit status, negative for a signal, None for a run past the time
bound). Each wait for an answer is bounded by a timer, and the thread waits in the kernel,
not in a polling loop.
"""

from __future__ import annotations

import json
import signal
import subprocess
import threading
from typing import IO, Any, Sequence

from . import processes

# A one-shot option that may be given more than once, and the request's field that lists it.
LISTED = {"--notification": "notifications", "--unavailable-face": "unavailableFaces"}
COUNTED = {"--max-payload-bytes"}
# What a worker that has ended wrote on its own standard error is kept up to this size.
MAX_WORKER_MESSAGES = 64 << 10
# A worker whose request went over its bounds exits with this status.
EXIT_OVER_BOUNDS = 75


def field_name(option: str) -> str:
    """The request's field for a one-shot option: --render-notification-dir ->
    renderNotificationDir."""
    first, *rest = option.lstrip("-").split("-")
    return first + "".join(word[:1].upper() + word[1:] for word in rest)


def request_of(args: Sequence[str]) -> dict[str, Any]:
    """The request that stands for the one-shot command line `args` (options after the
    program's name, each with its value); ValueError for an option without one."""
    request: dict[str, Any] = {}
    items = list(args)
    if len(items) % 2:
        raise ValueError(f"an option without its value in {items!r}")
    for option, value in zip(items[::2], items[1::2]):
        if not option.startswith("--"):
            raise ValueError(f"{option!r} is not an option")
        if option in LISTED:
            request.setdefault(LISTED[option], []).append(value)
        elif option in COUNTED:
            request[field_name(option)] = int(value)
        else:
            request[field_name(option)] = value
    return request


class Answer:
    """What a request's run gave: its status as a one-shot run's, and what it wrote."""

    def __init__(self, status: int | None, messages: list[str], output: list[str],
                 document: dict[str, Any] | None) -> None:
        self.status = status
        self.messages = messages
        self.output = output
        self.document = document


class Worker:
    """One program started with --serve; not safe for two threads at once (the pool gives
    each worker to one run at a time)."""

    def __init__(self, program: str, timeout: float) -> None:
        self.program = program
        self._timeout = timeout
        self._next = 0
        self._messages = bytearray()
        self._timer_fired = False
        # In a process group of its own, which a signal to the review ends (processes.py).
        # Buffered: an answer is read a line at a time, not a byte a system call.
        self._process = processes.start(
            [program, "--serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        assert self._process.stderr is not None
        self._reader = threading.Thread(target=self._keep_messages, args=(self._process.stderr,),
                                        name="worker-stderr", daemon=True)
        self._reader.start()
        self._stdout: IO[bytes] = self._process.stdout  # type: ignore[assignment]

    def _keep_messages(self, stream: IO[bytes]) -> None:
        # What a worker writes outside its answers: a fault at its start (a broken bundle)
        # or at its end. Read all the time, so that the worker never blocks on a full pipe.
        for chunk in iter(lambda: stream.read(65536), b""):
            room = MAX_WORKER_MESSAGES - len(self._messages)
            if room > 0:
                self._messages += chunk[:room]

    @property
    def alive(self) -> bool:
        return self._process.poll() is None

    def run(self, args: Sequence[str]) -> Answer:
        """Runs the one-shot command line `args` (after the program's name)."""
        self._next += 1
        request = dict(request_of(args), id=self._next)
        line = json.dumps(request, ensure_ascii=False).encode("utf-8", "surrogatepass") + b"\n"
        timer = threading.Timer(self._timeout, self._end, kwargs={"timed_out": True})
        timer.start()
        try:
            assert self._process.stdin is not None
            try:
                self._process.stdin.write(line)
                self._process.stdin.flush()
            except (BrokenPipeError, ValueError):
                return self._ended()
            text = self._stdout.readline()
        finally:
            timer.cancel()
        if not text:
            return self._ended()
        try:
            answer = json.loads(text)
        except ValueError:
            self._end()
            return self._ended()
        if not isinstance(answer, dict) or answer.get("id") != request["id"]:
            self._end()
            return self._ended()
        status = answer.get("status")
        if answer.get("over") == "time":
            status = None
        elif answer.get("signal") and isinstance(status, int) and status > 128:
            status = -(status - 128)
        if answer.get("workerEnds"):
            self._process.wait()
        return Answer(status if isinstance(status, int) or status is None else 1,
                      [str(m) for m in answer.get("messages") or []],
                      [str(o) for o in answer.get("output") or []], answer)

    def _ended(self) -> Answer:
        """The answer of a run that ended the worker: the worker's status as a one-shot
        run's (None when the timer ended it), and what it wrote on its standard error."""
        timed_out = self._timer_fired
        status = self._process.wait()
        self._reader.join(timeout=5)
        messages = bytes(self._messages).decode("utf-8", "replace").splitlines()
        self._messages.clear()
        return Answer(None if timed_out else status, messages, [], None)

    def _end(self, timed_out: bool = False) -> None:
        """Ends the worker: its run went past the time bound, or it answered nonsense."""
        self._timer_fired = self._timer_fired or timed_out
        try:
            self._process.kill()
        except OSError:
            pass

    def close(self) -> None:
        """Ends the worker as the protocol does (its standard input closes), or kills it
        when it does not end at once."""
        for stream in (self._process.stdin, self._stdout):
            try:
                if stream is not None:
                    stream.close()
            except OSError:
                pass
        try:
            self._process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self._process.send_signal(signal.SIGKILL)
            self._process.wait()
        self._reader.join(timeout=5)
        processes.forget(self._process)
        if self._process.stderr is not None:
            self._process.stderr.close()


class WorkerPool:
    """Up to `size` workers of `program`, each lent to one run at a time."""

    def __init__(self, program: str, size: int, timeout: float) -> None:
        self.program = program
        self._timeout = timeout
        self._slots = threading.BoundedSemaphore(max(1, size))
        self._idle: list[Worker] = []
        self._lock = threading.Lock()
        self._generation = 0

    def run(self, args: Sequence[str], stdout_path: str, stderr_path: str) -> int | None:
        """Runs `args` (the program first, then its options) as a one-shot run would: what it
        writes on standard output and error go to the two files; its status."""
        if not args or args[0] != self.program:
            raise ValueError(f"{args[:1]!r} is not this pool's program {self.program!r}")
        with self._slots:
            worker, generation = self._take()
            answer = worker.run(args[1:])
            with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
                out.write("".join(o + "\n" for o in answer.output).encode("utf-8", "replace"))
                err.write("".join(m + "\n" for m in answer.messages).encode("utf-8", "replace"))
            self._give_back(worker, generation)
            return answer.status

    def _take(self) -> tuple[Worker, int]:
        with self._lock:
            generation = self._generation
            while self._idle:
                worker = self._idle.pop()
                if worker.alive:
                    return worker, generation
                worker.close()
        return Worker(self.program, self._timeout), generation

    def _give_back(self, worker: Worker, generation: int) -> None:
        with self._lock:
            if worker.alive and generation == self._generation:
                self._idle.append(worker)
                return
        worker.close()

    def restart(self) -> None:
        """Ends every idle worker, and each busy one when its run is over: the program or its
        bundle changed."""
        with self._lock:
            self._generation += 1
            idle, self._idle = self._idle, []
        for worker in idle:
            worker.close()

    def close(self) -> None:
        self.restart()


def serves(program: str) -> bool:
    """Whether `program` has the serving mode (its --help names --serve)."""
    try:
        done = subprocess.run([program, "--help"], capture_output=True, timeout=30,
                              stdin=subprocess.DEVNULL)
    except (OSError, subprocess.SubprocessError):
        return False
    return done.returncode == 0 and b"--serve" in done.stdout
