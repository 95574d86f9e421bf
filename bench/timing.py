"""Timing helpers shared by the Python benchmarks."""

import statistics
import time


def best_of(fn, repeat=5):
    """The fastest of `repeat` runs of fn(), in seconds."""
    best = float("inf")
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def median_of(fn, repeat=5):
    """The median of `repeat` runs of fn(), in seconds."""
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def compare_jobs(jobs, only="", measure=best_of, same=lambda a, b: a == b):
    """Times each job beside plain Python doing the same work, in one run, and
    prints one row a job and the lowest ratio. A job is (name, maker of its
    input, the engine's run of that input, Python's run of it)."""
    print(f"{'job':24} {'engine ms':>10} {'python ms':>10} {'py/engine':>10}")
    worst = float("inf")
    for name, make, engine_run, python_run in jobs:
        if only and only not in name:
            continue
        data = make()
        if not same(engine_run(data), python_run(data)):
            print(f"  {name}: engine and Python disagree")
        engine = measure(lambda: engine_run(data))
        python = measure(lambda: python_run(data))
        worst = min(worst, python / engine)
        print(f"{name:24} {engine * 1e3:10.1f} {python * 1e3:10.1f} {python / engine:9.2f}x")
    print(f"lowest python/engine ratio {worst:.2f}x (target at least 1x, aim 2x)")
