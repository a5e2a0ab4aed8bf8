#!/usr/bin/env python3
"""Stress test: many games between two tavrin processes, checked as a front end would.

Usage: tests/fuzz/stress_play.py [--games N] [--engine PATH] [--tool PATH] [--seed S] ...

Each game gives each engine its own settings ("Threads", "Hash", "Ponder",
the time divisors and a few search switches) and plays from the start
position after a few random plies. Moves are asked for with a game clock
(wtime/btime/winc/binc, sometimes movestogo) or a fixed movetime, and now and
then with "go depth N" or "go infinite" + "stop". Engines with "Ponder" on
ponder on the move they predict and get "ponderhit" or "stop". "isready",
"ucci" and lines that are no command arrive during searches; "checkpos"
follows some "position" lines; "ucinewgame" and "setoption" come between
games; engines are restarted now and then, sometimes by "quit" in the middle
of a search.

Checked: the banner and the "ucci" answer; every line ends with CR LF and
has one of the engine's forms; "time limit(...)" starts every search and shows
the limits the clock gives; no bestmove of a held (ponder, infinite) search
before "ponderhit" or "stop"; the bestmove, its ponder move and the first move
of every "info ... pv" line are legal (tavrin-tool divide 1 on the position,
which tavrin-tool fen follows); the bestmove comes in time; "readyok" comes
promptly; nothing on standard error; "quit" gives "bye" and exit code 0.

A game ends with a side that has no legal move, a threefold repetition,
120 plies without a capture, a flag fall or the ply cap. One line per game,
then totals; the exit code is 1 when any fault was found. Lateness beyond
the hard limit is reported; more than --late-fault seconds is a fault.

For a soak: --clock BASE+INC[/MOVES] (seconds; repeat for several presets,
e.g. --clock 2+0.02 --clock 1+0/20) puts every game on one of the given
clocks; --threads 1,2,3,4 the thread counts each engine picks from;
--concurrency N plays N games at once. A bestmove that comes more than
50 ms after the side's clock ran out is a time loss (a fault). The expected
"time limit" line follows expected_limits(): the clock allocation capped by
what the clock and increment can pay for (--limits old: before that cap).
The totals give games, plies, clocks, time losses, illegal moves, crashes,
late answers and the longest stop -> bestmove and isready -> readyok delays.

    tests/fuzz/stress_play.py --games 500 --concurrency 4 --clock 2+0.02 --clock 1+0/20 --threads 1,2,3,4
"""
import argparse
import collections
import os
import queue
import random
import re
import statistics
import subprocess
import sys
import threading
import time

START_FEN = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"

# The forms of the engine's lines.
BANNER = re.compile(r"^Tavrin 6\.2\.0 SMP by .+$")
ID_LINE = re.compile(r"^id (name Tavrin 6\.2\.0 SMP|copyright .*|author .*|user .*)$")
TIME_LIMIT = re.compile(r"^time limit\((\d+\.\d)s, (\d+\.\d)s\)$")
BESTMOVE = re.compile(r"^bestmove (\S+)(?: ponder (\S+))? score (-?\d+) time (\d+) nps (\d+) depth (\d+) nodes (\d+)$")
INFO_PV = re.compile(r"^info (?:thread 0 )?depth (\d+) seldepth (\d+) score (-?\d+) time (\d+) nps (\d+) nodes (\d+) pv ?(.*)$")
INFO_OTHER = [
    re.compile(r"^info hashfull \d+$"),
    re.compile(r"^info firststr \[Time:\d+s\(\d+,\d+\)\]\[\d+\.\dK/S\]$"),
    re.compile(r"^info thread 0 currmove [a-i]\d[a-i]\d firststr Depth\[\d{2,}\]\(\d+/\d+\)=>$"),
]
MOVE = re.compile(r"^[a-i]\d[a-i]\d$")

# Search switches varied between games: name -> values.
SEARCH_SWITCHES = {
    "NullMove Pruning": ["Always", "Fail High", "Never"],
    "NullMove Reduction": ["1", "2", "3"],
    "Verification Search": ["Always", "Endgame", "Never"],
    "History Pruning": ["true", "false"],
    "Extended History Pruning": ["true", "false"],
    "Futility Pruning": ["true", "false"],
    "Delta Pruning": ["true", "false"],
    "Quiescence Check Plies": ["0", "1", "2"],
    "Eval Cache": ["true", "false"],
    "Eval Cache Size": ["1", "4", "16", "0", "500"],
}
SWITCH_DEFAULTS = {
    "NullMove Pruning": "Always", "NullMove Reduction": "3", "Verification Search": "Always",
    "History Pruning": "true", "Extended History Pruning": "false", "Futility Pruning": "true",
    "Delta Pruning": "true", "Quiescence Check Plies": "1", "Eval Cache": "true", "Eval Cache Size": "16",
}
# Lines that are no command (or a command that does nothing here), sent during searches.
NOISE = ["debug on", "xyzzy", "gox", "  stop", "Stop", " isready", "go", "position", "setoptionname Hash value 4", ""]


# A bestmove this much after the side's clock ran out is a time loss.
TIME_LOSS_TOLERANCE_MS = 50


class Fault(Exception):
    pass


def placement_side(fen):
    parts = fen.split()
    return parts[0] + " " + parts[1]


