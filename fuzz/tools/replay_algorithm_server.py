"""The regression pass of the algorithm-server stand-in's message reader: each file below the
folders named on the command line describes a message of many parts (JSON: "parts", the part
count; "part_bytes", the size of each; "answer", the JSON-RPC error code it must get; "seconds",
the time within which the answer must come; "mib_over_message", what the server's resident peak
may grow by beyond the message's own size, which ZeroMQ holds whole before it hands on any part).
Each message goes to a stand-in of its own from a DEALER client; a message answered late, with
another code, or past its memory bound is a finding, and so is a server that does not answer the
next request or writes a traceback on standard error. The messages are described rather than
stored: they are hundreds of MiB.

    python3 replay_algorithm_server.py FOLDER_OR_FILE...
"""
import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "platform", "algorithm-server", "tests"))

import test_server  # noqa: E402  (the stand-in's own test harness: StandIn, Client)


def inputs_below(places):
    found = []
    for place in places:
        if os.path.isfile(place):
            found.append(place)
        elif os.path.isdir(place):
            for root, _, files in os.walk(place):
                found.extend(os.path.join(root, name) for name in files if not name.startswith("."))
    return sorted(found)


def replay(path):
    """The findings of one described message (an empty list when it is refused within bounds)."""
    with open(path) as description:
        case = json.load(description)
    findings = []
    standin = test_server.StandIn()
    client = test_server.Client(standin.port)
    try:
        message_mib = case["parts"] * case["part_bytes"] / (1 << 20)
        before = standin.peak_kib()
        start = time.monotonic()
        client.socket.send_multipart([b" " * case["part_bytes"]] * case["parts"])
        try:
            answer = client.receive_json(timeout_ms=int(case["seconds"] * 1000))
        except AssertionError:
            return ["no answer within %s s" % case["seconds"]]
        elapsed = time.monotonic() - start
        grown_mib = (standin.peak_kib() - before) / 1024
        code = (answer.get("error") or {}).get("code")
        if code != case["answer"]:
            findings.append("answered %r, not the error %d" % (answer, case["answer"]))
        if grown_mib > message_mib + case["mib_over_message"]:
            findings.append("the server grew by %.0f MiB, more than the message's %.0f MiB and %d MiB"
                            % (grown_mib, message_mib, case["mib_over_message"]))
        ack, final = client.call("pyserver.retrieve_prismo_version", [], 1)
        if final.get("result") != test_server.prismo.VERSION:
            findings.append("the next request got %r" % final)
        if b"Traceback" in standin.stderr():
            findings.append("a traceback on standard error")
        print("%s: answered in %.2f s, server grew by %.0f MiB for a message of %.0f MiB (bounds %s s, %.0f MiB)"
              % (path, elapsed, grown_mib, message_mib, case["seconds"], message_mib + case["mib_over_message"]))
    finally:
        client.close()
        standin.close()
    return findings


def main(places):
    paths = inputs_below(places)
    if not paths:
        sys.stderr.write("no inputs found\n")
        return 2
    failed = 0
    for path in paths:
        for finding in replay(path):
            sys.stderr.write("finding: %s: %s\n" % (path, finding))
            failed += 1
    print("replayed %d messages, %d findings" % (len(paths), failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
