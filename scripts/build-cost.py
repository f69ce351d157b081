#!/usr/bin/env python3
"""Where a build's time went, read from Ninja's log of that build.

Usage: build-cost.py <build folder> [--top N]

Each step of the last build is put in one kind (compile of the application's sources, of the
tests, of the benchmarks; moc and QML code generation; static archives; links of the test
programs, of the benchmarks, of the application) and the kinds are printed with their step count
and summed time, then the slowest compiles and the slowest links. The summed time is the work a
single core does; the wall time on N cores is about the sum over N, less where the build runs out
of parallel work.
"""

import argparse
import os
import sys
from collections import defaultdict


def read_log(path):
    """Each step of the newest build of each output, as (seconds, output): read it after a clean
    build. Ninja writes a line for each output of a step (moc's stamp and its file list, a QML
    module's several generated files), so the lines of one run of one step are counted once,
    under the output named first."""
    newest = {}
    with open(path, encoding="utf-8") as log:
        header = log.readline()
        if not header.startswith("# ninja log"):
            sys.exit(f"{path}: not a Ninja log")
        for line in log:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            start, end, output, command = int(fields[0]), int(fields[1]), fields[3], fields[4]
            newest.pop(output, None)
            newest[output] = (start, end, command)
    steps = {}
    for output, (start, end, command) in newest.items():
        steps.setdefault((start, end, command), output)
    return [((end - start) / 1000.0, output) for (start, end, _), output in steps.items()]


def kind_of(output, build):
    name = os.path.basename(output)
    top = output.split("/", 1)[0]
    if "_autogen/" in output and output.endswith(".o"):
        return "compile: moc output"
    if output.endswith(".o"):
        if ".qmlcache/" in output or "qmltyperegistrations" in output or "qmlcache_loader" in output \
                or "_qml_" in output or "plugin_init" in output or "_resources" in output or "qrc_" in name:
            return "compile: QML and resources"
        return {"src": "compile: application", "tests": "compile: tests",
                "bench": "compile: benchmarks"}.get(top, "compile: other")
    if output.endswith(".a"):
        return "archive: static libraries"
    if output.endswith(".so") or ".so." in name:
        return "link: shared libraries"
    if "_autogen" in output or name.endswith("timestamp") or "moc_" in name:
        return "generate: moc"
    if output.endswith(".cpp") or output.endswith(".qmltypes") or output.endswith(".qrc") \
            or output.endswith("qmldir") or output.endswith(".json") or output.endswith(".h"):
        return "generate: QML, resources and other"
    path = os.path.join(build, output)
    if os.path.isfile(path) and os.access(path, os.X_OK):
        if top == "tests":
            return "link: test programs"
        if top == "bench":
            return "link: benchmarks"
        return "link: application"
    return "other"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build")
    parser.add_argument("--top", type=int, default=15)
    args = parser.parse_args()
    steps = read_log(os.path.join(args.build, ".ninja_log"))
    if not steps:
        sys.exit("the log holds no step")

    kinds = defaultdict(lambda: [0, 0.0])
    for seconds, output in steps:
        entry = kinds[kind_of(output, args.build)]
        entry[0] += 1
        entry[1] += seconds
    total = sum(seconds for seconds, _ in steps)
    print(f"{len(steps)} steps, {total / 60:.1f} min of work on one core "
          f"(about {total / 120:.1f} min on 2 cores)")
    for kind, (count, seconds) in sorted(kinds.items(), key=lambda item: -item[1][1]):
        print(f"  {kind:38} {count:5} steps {seconds / 60:7.1f} min  {100 * seconds / total:5.1f} %")

    def slowest(title, wanted):
        chosen = sorted(((s, o) for s, o in steps if wanted(kind_of(o, args.build))), reverse=True)
        if not chosen:
            return
        print(f"\n{title} (of {len(chosen)}, {sum(s for s, _ in chosen) / 60:.1f} min):")
        for seconds, output in chosen[:args.top]:
            print(f"  {seconds:6.1f} s  {output}")

    slowest("Slowest compiles", lambda kind: kind.startswith("compile"))
    slowest("Slowest links", lambda kind: kind.startswith("link"))

    sizes = []
    for _, output in steps:
        if kind_of(output, args.build) == "link: test programs":
            sizes.append(os.path.getsize(os.path.join(args.build, output)))
    if sizes:
        print(f"\nTest programs: {len(sizes)}, {sum(sizes) / 2**30:.2f} GiB in all, "
              f"{sum(sizes) / len(sizes) / 2**20:.1f} MiB each on average")


if __name__ == "__main__":
    main()