class Tool:
    """Legal moves and positions from tavrin-tool, cached by FEN."""

    def __init__(self, path):
        self.path = path
        self.legal_cache = {}
        self.after_cache = {}

    def run(self, args):
        r = subprocess.run([self.path] + args, capture_output=True, text=True, timeout=60)
        return r.returncode, r.stdout, r.stderr

    def legal(self, fen):
        if fen not in self.legal_cache:
            rc, out, err = self.run(["divide", "1", fen])
            if rc != 0:
                raise Fault(f"tavrin-tool divide failed on {fen}: {err.strip()}")
            moves = [line.split()[0] for line in out.splitlines() if not line.startswith("nodes ")]
            self.legal_cache[fen] = set(moves)
        return self.legal_cache[fen]

    def after(self, fen, move):
        key = (fen, move)
        if key not in self.after_cache:
            rc, out, err = self.run(["fen", fen, move])
            if rc != 0:
                raise Fault(f"tavrin-tool fen rejected {move} in {fen}: {err.strip()}")
            self.after_cache[key] = out.strip()
        return self.after_cache[key]


class Stats:
    def __init__(self):
        self.late = collections.defaultdict(list)  # kind -> seconds past the limit
        self.depth = collections.defaultdict(list)
        self.nps = collections.defaultdict(list)   # threads -> nps
        self.ready = []                            # isready -> readyok, seconds
        self.searches = collections.Counter()
        self.ends = collections.Counter()
        self.faults = []
        self.flags = 0
        self.quits = collections.Counter()
        self.limit_mismatch = 0
        self.limit_examples = []
        self.stop_delay = []                       # stop -> bestmove, seconds
        self.time_losses = []
        self.clocks = collections.Counter()
        self.games = 0
        self.plies = 0
        self.settings = collections.Counter()

    def merge(self, other):
        for k, v in vars(other).items():
            mine = getattr(self, k)
            if isinstance(v, collections.Counter):
                mine.update(v)
            elif isinstance(v, collections.defaultdict):
                for kk, vv in v.items():
                    mine[kk].extend(vv)
            elif isinstance(v, list):
                mine.extend(v)
            else:
                setattr(self, k, mine + v)


class Search:
    """One search of one engine, from its "go" to its bestmove."""

    def __init__(self, kind, go_line, legal, limits, held):
        self.kind = kind            # clock, movetime, depth, infinite, ponder
        self.go_line = go_line
        self.legal = legal          # legal moves at the root
        self.limits = limits        # expected (soft, hard) in seconds
        self.held = held            # ponder/infinite: no bestmove before ponderhit/stop
        self.t_go = None
        self.t_release = None       # when ponderhit or stop was sent
        self.released_by = None
        self.seen_limit = False
        self.best = None            # the bestmove match
        self.t_best = None
        self.last_depth = 0


