"""What the campaign review's two fuzz drivers (review_intake_fuzz.py and
review_readback_fuzz.py) share: the replay of kept inputs, the mutation of seeds and the
loop that runs them for a time. Each driver gives its own input's run (`one_input`, which
raises on a broken property) and its own mutation's bytes.
"""

import os
import random
import sys
import time
import traceback


class PropertyBroken(Exception):
    pass


def check(condition, what):
    if not condition:
        raise PropertyBroken(what)


def inputs_of(paths):
    for path in paths:
        if os.path.isdir(path):
            for name in sorted(os.listdir(path)):
                if not name.startswith("."):
                    yield os.path.join(path, name)
        elif os.path.exists(path):
            yield path


def replay(paths, one_input):
    failed = count = 0
    for path in inputs_of(paths):
        count += 1
        with open(path, "rb") as f:
            data = f.read()
        try:
            one_input(data)
        except Exception:  # noqa: BLE001: every failure is a finding, whatever its type
            failed += 1
            print(f"{path}: fuzz property broken", file=sys.stderr)
            traceback.print_exc()
    print(f"replayed {count} input(s), {failed} failed")
    return 1 if failed or count == 0 else 0


def mutate(data, corpus, rng, interesting, second_byte_below, most_bytes):
    """One to four edits of `data`: a byte changed, one of `interesting` put in, a run cut
    out, part of another seed put in, or two bytes put in (the second below
    `second_byte_below`: a record's kind and a short length); at most `most_bytes` kept."""
    data = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        choice = rng.randrange(5)
        if choice == 0 and data:
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif choice == 1:
            at = rng.randint(0, len(data))
            data[at:at] = rng.choice(interesting)
        elif choice == 2 and len(data) > 1:
            at = rng.randrange(len(data))
            del data[at:at + rng.randint(1, 8)]
        elif choice == 3:
            other = rng.choice(corpus)
            at = rng.randint(0, len(data))
            data[at:at] = other[:rng.randint(0, len(other))]
        else:
            at = rng.randint(0, len(data))
            data[at:at] = bytes([rng.randrange(256), rng.randrange(second_byte_below)])
    return bytes(data[:most_bytes])


def fuzz(seconds, corpus_dir, artifacts, one_input, mutate_one):
    """Runs mutations (`mutate_one(data, corpus, rng)`) of the seeds in `corpus_dir` for
    `seconds`; the first input that breaks a property is written to `artifacts`, status 1."""
    corpus = []
    for path in inputs_of([corpus_dir]):
        with open(path, "rb") as f:
            corpus.append(f.read())
    if not corpus:
        print("no seed input", file=sys.stderr)
        return 1
    rng = random.Random(int(time.time()))
    end = time.monotonic() + seconds
    runs = status = 0
    while time.monotonic() < end:
        data = mutate_one(rng.choice(corpus), corpus, rng)
        runs += 1
        try:
            one_input(data)
        except Exception:  # noqa: BLE001
            os.makedirs(artifacts, exist_ok=True)
            name = os.path.join(artifacts, f"crash-{runs}")
            with open(name, "wb") as f:
                f.write(data)
            print(f"fuzz property broken: {name}", file=sys.stderr)
            traceback.print_exc()
            status = 1
            break
    print(f"stat::number_of_executed_units: {runs}")
    return status
