#!/usr/bin/env python3
"""Runs commands in interleaved rounds and prints, side by side, the median wall
time (spawn to reaped, over the same spawn path for every command), its range
and the peak RSS of each, with the ratio of each to its reference.

    measure.py SPAWN ROUNDS NAME=REFERENCE_NAME -- ARGV... [;; NAME=REFERENCE_NAME -- ARGV...]...

A command whose reference is itself ("true=true") is a reference. Each run goes
through SPAWN (cli-bench-spawn), which times it from fork to reaped and reads
its peak RSS; standard streams are /dev/null, the environment is this process's."""
import os
import random
import statistics
import subprocess
import sys


def parse(argv):
    rounds = int(argv[0])
    commands, current = [], None
    for word in argv[1:]:
        if current is None:
            name, reference = word.split('=', 1)
            current = {'name': name, 'reference': reference, 'argv': [], 'started': False}
        elif not current['started']:
            assert word == '--', word
            current['started'] = True
        elif word == ';;':
            commands.append(current)
            current = None
        else:
            current['argv'].append(word)
    if current is not None:
        commands.append(current)
    return rounds, commands


def run_once(argv):
    answer = subprocess.run([spawn, *argv], check=True, capture_output=True, text=True).stdout.split()
    return int(answer[0]) / 1e6, int(answer[1]) / 1024.0, int(answer[2])


def main():
    global spawn
    spawn = sys.argv[1]
    rounds, commands = parse(sys.argv[2:])
    for c in commands:
        c['times'], c['rss'], c['codes'] = [], [], set()
        run_once(c['argv'])  # warm the page cache and the server's statements
    for _ in range(rounds):
        order = list(commands)
        random.shuffle(order)
        for c in order:
            elapsed, rss, code = run_once(c['argv'])
            c['times'].append(elapsed)
            c['rss'].append(rss)
            c['codes'].add(code)

    by_name = {c['name']: c for c in commands}
    print(f"{'command':<34} {'median ms':>10} {'range ms':>15} {'peak RSS MiB':>13} {'exit':>5}   ratio to reference")
    for c in commands:
        median = statistics.median(c['times'])
        rss = statistics.median(c['rss'])
        ref = by_name[c['reference']]
        ratio = ''
        if ref is not c:
            ratio = (f"{median / statistics.median(ref['times']):.2f}x time, "
                     f"{rss / statistics.median(ref['rss']):.2f}x RSS of {ref['name']}")
        codes = ','.join(str(x) for x in sorted(c['codes']))
        print(f"{c['name']:<34} {median:>10.2f} {min(c['times']):>7.2f}-{max(c['times']):<7.2f} {rss:>13.1f} {codes:>5}   {ratio}")


main()