class Engine:
    def __init__(self, name, cmd, env, args, stats, log):
        self.name = name
        self.cmd = cmd
        self.env = env
        self.args = args
        self.stats = stats
        self.log = log
        self.proc = None
        self.lines = queue.Queue()
        self.transcript = collections.deque(maxlen=80)
        self.stderr_chunks = []
        self.pending_ready = collections.deque()
        self.pending_ucci = 0
        self.search = None
        self.options = {}
        self.ponder_state = None
        self.quitting = False

    # ---- process and lines ----

    def start(self):
        self.proc = subprocess.Popen(self.cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0, env=self.env)
        self.lines = queue.Queue()
        self.stderr_chunks = []
        self.pending_ready.clear()
        self.pending_ucci = 0
        self.search = None
        self.ponder_state = None
        self.quitting = False
        threading.Thread(target=self._read_stdout, args=(self.proc, self.lines), daemon=True).start()
        threading.Thread(target=self._read_stderr, args=(self.proc, self.stderr_chunks), daemon=True).start()
        t, line = self.next_line(self.args.start_timeout)
        if not BANNER.match(line):
            self.fault(f"first line is not the banner: {line!r}")
        self.send("ucci")
        self.pending_ucci += 1
        self.wait_for(lambda l: l == "ucciok", self.args.start_timeout, "ucciok")
        self.options = {}

    @staticmethod
    def _read_stdout(proc, lines):
        buf = b""
        fd = proc.stdout.fileno()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            now = time.monotonic()
            if not chunk:
                if buf:
                    lines.put(("partial", now, buf))
                lines.put(("eof", now, None))
                return
            buf += chunk
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                lines.put(("line", now, raw))

    @staticmethod
    def _read_stderr(proc, chunks):
        fd = proc.stderr.fileno()
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return
            if not chunk:
                return
            chunks.append(chunk)

    def fault(self, what):
        raise Fault(f"{self.name}: {what}")

    def send(self, line):
        self.transcript.append(f"{time.monotonic():.3f} > {line}")
        self.log.write(f"{self.name} > {line}\n")
        try:
            self.proc.stdin.write((line + "\n").encode())
        except (BrokenPipeError, OSError):
            self.fault(f"engine gone when sending {line!r} (exit code {self.proc.poll()}){self.stderr_tail()}")
        if line == "isready":
            self.pending_ready.append(time.monotonic())
        return time.monotonic()

    def stderr_tail(self):
        text = b"".join(self.stderr_chunks).decode(errors="replace").strip()
        return "\n  standard error: " + text[-3000:] if text else ""

    def check_stderr(self):
        if self.stderr_chunks:
            self.fault("wrote to standard error:" + self.stderr_tail())

    def _take(self, timeout):
        try:
            return self.lines.get(timeout=max(timeout, 0.0))
        except queue.Empty:
            return None

    def _check(self, item):
        """The line (time, text) of one item of the reader; a fault on a bad line end or the end of output."""
        kind, t, raw = item
        if kind == "eof":
            try:
                rc = self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                rc = None
            self.lines.put(item)  # stays at the end
            self.fault(f"output ended (exit code {rc}){self.stderr_tail()}")
        if kind == "partial":
            self.fault(f"output ends in a line without a line feed: {raw!r}")
        if not raw.endswith(b"\r") or b"\r" in raw[:-1]:
            self.fault(f"line does not end with CR LF: {raw!r}")
        line = raw[:-1].decode(errors="replace")
        self.transcript.append(f"{t:.3f} < {line}")
        self.log.write(f"{self.name} < {line}\n")
        return t, line

    def next_line(self, timeout):
        """The next line (time, text); a fault when none comes within the time."""
        item = self._take(timeout)
        if item is None:
            self.fault(f"no line within {timeout:.1f} s")
        return self._check(item)

    def poll_line(self, timeout):
        """Like next_line, but None when nothing comes within the time."""
        item = self._take(timeout)
        return None if item is None else self._check(item)

    # ---- dispatch of one line ----

    def handle(self, t, line):
        """Checks one line against the engine's state; returns it for the caller."""
        if line == "readyok":
            if not self.pending_ready:
                self.fault("readyok without isready")
            waited = t - self.pending_ready.popleft()
            self.stats.ready.append(waited)
            if waited > self.args.late_fault:
                self.fault(f"readyok came {waited:.2f} s after isready")
            return line
        if ID_LINE.match(line) or line == "ucciok":
            if self.pending_ucci <= 0:
                self.fault(f"ucci answer without ucci: {line!r}")
            if line == "ucciok":
                self.pending_ucci -= 1
            return line
        if line == "bye":
            if not self.quitting:
                self.fault("bye without quit")
            return line
        s = self.search
        if s is None:
            self.fault(f"line outside any search: {line!r}")
        m = TIME_LIMIT.match(line)
        if m:
            if s.seen_limit:
                self.fault(f"a second time-limit line in one search: {line!r}")
            s.seen_limit = True
            soft, hard = float(m.group(1)), float(m.group(2))
            if abs(soft - s.limits[0]) > 0.051 or abs(hard - s.limits[1]) > 0.051:
                # Counted, and the game goes on: one wrong allocation should not hide what follows.
                self.stats.limit_mismatch += 1
                if len(self.stats.limit_examples) < 5:
                    self.stats.limit_examples.append(
                        f"{line!r} after {s.go_line!r} ({s.kind}, options {describe_time(self.options)}): "
                        f"expected ({s.limits[0]:.3f}s, {s.limits[1]:.3f}s)")
            return line
        if not s.seen_limit:
            self.fault(f"{line!r} before the time-limit line of {s.go_line!r}")
        if line.startswith("info "):
            m = INFO_PV.match(line)
            if m:
                s.last_depth = int(m.group(1))
                pv = m.group(7).split()
                if not pv:
                    self.fault(f"info line with an empty pv: {line!r}")
                if pv[0] not in s.legal:
                    self.fault(f"pv begins with an illegal move {pv[0]}: {line!r}")
                if any(not MOVE.match(x) for x in pv):
                    self.fault(f"malformed pv: {line!r}")
                return line
            if not any(p.match(line) for p in INFO_OTHER):
                self.fault(f"malformed info line: {line!r}")
            return line
        m = BESTMOVE.match(line)
        if m:
            if s.held and s.t_release is None:
                self.fault(f"bestmove of a held search ({s.go_line!r}) before ponderhit or stop")
            s.best = m
            s.t_best = t
            best, ponder = m.group(1), m.group(2)
            if best not in s.legal:
                self.fault(f"bestmove {best} is not legal (legal: {' '.join(sorted(s.legal))})")
            if ponder is not None and not MOVE.match(ponder):
                self.fault(f"malformed ponder move: {line!r}")
            if int(m.group(6)) < 1:
                self.fault(f"bestmove from depth 0: {line!r}")
            if abs(int(m.group(3))) > 30000:
                self.fault(f"score out of range: {line!r}")
            self.search = None
            return line
        self.fault(f"unexpected line: {line!r}")

    def drain(self):
        """Handles every line already waiting."""
        while True:
            item = self.poll_line(0)
            if item is None:
                return
            self.handle(*item)

    def wait_for(self, want, timeout, what):
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                self.fault(f"no {what} within {timeout:.1f} s")
            t, line = self.next_line(left)
            self.handle(t, line)
            if want(line):
                return t, line

    def sync(self):
        self.send("isready")
        self.wait_for(lambda l: l == "readyok" and not self.pending_ready, self.args.start_timeout, "readyok")

    # ---- searches ----

    def begin(self, search):
        if self.search is not None:
            self.fault("a search begins while another is running")
        self.search = search
        search.t_go = self.send(search.go_line)
        self.stats.searches[search.kind] += 1

    def finish(self, search, deadline, rng, noise=True):
        """Reads lines until the bestmove of `search`; sends isready and noise meanwhile."""
        end = deadline + self.args.hang
        next_noise = time.monotonic() + rng.uniform(0.0, 0.5) if noise else None
        while search.best is None:
            now = time.monotonic()
            if now > end:
                self.fault(f"no bestmove {end - search.t_go:.1f} s after {search.go_line!r} (hang)")
            wait = end - now
            if next_noise is not None:
                wait = min(wait, max(next_noise - now, 0.0))
            item = self.poll_line(wait)
            if item is not None:
                self.handle(*item)
                continue
            if next_noise is not None and time.monotonic() >= next_noise:
                r = rng.random()
                if r < 0.6:
                    self.send("isready")
                elif r < 0.7:
                    self.send("ucci")
                    self.pending_ucci += 1
                else:
                    self.send(rng.choice(NOISE))
                next_noise = time.monotonic() + rng.uniform(0.05, 0.6) if rng.random() < 0.5 else None
        # isready sent just before the end: its readyok is still on the way.
        if self.pending_ready or self.pending_ucci:
            self.wait_for(lambda l: not self.pending_ready and not self.pending_ucci, self.args.late_fault + 5,
                          "readyok or ucciok after the search")

    def quit(self, rng, during_search):
        """Ends the process by "quit", idle or in the middle of an infinite search."""
        if during_search and self.search is None:
            self.send("position startpos moves h2e2 h9g7")
            self.begin(Search("infinite", "go infinite", self.tool_legal_start, (0.0, 0.0), True))
            time.sleep(rng.uniform(0.0, 0.3))
            self.stats.quits["during a search"] += 1
        else:
            self.stats.quits["idle"] += 1
        self.quitting = True
        self.send("quit")
        self.wait_for(lambda l: l == "bye", self.args.hang + 5, "bye")
        try:
            rc = self.proc.wait(timeout=self.args.hang + 5)
        except subprocess.TimeoutExpired:
            self.fault("still running after bye")
        item = None
        try:
            item = self.lines.get(timeout=5)
        except queue.Empty:
            pass
        if item is not None and item[0] != "eof":
            self.fault(f"output after bye: {item[2]!r}")
        self.check_stderr()
        if rc != 0:
            self.fault(f"exit code {rc} after quit")
        self.proc = None

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc = None


def c_int(text):
    """A decimal text read as the engine reads it (strtol, then kept inside the int range)."""
    m = re.match(r"[ \t\n\v\f\r]*([+-]?\d+)", text)
    v = int(m.group(1)) if m else 0
    return max(-2**31, min(2**31 - 1, v))


def expected_limits(words, side, options, formula="new"):
    """(soft, hard) in seconds for the words of one "go" (values in ms, as given).

    "new": a word given counts even when negative (as 0); a clock of 0 or
    below gives no time at all, and both limits are capped by what the clock
    and increment can pay for. "old": the allocation before that
    change, where a negative value counts as absent.
    """
    flag = str(options.get("Ponder", "false")).lower() in ("true", "yes", "1")
    k1 = max(c_int(str(options.get("Timek1", "48"))), 1)
    k2 = max(c_int(str(options.get("Timek2", "15"))), 1)
    given = (lambda v: v is not None) if formula == "new" else (lambda v: v is not None and v >= 0)
    movetime, mintime = words.get("movetime"), words.get("mintime")
    if given(movetime):
        hard = max(movetime, 0) / 1000.0
        if formula == "new" and mintime is not None:
            mintime = max(mintime, 0)
        soft = mintime / 1000.0 if mintime is not None and mintime >= 0 else 5.0 * hard
        return soft, hard
    clock = words.get("wtime" if side == "w" else "btime")
    if not given(clock):
        return 0.0, 0.0
    t = clock / 1000.0
    if formula == "new" and t <= 0:
        return 0.0, 0.0
    inc = max(words.get("winc" if side == "w" else "binc", -1000) / 1000.0, 0.0)
    mtg = words.get("movestogo", -1)
    if formula == "new":
        mtg = max(mtg, 0)
    n = mtg if 1 <= mtg <= 30 else 20
    usable = max(0.95 * t - 1.0, 0.0)
    total = usable + inc * (n - 1)
    soft = min((1.25 if flag else 1.0) * total / k1, usable)
    hard = min(max(soft, total / k2), usable)
    floor = 0.1
    if formula == "new" and 1 <= mtg <= 30:
        # A period of moves gets no more than its even share, after the lag and 10 ms
        # of overrun for each move.
        floor = min(0.1, max(t - 0.1 - n * 0.01, 0.0) / n)
    soft, hard = max(soft, floor), max(hard, floor)
    if formula == "new":
        # Neither limit takes more than half of the clock and the increment after
        # 0.1 s of lag, nor three quarters of the clock.
        cap = max(min(0.5 * (t + inc - 0.1), 0.75 * t), 0.0)
        soft, hard = min(soft, cap), min(hard, cap)
    return soft, hard


def go_text(words, ponder=False, infinite=False):
    parts = ["go"]
    if ponder:
        parts.append("ponder")
    if infinite:
        parts.append("infinite")
    for k, v in words.items():
        parts += [k, str(v)]
    return " ".join(parts)


class Game:
    def __init__(self, index, engines, tool, args, stats, rng):
        self.index = index
        self.engines = engines  # [white, black]
        self.tool = tool
        self.args = args
        self.stats = stats
        self.rng = rng
        self.fens = [START_FEN]
        self.moves = []
        self.capture_ply = 0    # index into fens of the position after the last capture
        self.seen = collections.Counter({placement_side(START_FEN): 1})
        self.late_max = 0.0

    # ---- the game record ----

    def play(self, move):
        fen = self.tool.after(self.fens[-1], move)
        self.moves.append(move)
        self.fens.append(fen)
        if fen.split()[4] == "0":
            self.capture_ply = len(self.moves)
        self.seen[placement_side(fen)] += 1

    def position_line(self, moves, fens_index_base=None):
        """A "position" line for the game after `moves` (a list continuing self.moves)."""
        r = self.rng.random()
        if r < 0.4:
            return "position startpos moves " + " ".join(moves) if moves else "position startpos"
        if r < 0.6:
            return f"position fen {START_FEN} moves " + " ".join(moves) if moves else f"position fen {START_FEN}"
        # From the last capture on: enough for repetitions, as front ends do.
        base = min(self.capture_ply, len(moves))
        rest = moves[base:]
        text = f"position fen {self.fens[base]}"
        return text + " moves " + " ".join(rest) if rest else text

    def set_position(self, e, moves):
        line = self.position_line(moves)
        e.send(line)
        if self.rng.random() < 0.1:
            e.send("checkpos " + line[len("position "):])  # the same position: no reply
        if self.rng.random() < 0.2:
            e.sync()

    # ---- clocks ----

    def clock_words(self, side):
        """The clock words of a "go" for `side` to move."""
        tc = self.tc
        w = {"wtime": max(int(self.clock["w"]), 0), "btime": max(int(self.clock["b"]), 0)}
        if tc["inc"] > 0 or self.rng.random() < 0.3:
            w["winc"] = tc["inc"]
            w["binc"] = tc["inc"]
        if tc["moves"]:
            w["movestogo"] = tc["moves"] - self.made[side] % tc["moves"]
        return w

    def charge(self, side, seconds):
        """The clock of `side` after a move that took `seconds`."""
        self.made[side] += 1
        if self.tc["kind"] != "clock":
            return
        self.clock[side] -= seconds * 1000.0
        # A bestmove that comes after the side's clock ran out loses on time; the
        # tolerance covers the pipe and this script's own reaction.
        if self.clock[side] < -TIME_LOSS_TOLERANCE_MS:
            self.flag = side
            self.stats.time_losses.append(
                f"game {self.index}: {'white' if side == 'w' else 'black'} ({describe(self.engines[0 if side == 'w' else 1])}) "
                f"over by {-self.clock[side]:.0f} ms at ply {len(self.moves) + 1}, clock {self.tc_text()}")
        self.clock[side] += self.tc["inc"]
        if self.tc["moves"] and self.made[side] % self.tc["moves"] == 0:
            self.clock[side] += self.tc["base"]

    def tc_text(self):
        tc = self.tc
        if tc["kind"] != "clock":
            return "movetime"
        return f"{tc['base'] / 1000:g}+{tc['inc'] / 1000:g}" + (f"/{tc['moves']}" if tc["moves"] else "")

    # ---- one move ----

    def choose_go(self, e, side):
        """(kind, words, ponder-able) for a normal search of engine e."""
        r = self.rng.random()
        if r < 0.05:
            return "depth", {"depth": self.rng.randint(1, 5)}
        if r < 0.09:
            return "infinite", {}
        if self.tc["kind"] == "clock":
            return "clock", self.clock_words(side)
        words = {"movetime": self.rng.randint(self.args.min_ms, self.args.max_ms)}
        if self.rng.random() < 0.2:
            words["mintime"] = self.rng.randint(10, words["movetime"])
        return "movetime", words

    def search(self, e, side, fen):
        """A normal search of the current position; returns the bestmove match."""
        kind, words = self.choose_go(e, side)
        legal = self.tool.legal(fen)
        limits = expected_limits(words, side, e.options, self.args.limits)
        s = Search(kind, go_text(words, infinite=kind == "infinite"), legal, limits, kind == "infinite")
        self.set_position(e, self.moves)
        e.begin(s)
        if kind == "infinite":
            time.sleep(self.rng.uniform(self.args.min_ms, self.args.max_ms) / 1000.0)
            e.drain()
            s.t_release = e.send("stop")
            s.released_by = "stop"
            e.finish(s, s.t_release, self.rng)
            spent = s.t_best - s.t_go
            self.stats.stop_delay.append(s.t_best - s.t_release)
            self.note_late(kind, s.t_best - s.t_release)
        else:
            deadline = s.t_go + (limits[1] if kind != "depth" else self.args.depth_timeout)
            e.finish(s, deadline, self.rng)
            spent = s.t_best - s.t_go
            if kind != "depth":
                self.note_late(kind, spent - limits[1])
        self.stats.depth[kind].append(int(s.best.group(6)))
        if spent >= 1.0:
            self.stats.nps[e.options.get("Threads", "2")].append(int(s.best.group(5)))
        # A "go depth" or "go infinite" between clock moves is noise, not a move on the
        # clock: no front end would charge its time to a clock it did not send.
        if self.tc["kind"] == "clock" and kind != "clock":
            return s.best, 0.0
        return s.best, spent

    def note_late(self, kind, late):
        self.stats.late[kind].append(late)
        self.late_max = max(self.late_max, late)
        if late > self.args.late_fault:
            raise Fault(f"bestmove {late:.2f} s after the limit ({kind})")

    def start_ponder(self, e, side, best, ponder):
        """After e played `best`, ponders on `ponder`, when the game goes on after it."""
        fen = self.fens[-1]
        if ponder not in self.tool.legal(fen):
            e.fault(f"ponder move {ponder} is not legal after {best}")
        if self.game_over() is not None or len(self.moves) + 1 >= self.cap:
            return
        pfen = self.tool.after(fen, ponder)
        plegal = self.tool.legal(pfen)
        if not plegal:
            return
        # A front end sends the clocks as they stand; the opponent's has not run yet.
        if self.tc["kind"] == "clock":
            words, kind = self.clock_words(side), "clock"
        else:
            words, kind = {"movetime": self.rng.randint(self.args.min_ms, self.args.max_ms)}, "movetime"
        limits = expected_limits(words, side, e.options, self.args.limits)
        s = Search("ponder", go_text(words, ponder=True), plegal, limits, True)
        self.set_position(e, self.moves + [ponder])
        e.begin(s)
        e.ponder_state = (s, ponder, kind)

    def end_ponder(self, e, side, hit):
        """ponderhit (the opponent played the predicted move) or stop; returns the bestmove or None."""
        s, ponder, kind = e.ponder_state
        e.ponder_state = None
        e.drain()
        if hit:
            s.t_release = e.send("ponderhit")
            s.released_by = "ponderhit"
            deadline = max(s.t_go + s.limits[1], s.t_release)
            e.finish(s, deadline, self.rng)
            self.note_late("ponderhit", s.t_best - deadline)
            self.stats.searches["ponderhit"] += 1
            self.stats.depth["ponderhit"].append(int(s.best.group(6)))
            return s.best, s.t_best - s.t_release
        s.t_release = e.send("stop")
        s.released_by = "stop"
        e.finish(s, s.t_release, self.rng, noise=False)
        self.stats.stop_delay.append(s.t_best - s.t_release)
        self.note_late("ponder stop", s.t_best - s.t_release)
        self.stats.searches["ponder stop"] += 1
        return None

    def game_over(self):
        fen = self.fens[-1]
        if not self.tool.legal(fen):
            return "mate, " + ("black" if fen.split()[1] == "w" else "white") + " wins"
        if self.seen[placement_side(fen)] >= 3:
            return "repetition"
        if int(fen.split()[4]) >= 120:
            return "120 plies without capture"
        if self.flag:
            return f"{'white' if self.flag == 'w' else 'black'} flagged"
        if len(self.moves) >= self.cap:
            return "ply cap"
        return None

    def opening(self):
        plies = self.rng.choice([0, 0, 1, 2, 3, 4]) if self.rng.random() < 0.7 else self.rng.randint(6, 20)
        for _ in range(plies):
            legal = sorted(self.tool.legal(self.fens[-1]))
            if not legal or self.game_over() is not None:
                break
            self.play(self.rng.choice(legal))

    def run(self):
        args, rng = self.args, self.rng
        self.cap = args.move_cap
        if args.clock:
            base, inc, moves = rng.choice(args.clock)
            self.tc = {"kind": "clock", "base": base, "inc": inc, "moves": args.movestogo if moves is None else moves}
            self.clock = {"w": float(base), "b": float(base)}
        elif rng.random() < 0.6:
            base = rng.randint(args.clock_min, args.clock_max)
            moves = rng.choice([0, 0, 0, 10, 20, 40])
            # Without increment only with moves per period: the clock keeps one second back,
            # so sudden death without increment ends in a flag fall.
            inc = rng.choice([20, 50, 100, 200] + ([0, 0] if moves else []))
            self.tc = {"kind": "clock", "base": base, "inc": inc, "moves": moves}
            self.clock = {"w": float(base), "b": float(base)}
        else:
            self.tc = {"kind": "movetime", "base": 0, "inc": 0, "moves": 0}
        self.flag = None
        self.made = {"w": 0, "b": 0}
        self.opening()
        t0 = time.monotonic()
        result = None
        while result is None:
            result = self.game_over()
            if result is not None:
                break
            fen = self.fens[-1]
            side = fen.split()[1]
            e = self.engines[0 if side == "w" else 1]
            got = None
            if e.ponder_state is not None:
                _, ponder, _ = e.ponder_state
                got = self.end_ponder(e, side, self.moves[-1] == ponder)
            if got is None:
                got = self.search(e, side, fen)
            best, spent = got
            self.charge(side, spent)
            move, ponder = best.group(1), best.group(2)
            self.play(move)
            if ponder is not None and ponder not in self.tool.legal(self.fens[-1]):
                e.fault(f"ponder move {ponder} is not legal after {move}")
            if ponder is not None and e.options.get("Ponder") == "true":
                self.start_ponder(e, side, move, ponder)
        for e in self.engines:
            if e.ponder_state is not None:
                self.end_ponder(e, None, False)
            e.check_stderr()
        self.stats.ends[result.split(",")[0]] += 1
        self.stats.plies += len(self.moves)
        if self.flag:
            self.stats.flags += 1
        return result, time.monotonic() - t0


def choose_settings(e, rng, args):
    """Options of engine e for the next game; returns the setoption lines."""
    if args.threads:
        threads = rng.choice(args.threads)
    else:
        weights = {1: 45, 2: 40, 3: 10, 4: 5}
        choices = [t for t in weights if t <= args.max_threads]
        threads = rng.choices(choices, [weights[t] for t in choices])[0]
    opts = {
        "Threads": str(threads),
        "Hash": str(rng.choice([4, 8, 16, 32, 64])),
        "Ponder": "true" if rng.random() < args.ponder_share else "false",
        "Timek1": str(rng.choice([48, 48, 30, 60, 20])),
        "Timek2": str(rng.choice([15, 15, 10, 20, 5])),
    }
    if rng.random() < 0.4:
        for name, values in SEARCH_SWITCHES.items():
            if rng.random() < 0.3:
                opts[name] = rng.choice(values)
    else:
        opts.update(SWITCH_DEFAULTS)
    if rng.random() < 0.1:
        opts["Hash"] = "2"  # below 4: stored, the table keeps its size
    lines = []
    for name, value in opts.items():
        if e.options.get(name) != value or rng.random() < 0.2:
            lines.append(f"setoption name {name} value {value}")
    e.options.update(opts)
    return lines


def describe(e):
    o = e.options
    extra = [k for k in SEARCH_SWITCHES if o.get(k, SWITCH_DEFAULTS[k]) != SWITCH_DEFAULTS[k]]
    text = f"T{o['Threads']} H{o['Hash']}{' ponder' if o['Ponder'] == 'true' else ''}"
    if o["Timek1"] != "48" or o["Timek2"] != "15":
        text += f" k{o['Timek1']}/{o['Timek2']}"
    return text + (" +" + ",".join(x.replace(" ", "") for x in extra) if extra else "")


def describe_time(o):
    return f"Ponder {o.get('Ponder')}, Timek1 {o.get('Timek1')}, Timek2 {o.get('Timek2')}"


def summary(values):
    if not values:
        return "-"
    v = sorted(values)
    p95 = v[min(len(v) - 1, int(0.95 * len(v)))]
    return f"n={len(v)} mean={statistics.mean(v):+.3f} p95={p95:+.3f} max={v[-1]:+.3f}"


def parse_clock(text):
    """ "BASE+INC[/MOVES]" in seconds (e.g. 2+0.02, 1+0/20) -> (base ms, increment ms, moves or None)."""
    text, _, moves = text.partition("/")
    base, _, inc = text.partition("+")
    return int(round(float(base) * 1000)), int(round(float(inc or 0) * 1000)), int(moves) if moves else None


def classify(fault_text):
    """The kind of a fault, for the totals."""
    t = fault_text
    if "not legal" in t or "illegal" in t:
        return "illegal moves"
    if "output ended" in t or "engine gone" in t or "exit code" in t or "standard error" in t:
        return "crashes"
    if "readyok came" in t or "after the limit" in t or "hang" in t or "no readyok" in t or "within" in t:
        return "late answers"
    return "other faults"


def play_games(wid, args, tool, seed, engine_cmd, log, counter, out_lock, t_start):
    """One worker: a pair of engines playing games until the shared count is used up."""
    rng = random.Random(seed * 1000003 + wid)
    stats = Stats()
    env = dict(os.environ)
    engines = [Engine(f"{n}{wid}" if args.concurrency > 1 else n, engine_cmd, env, args, stats, log)
               for n in ("A", "B")]
    start_legal = tool.legal(tool.after(tool.after(START_FEN, "h2e2"), "h9g7"))
    for e in engines:
        e.tool_legal_start = start_legal
    while True:
        with out_lock:
            if args.minutes and time.monotonic() - t_start > args.minutes * 60:
                break
            if counter[0] >= args.games or (args.stop_on_fault and counter[1]):
                break
            counter[0] += 1
            g = counter[0]
        log.write(f"---- game {g}\n")
        try:
            for e in engines:
                if e.proc is not None and rng.random() < args.restart_share:
                    e.quit(rng, during_search=rng.random() < 0.4)
                if e.proc is None:
                    e.start()
                lines = choose_settings(e, rng, args)
                for line in lines:
                    e.send(line)
                if rng.random() < 0.5:
                    e.send("ucinewgame")
                e.sync()
            white, black = (engines[0], engines[1]) if g % 2 else (engines[1], engines[0])
            for e in engines:
                stats.settings[f"Threads {e.options['Threads']}"] += 1
                stats.settings["Ponder on" if e.options["Ponder"] == "true" else "Ponder off"] += 1
            game = Game(g, [white, black], tool, args, stats, rng)
            desc = f"{white.name}({describe(white)}) - {black.name}({describe(black)})"
            result, seconds = game.run()
            stats.games += 1
            stats.clocks[game.tc_text() if game.tc["kind"] != "clock" or args.clock else
                         "random clock" + (" with moves per period" if game.tc["moves"] else "")] += 1
            with out_lock:
                print(f"game {g}: {desc}, {game.tc_text()}: {len(game.moves)} plies, {result}, "
                      f"worst lateness {game.late_max:+.3f} s, {seconds:.0f} s", flush=True)
        except Fault as f:
            stats.faults.append(f"game {g}: {f}")
            with out_lock:
                counter[1] += 1
                print(f"game {g}: FAULT {f}", flush=True)
                for e in engines:
                    if e.proc is not None:
                        print(f"  last lines of {e.name}:\n    " + "\n    ".join(e.transcript), flush=True)
            for e in engines:
                e.kill()
    for e in engines:
        if e.proc is not None:
            try:
                e.quit(rng, during_search=False)
            except Fault as f:
                stats.faults.append(f"at the end: {f}")
                e.kill()
    return stats


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--games", type=int, default=20)
    p.add_argument("--engine", default=os.path.join(here, "..", "..", "build", "tavrin"))
    p.add_argument("--tool", default=None, help="tavrin-tool (default: next to the engine)")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--min-ms", type=int, default=50, help="shortest movetime and infinite search")
    p.add_argument("--max-ms", type=int, default=200, help="longest movetime and infinite search")
    p.add_argument("--clock-min", type=int, default=3000, help="shortest game clock, ms")
    p.add_argument("--clock-max", type=int, default=9000, help="longest game clock, ms")
    p.add_argument("--clock", action="append", type=parse_clock, default=[], metavar="BASE+INC[/MOVES]",
                   help="a clock preset in seconds, e.g. 2+0.02 or 1+0/20 (MOVES per period, after which the "
                        "base comes again); repeat for several, each game takes one; every game then plays on a clock")
    p.add_argument("--movestogo", type=int, default=0, help="moves per period of the --clock presets without /MOVES")
    p.add_argument("--threads", type=lambda t: [int(x) for x in t.split(",")], default=None,
                   help="thread counts to pick from per engine and game, e.g. 1,2,3,4")
    p.add_argument("--limits", choices=["new", "old"], default="new",
                   help="the time allocation the 'time limit' line must show (old: before the clock cap)")
    p.add_argument("--concurrency", type=int, default=1, help="games played at once (two engines each)")
    p.add_argument("--move-cap", type=int, default=240, help="plies per game at most")
    p.add_argument("--max-threads", type=int, default=4)
    p.add_argument("--ponder-share", type=float, default=0.35, help="share of games with Ponder on")
    p.add_argument("--late-fault", type=float, default=2.0, help="seconds past a limit that count as a fault")
    p.add_argument("--hang", type=float, default=10.0, help="seconds past a limit that count as a hang")
    p.add_argument("--depth-timeout", type=float, default=60.0, help="seconds a go depth may take")
    p.add_argument("--start-timeout", type=float, default=20.0)
    p.add_argument("--restart-share", type=float, default=0.2, help="chance of a new process per game")
    p.add_argument("--minutes", type=float, default=0, help="start no game after this many minutes")
    p.add_argument("--log", default=None, help="write every dialogue to this file")
    p.add_argument("--stop-on-fault", action="store_true")
    args = p.parse_args()

    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    tool = Tool(args.tool or os.path.join(os.path.dirname(os.path.abspath(args.engine)), "tavrin-tool"))
    engine_cmd = [os.path.abspath(args.engine)]
    log = open(args.log, "w") if args.log else open(os.devnull, "w")
    print(f"seed {seed}, engine {engine_cmd[0]}, {args.concurrency} at once, limits {args.limits}", flush=True)
    t_start = time.monotonic()
    counter = [0, 0]  # games started, faults
    out_lock = threading.Lock()
    results = [None] * args.concurrency

    def work(wid):
        results[wid] = play_games(wid, args, tool, seed, engine_cmd, log, counter, out_lock, t_start)

    workers = [threading.Thread(target=work, args=(w,)) for w in range(args.concurrency)]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    stats = Stats()
    for r in results:
        if r is not None:
            stats.merge(r)

    print(f"\n{stats.games} games, {stats.plies} plies in {time.monotonic() - t_start:.0f} s; seed {seed}")
    print("clocks: " + ", ".join(f"{k} {v}" for k, v in sorted(stats.clocks.items())))
    print("ends: " + ", ".join(f"{k} {v}" for k, v in sorted(stats.ends.items())) + f"; flag falls {stats.flags}")
    print("settings (per engine and game): " + ", ".join(f"{k} {v}" for k, v in sorted(stats.settings.items())))
    print("searches: " + ", ".join(f"{k} {v}" for k, v in sorted(stats.searches.items())))
    print("quits: " + ", ".join(f"{k} {v}" for k, v in sorted(stats.quits.items())))
    print("lateness past the hard limit, or after stop/ponderhit, in seconds:")
    for kind, values in sorted(stats.late.items()):
        print(f"  {kind:12s} {summary(values)}")
    print(f"isready -> readyok: {summary(stats.ready)}")
    print(f"stop -> bestmove:   {summary(stats.stop_delay)}")
    for kind, values in sorted(stats.depth.items()):
        print(f"depth {kind:12s} mean {statistics.mean(values):.1f} max {max(values)}")
    for threads, values in sorted(stats.nps.items()):
        print(f"nps with {threads} threads: median {statistics.median(values):.0f} over {len(values)} searches of 1 s or more")
    kinds = collections.Counter(classify(f) for f in stats.faults)
    print(f"time losses (bestmove more than {TIME_LOSS_TOLERANCE_MS} ms after the clock ran out): "
          f"{len(stats.time_losses)}; time-limit lines not as expected ({args.limits} allocation): "
          f"{stats.limit_mismatch}; " + ", ".join(f"{k}: {kinds.get(k, 0)}" for k in
                                                  ("illegal moves", "crashes", "late answers", "other faults")))
    for t in stats.time_losses[:10]:
        print("  time loss, " + t)
    for t in stats.limit_examples[:5]:
        print("  time limit " + t)
    if stats.faults or stats.time_losses or stats.limit_mismatch:
        print(f"{len(stats.faults)} FAULTS:")
        for f in stats.faults:
            print("  " + f)
        return 1
    print("no faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
