#!/usr/bin/env python3
"""Hostile-input fuzzer for the engine's command loop.

Usage: tests/fuzz/fuzz_commands.py [--seed S] [--iterations N | --seconds S] [--engine PATH] [--tool PATH]

Each iteration starts one engine process and feeds it a random script:
odd positions (crowded with rooks and cannons, kings out of their palace,
pieces off their usual points, up to the FEN reader's limits, and FENs it
must refuse), long move lists (legal, repeating, garbled), lines longer than
the 4095-byte input line, every option with odd values, "go" lines with every
word in every mix, "stop", "ponderhit", "isready" and noise at random moments,
commands sent while the engine is busy (which it must drop), volleys of
quick lines while it is idle, and "quit" in the middle of a search.

Lines are changed with their grammar in mind: words of one command put into
another ("go" words into "position"), "fen" and "moves" in every order and
inside other words ("searchmoves", "xfen"), "name" and "value" inside option
names and values ("Hashvalue"), words truncated and doubled, lines cut at a
word boundary, runs of blanks and tabs between words, empty move lists; and
the lines of past faults ("position searchmoves fen startpos" and others)
are sent whole and cut at each word boundary.

The engine is followed line by line against a model of what it must do: a
line is a command when it begins with the command's word (and a space where
the word has one); after it, words are runs of bytes other than blanks and
tabs. A FEN is the words after the first whole word "fen" up to the word
"moves", unless "moves" comes first; the move list is the text after the
first "moves", read four characters at a time up to the first text that is no
legal move (legality and positions from tavrin-tool); a setoption name is the
words after "name" up to the word "value". These are faults: an exit other
than "quit" or one of the fatal errors the engine defines (a FEN it cannot
read, an impossible position, a "go" word without its argument at the end of
the line, a "checkpos" that differs); any other text on standard error (but
the refusal of a table too large for the memory left, after such a "Hash");
"readyok" later than --ready-bound after "isready"; a bestmove that is not a
legal move of the position searched (or "null" while there is a legal move),
a ponder move not legal after it, a pv with a move that is not legal; a
bestmove of a held search (ponder, infinite) before "ponderhit" or "stop"; a
search with a finite limit that does not answer within --slack seconds past
it, or --clock-slack seconds after the side's clock ran out; "stop" not
answered within --stop-bound; a line not ending in CR LF or of no known form;
a "time limit" line other than the allocation (--limits).

On a fault the seed, the fault and the exact input lines are printed, then the
script is shrunk to a short one that still shows the same kind of fault.
Faults of the kinds listed under --known are counted but not shrunk: by
default "slow-depth", a late search whose only bound is a small depth (a first
iteration in a set-up position crowded with sliders may take long, as docs/tools.md
says); --known "" makes it a fault.
"""
import argparse
import collections
import os
import queue
import random
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stress_play as sp  # noqa: E402  (its line forms and the time allocation)

START_FEN = sp.START_FEN
LINE_MAX = 4095
OPTIONS = {  # name -> (kind, sensible values)
    "Hash": ("spin", ["4", "8", "16", "32", "64"]),
    "Threads": ("spin", ["1", "2", "3", "4"]),
    "Ponder": ("check", None),
    "Timek1": ("spin", ["48", "20", "100", "1"]),
    "Timek2": ("spin", ["15", "5", "100", "1"]),
    "NullMove Pruning": ("combo", ["Always", "Fail High", "Never"]),
    "NullMove Reduction": ("spin", ["1", "2", "3"]),
    "Verification Search": ("combo", ["Always", "Endgame", "Never"]),
    "Verification Reduction": ("spin", ["1", "5", "6"]),
    "History Pruning": ("check", None),
    "History Threshold": ("spin", ["0", "70", "100"]),
    "Extended History Pruning": ("check", None),
    "Extended History Threshold": ("spin", ["0", "15", "100"]),
    "Futility Pruning": ("check", None),
    "Futility Margin": ("spin", ["0", "50", "500"]),
    "Extended Futility Margin": ("spin", ["0", "214", "900"]),
    "Delta Pruning": ("check", None),
    "Delta Margin": ("spin", ["0", "25", "500"]),
    "Quiescence Check Plies": ("spin", ["0", "1", "2"]),
    "Lazy Eval": ("check", None),
    "Lazy Eval Margin": ("spin", ["0", "200", "900"]),
    "Eval Cache": ("check", None),
    "Eval Cache Size": ("spin", ["1", "16", "128"]),
    "OwnBook": ("check", None),
    "BookFile": ("string", ["tvbook.obk", ""]),
}
OPTION_DEFAULTS = {
    "hash": "128", "threads": "2", "ponder": "false", "timek1": "48", "timek2": "15",
}
GO_WORDS_ARG = ["binc", "btime", "depth", "mindepth", "mate", "movestogo", "movetime", "mintime", "nodes",
                "winc", "wtime", "time", "increment"]
GO_WORDS_FLAG = ["infinite", "ponder", "searchmoves"]
COMMAND_WORDS = ["debug ", "go ", "isready", "ponderhit", "position ", "checkpos ", "quit", "setoption ",
                 "stop", "ucci", "ucinewgame"]
NOISE = ["", " ", "xyzzy", "Go depth 1", "go", "gox depth 1", "position", "setoption", "stopp" * 0 + "Stop",
         "\tisready", "debug on", "debug", "ISREADY", "uci", "bestmove h2e2", "info depth 3", "\x7f\x01",
         "position\tstartpos", "checkpos", "setoptionname Hash value 4"]
# Kinds to count without shrinking (--known): a late search bounded by a small depth alone, as docs/tools.md
# says; every other kind is a fault.
KNOWN_DEFAULT = "slow-depth"
SIDES = "wb"


def c_int(text):
    return sp.c_int(text)


# ---------------------------------------------------------------- positions

class Tool:
    """tavrin-tool, cached: the position after a move list, the legal moves of a position."""

    def __init__(self, path):
        self.path = path
        self.cache = {}
        self.legal_cache = {}
        self.pool = {}  # lines the scripts share, made from seeds of their own

    def run(self, args):
        r = subprocess.run([self.path.encode()] + list(args), capture_output=True, timeout=60)
        return r.returncode, r.stdout.decode("latin-1"), r.stderr.decode("latin-1")

    def play(self, fen, moves):
        """(FEN after the moves up to the first illegal one, how many were played, None), or
        (None, 0, the fatal message of a FEN that cannot be set up)."""
        key = (fen, tuple(moves))
        if key in self.cache:
            return self.cache[key]
        rc, out, err = self.run(["fen", fen.encode("latin-1")] + [m.encode("latin-1") for m in moves])
        if rc == 0:
            res = (out.strip(), len(moves), None)
        elif err.startswith("fen: move "):
            k = int(err.split()[2].rstrip(","))
            res = self.play(fen, moves[:k - 1])
        else:
            res = (None, 0, err.strip())
        self.cache[key] = res
        return res

    def apply(self, fen, moves):
        """(FEN after the moves the engine would play, None) or (None, fatal message of the FEN)."""
        after, _, err = self.play(fen, moves)
        return after, err

    def line_is_legal(self, fen, moves, known):
        """Whether every move of a line is legal from fen; `known` holds the lines found legal from
        it so far, whose beginnings need no second look."""
        line = tuple(moves)
        if any(k[:len(line)] == line for k in known):
            return True
        ok = self.play(fen, list(moves))[1] == len(moves)
        if ok:
            known.add(line)
        return ok

    def legal(self, fen):
        if fen not in self.legal_cache:
            rc, out, err = self.run(["divide", "1", fen.encode("latin-1")])
            if rc != 0:
                raise RuntimeError(f"tavrin-tool divide failed on {fen}: {err.strip()}")
            self.legal_cache[fen] = sorted(l.split()[0] for l in out.splitlines() if not l.startswith("nodes "))
        return self.legal_cache[fen]


# ---------------------------------------------------------------- reading a line as the engine reads it

BLANKS = " \t"
WORD = re.compile(r"[^ \t]+")  # a word: a run of bytes other than the space and the tab
MOVE_TEXT = re.compile(r"[a-i][0-9][a-i][0-9]")


def words_of(text):
    """(where it begins, word) for each word of a text."""
    return [(m.start(), m.group(0)) for m in WORD.finditer(text)]


def first_word(ws, word, start=0):
    return next((i for i in range(start, len(ws)) if ws[i][1] == word), None)


def position_parts(line):
    """(FEN text, move list text or None) of a "position"/"checkpos" line. Only whole words count: the
    first "fen" begins a FEN unless the first "moves" comes before it, and the FEN is the words after it
    up to "moves", joined by single spaces (without a FEN: the start position); the list is the text
    after the first "moves"."""
    ws = words_of(line)
    f, m = first_word(ws, "fen"), first_word(ws, "moves")
    fen = START_FEN
    if f is not None and (m is None or f < m):
        fen = " ".join(w for _, w in ws[f + 1:m])
    return fen, None if m is None else line[ws[m][0] + len("moves"):]


def move_texts(text):
    """The move texts of a list, four characters each with where each begins, blanks before and between
    them skipped; and where the list stopped on a text that is no move (None when it ran to the end)."""
    out, p, n = [], 0, len(text)
    while p < n and text[p] in BLANKS:
        p += 1
    while p < n:
        chunk = text[p:p + 4]
        if not MOVE_TEXT.fullmatch(chunk):
            return out, p
        out.append((chunk, p))
        p += 4
        while p < n and text[p] in BLANKS:
            p += 1
    return out, None


def read_position(tool, line):
    """What a "position"/"checkpos" line sets up: (FEN reached, None, W), W being the text from where the
    move list stopped early to the next blank (None when it was played whole); or (None, the FEN reader's
    message, None) for a FEN that cannot be set up. Legality is the tool's business."""
    fen, text = position_parts(line)
    texts, stop = move_texts(text) if text is not None else ([], None)
    after, played, err = tool.play(fen, [t for t, _ in texts])
    if err is not None:
        return None, err, None
    if played < len(texts):
        stop = texts[played][1]
    return after, None, None if stop is None else WORD.match(text, stop).group(0)


def setoption_parts(line):
    """(name, value) of a "setoption" line: the name is the words after the first word "name" up to the
    first word "value" after it, joined by single spaces (None without a "name"); the value is the text
    after that "value" without blanks at either end (None without a "value")."""
    ws = words_of(line)
    n = first_word(ws, "name", 1)
    if n is None:
        return None, None
    v = first_word(ws, "value", n + 1)
    name = " ".join(w for _, w in ws[n + 1:v])
    return name, None if v is None else line[ws[v][0] + len("value"):].strip(BLANKS)


def random_fen(rng, mode):
    """A FEN of the given mode: crowded, sparse, odd (off the usual points), over (beyond the limits), bad."""
    board = [[None] * 9 for _ in range(10)]
    free = [(f, r) for f in range(9) for r in range(10)]
    rng.shuffle(free)

    def put(letter, where=None):
        if where is None:
            where = free.pop()
        elif where in free:
            free.remove(where)
        else:
            return
        board[where[1]][where[0]] = letter

    for c in (0, 1):
        palace = [(f, r) for f in (3, 4, 5) for r in ((0, 1, 2) if c == 0 else (7, 8, 9))]
        k = rng.choice(palace) if mode != "odd" or rng.random() < 0.5 else rng.choice(free)
        put("K" if c == 0 else "k", k)
    if mode == "odd" and rng.random() < 0.3:  # kings facing on one file
        f = rng.randint(0, 8)
        for r in range(10):
            if board[r][f] is not None and board[r][f] in "Kk":
                board[r][f] = None
        for r in range(10):
            for x in range(9):
                if board[r][x] in ("K", "k"):
                    board[r][x] = None
        board[0][f], board[9][f] = "K", "k"
    for c in (0, 1):
        if mode == "crowded":
            counts = {"R": rng.randint(2, 8), "C": rng.randint(2, 6), "N": rng.randint(0, 2), "P": rng.randint(0, 5)}
        elif mode == "sparse":
            counts = {x: rng.randint(0, 1) for x in "RCNABP"}
        elif mode == "over":
            counts = {"R": rng.randint(0, 10), "C": rng.randint(0, 8), "P": rng.randint(4, 7), "K": rng.choice([0, 1])}
        else:
            counts = {x: rng.randint(0, 3) for x in "RCNABP"}
        total = 1
        for letter, n in counts.items():
            for _ in range(n):
                if mode != "over" and (total >= 16 or (letter == "P" and n > 5)):
                    break
                if not free:
                    break
                put(letter if c == 0 else letter.lower())
                total += 1
    rows = []
    for r in range(9, -1, -1):
        text, empty = "", 0
        for f in range(9):
            x = board[r][f]
            if x is None:
                empty += 1
                continue
            if empty:
                text += str(empty)
            empty = 0
            text += x
        rows.append(text + (str(empty) if empty else ""))
    fen = "/".join(rows) + " " + rng.choice("wb") + " - - 0 1"
    if mode == "bad":
        cut = rng.randint(0, len(fen))
        fen = rng.choice([fen[:cut], fen[:cut] + "x" + fen[cut:], fen.replace("/", "", 1),
                          fen.replace(" w", " x").replace(" b", " x"), "9/" + fen, fen.replace("1", "91", 1)])
    return fen


# ---------------------------------------------------------------- the "go" words

def parse_go(text):
    """The words of a "go" line as the engine reads them: {word: value in ms or count}, or None when an
    argument is missing at the end (a fatal exit). Words are separated by spaces and tabs."""
    tokens = [w for _, w in words_of(text)]
    w = {}
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t in GO_WORDS_ARG:
            if i + 1 >= len(tokens):
                return None
            i += 1
            v = c_int(tokens[i])
            if t == "time":
                w["wtime"] = w["btime"] = v
            elif t == "increment":
                w["winc"] = w["binc"] = v
            elif t != "nodes":
                w[t] = v
        elif t in GO_WORDS_FLAG:
            w[t] = True
        i += 1
    return w


def go_plan(w, side, options, formula):
    """What a search of these words must do: dict with held, bound (seconds until which it must answer by
    itself, None when it needs "stop"), clock (seconds on the side's clock or None), limits (soft, hard),
    known (label when the current engine is known to miss this bound)."""
    held = bool(w.get("ponder") or w.get("infinite"))
    limits = sp.expected_limits(w, side, options, formula)
    bounds, known = [], None
    clock = w.get("wtime" if side == "w" else "btime")
    if "movetime" in w or clock is not None:
        hard = limits[1] if formula == "new" else sp.expected_limits(w, side, options, "new")[1]
        if hard <= 30:
            bounds.append(hard)
        if (w.get("movetime", 0) < 0 if "movetime" in w else clock < 0):
            known = "unlimited-negative"
    mindepth = max(w.get("mindepth", 0), 0)
    depth = w.get("depth")
    if depth is None and "mate" in w:
        depth = 2 * w["mate"] - 1
        if w["mate"] < 0:
            known = known or "unlimited-negative"
    elif depth is not None and depth < 0:
        known = known or "unlimited-negative"
    if depth is not None and max(depth, mindepth) <= 4:
        # Only a depth bounds it: a first iteration among many sliders may take long (docs/tools.md).
        known = known or (None if bounds else "slow-depth")
        bounds.append(10.0)
    bound = min(bounds) if bounds else None
    if bound is not None and known == "unlimited-negative" and len(bounds) > 1:
        known = None
    return {"held": held, "bound": bound, "clock": None if clock is None else clock / 1000.0,
            "limits": limits, "known": known}


# ---------------------------------------------------------------- grammar-aware mutations

# Words of one command to be put into another, and words with "fen", "moves", "name" or "value" inside,
# which must not count as those words.
POSITION_SPLICE = ["fen", "moves", "fen", "moves", "startpos", "searchmoves", "xfen", "fenx", "movesx", "xmoves",
                   "fenmoves", "movesfen", "h2e2", "h9g7", "h2e2h9g7", "a0a0", "h2e", "h2e2x", "position", "name",
                   "value", "depth", "3", "wtime", "1000", "infinite", "ponder", "go", "checkpos", "\x0b", "h2e2\x0c"]
GO_SPLICE = GO_WORDS_ARG + GO_WORDS_FLAG + ["perft", "0", "1", "-1", "300", "x", "fen", "moves", "startpos",
                                            "depthx", "xdepth", "movetimes", "go", "\x0b", "\x0c", "\x0b3", "2\x0c"]
SETOPTION_SPLICE = ["name", "value", "name", "value", "Hash", "Hashvalue", "valueHash", "namevalue", "xname",
                    "valuex", "namex", "Ponder", "true", "false", "Threads", "1", "8", "BookFile", "Skill", "Level",
                    "NullMove", "Pruning", "Timek1", "setoption", "\x0b", "\x0b8"]
GLUE = ["fen", "moves", "name", "value", "x", "search", "\x01", "\x0b", "\x0c"]  # \v and \f are no blanks
BLANK_RUNS = [" ", "  ", "\t", " \t", "\t ", "\t\t", "   ", " \t \t "]

# The lines of the reported faults, and lines around them; every cut of them at a word boundary is sent too.
ISSUE_LINES = ["position searchmoves fen startpos", "position startpos moves h2e2 fen x",
               "checkpos moves startpos fen wtime", "position startpos moves  h2e2 h9g7"]
POSITION_FIXED = ["position startpos moves\th2e2\th9g7", "position startpos moves \t h2e2  \t h9g7 \t",
                  "position\tstartpos moves h2e2", "position startpos\tmoves\th2e2",
                  "position fen moves h2e2", "position fen", "position fen ", "position fen\t",
                  f"position moves h2e2 fen {START_FEN}", f"position fen {START_FEN} moves h2e2 moves h9g7",
                  f"position fen {START_FEN} moves h2e2 fen {START_FEN}", f"position fen fen {START_FEN}",
                  f"position xfen {START_FEN}", f"position fenx {START_FEN}", f"position fen\t{START_FEN}",
                  f"position fen  {START_FEN.replace(' ', chr(9))}  moves  h2e2",
                  f"position searchmoves h2e2 fen {START_FEN} moves h2e2", "position startpos searchmoves h2e2",
                  "position startpos moves", "position startpos moves ", "position startpos moves\t \t",
                  "position startpos moves h2e2h9g7", "position startpos moves h2e2 h9g7x", "position startpos moves h2e2x",
                  "position startpos moves h2e2 h2e2", "position startpos moves movesh2e2", "position startpos xmoves h2e2",
                  "position startpos moves h2e2 depth 3", "position startpos moves h2e2 h9g" + "7" * 40,
                  "position startpos moves h2", "position startpos moves h2e2 e", "position moves moves h2e2",
                  "position startpos wtime 100 moves h2e2 infinite"]


SETOPTION_FIXED = ["setoption name Hashvalue value 5", "setoption name  Hash value 8", "setoption name Hash  value 8",
                   "setoption name\tHash\tvalue\t8", "setoption\tname Hash value 8", "setoption name Hash value \t 8 \t",
                   "setoption name value 4", "setoption value 8 name Hash", "setoption name name value 3",
                   "setoption name Hash value value 8", "setoption name Ponder valuex true", "setoption namex Hash value 8",
                   "setoption name Ponder value true false", "setoption name  NullMove \t Pruning  value  Fail  High ",
                   "setoption name BookFile value  a \t b ", "setoption name Timek1 value\t 30", "setoption name",
                   "setoption name Hash", "setoption value", "setoption name Ponder value"]


HASH_REFUSAL = re.compile(r"Hash: not enough memory for (\d+) MiB; the table keeps its (\d+) MiB")


def available_mib():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 0


def delivered_ucci(raw):
    """The lines the engine reads from one line written while it speaks UCCI (or no protocol yet): cut
    into pieces of 4095 bytes, each cut at a CR and a NUL."""
    out, rem = [], raw
    while len(rem) >= LINE_MAX + 1:
        out.append(rem[:LINE_MAX])
        rem = rem[LINE_MAX:]
    out.append(rem)
    return [x.split("\r")[0].split("\0")[0] for x in out]


def word_cuts(line):
    """The line cut at each word boundary: after each word, and before each word with the blanks kept."""
    ws = words_of(line)
    out = [line[:p + len(w)] for p, w in ws] + [line[:p] for p, _ in ws[1:]]
    return [x for x in dict.fromkeys(out) if x.strip(BLANKS)]


def blank_run(rng):
    return rng.choice(BLANK_RUNS)


def join_words(rng, words):
    """Words joined by single spaces, or by runs of blanks and tabs; after the command word most often a
    space, without which UCCI knows no command."""
    if rng.random() < 0.5:
        return " ".join(words)
    out = words[0]
    for i, w in enumerate(words[1:]):
        out += (" " if i == 0 and rng.random() < 0.85 else blank_run(rng)) + w
    return out + (blank_run(rng) if rng.random() < 0.2 else "")


def mutate(rng, line, splice):
    """The line with one to three changes to its words after the command word: a word of `splice` put in,
    "fen", "moves", "name", "value" or a letter glued to a word, a word truncated or doubled, the line cut
    at a word boundary, two words swapped, a word left out, the move list emptied; then joined with single
    spaces or with runs of blanks and tabs."""
    ws = [w for _, w in words_of(line)]
    if not ws:
        return line
    head, rest = ws[0], ws[1:]
    trail = ""
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        op = rng.randrange(9)
        i = rng.randrange(len(rest)) if rest else None
        if op == 0 or i is None:
            rest.insert(rng.randint(0, len(rest)), rng.choice(splice))
        elif op == 1:
            glue = rng.choice(GLUE)
            rest[i] = glue + rest[i] if rng.random() < 0.5 else rest[i] + glue
        elif op == 2 and len(rest[i]) > 1:
            rest[i] = rest[i][:rng.randint(1, len(rest[i]) - 1)]
        elif op == 3:
            rest[i:i + 1] = [rest[i], rest[i]] if rng.random() < 0.5 else [rest[i] * 2]
        elif op == 4:
            rest = rest[:rng.randint(0, len(rest))]
        elif op == 5:
            j = rng.randrange(len(rest))
            rest[i], rest[j] = rest[j], rest[i]
        elif op == 6:
            del rest[i]
        elif op == 7:  # nothing after "moves" but blanks, if anything
            k = rest.index("moves") if "moves" in rest else None
            rest = rest[:k + 1] if k is not None else rest + ["moves"]
            trail = rng.choice(["", "", " ", "\t", " \t "])
        else:  # "fen" and "moves", or "name" and "value", next to each other in either order
            pair = [x for x in ("fen", "moves", "name", "value") if x in splice][:2]
            rng.shuffle(pair)
            rest[i:i] = pair
    return join_words(rng, [head] + rest) + trail


# ---------------------------------------------------------------- the script

class Gen:
    """Writes a random script: a list of steps ("send", line) / ("send", line, "fast") (a line of a volley,
    sent at once after the one before) / ("sleep", s) / ("wait",)."""

    # The protocol's lines in the noise: its greeting, near misses of its commands, lines that are no
    # command, and lines of a command that must be dropped while a held search keeps the engine busy.
    GREETING = "ucci"
    NEAR_MISSES = ["isreadyx", "stopx", "ponderhitx", "debug x", "ucciok"]
    NOISE_LINES = NOISE
    BUSY_LINES = ["ucinewgame", "go depth", "go movetime", "position fen 9/9 w", "checkpos fen 4k4/9/9/9/9/9/9/9/9/4K4 w"]

    def __init__(self, rng, tool, formula):
        self.rng = rng
        self.tool = tool
        self.formula = formula
        self.steps = []
        self.fen = START_FEN       # the position the engine should have
        self.options = dict(OPTION_DEFAULTS)
        self.search = None         # plan of the search in progress, as the script sees it

    def send(self, line):
        self.steps.append(("send", line))

    def sleep(self, s):
        self.steps.append(("sleep", round(s, 3)))

    def long_list(self, fen, n=None, shuttle=None):
        """A long legal move list from fen: random moves, often a shuttle (each side moving a piece
        back and forth) that repeats."""
        moves, seen = [], [fen]
        n = n or self.rng.choice([20, 100, 400, 800, 830, 1200])
        shuttle = self.rng.random() < 0.6 if shuttle is None else shuttle
        # Each random move costs two calls of the tool: beyond some tens, the list turns into a shuttle.
        free = self.rng.randint(20, 120)
        while len(moves) < n:
            legal = self.tool.legal(seen[-1])
            if not legal:
                break
            back = moves[-2][2:] + moves[-2][:2] if len(moves) >= 2 else None
            cycling = shuttle or len(moves) >= free
            m = back if cycling and back in legal else self.rng.choice(legal)
            moves.append(m)
            seen.append(self.tool.apply(seen[-1], [m])[0])
            if cycling and len(moves) >= 4 and seen[-1].split()[:2] == seen[-5].split()[:2]:
                # the position has come back: repeat the last four moves without asking the tool again
                cycle = moves[-4:]
                while len(moves) < n:
                    moves.extend(cycle)
                moves = moves[:n]
                break
        return moves

    # ---- what the engine makes of a line, as the script needs it to go on

    def command_of(self, line):
        """The command of a line and the text it reads: UCCI knows a command by its word at the
        start of the line, with a space after it where the word has one."""
        word = next((w for w in COMMAND_WORDS if line.startswith(w)), None)
        return (word.strip() if word else None), line

    def ends_engine(self, line):
        """Whether the line ends the engine with one of its fatal errors, the engine being idle."""
        word, text = self.command_of(line)
        if word in ("position", "checkpos"):
            after, err, _ = read_position(self.tool, text)
            return err is not None or (word == "checkpos" and after.split()[0] != self.fen.split()[0])
        return word == "go" and parse_go(text[3:]) is None

    def starts_search(self, line):
        word, text = self.command_of(line)
        return word == "go" and parse_go(text[3:]) is not None

    def within_bounds(self, line):
        """A changed line must not ask for a table or a thread count above what the script sends itself."""
        word, text = self.command_of(line)
        if word != "setoption":
            return True
        name, value = setoption_parts(text)
        cap = {"hash": 64, "threads": 4}.get((name or "").lower())
        return cap is None or value is None or c_int(value) <= cap

    def pieces(self, line):
        """The lines the engine reads from one line written."""
        return delivered_ucci(line)

    def follow(self, line):
        """The script's idea of the idle engine after a line; False when the line ends it."""
        return all(self.follow_piece(x) for x in self.pieces(line))

    def follow_piece(self, line):
        if self.ends_engine(line):
            return False
        word, text = self.command_of(line)
        if word == "position":
            after, err, _ = read_position(self.tool, text)
            if err is None:
                self.fen = after
        elif word == "setoption":
            name, value = setoption_parts(text)
            if name is not None and value is not None and name.lower() in self.options:
                self.options[name.lower()] = value
        return True

    def mutated(self, line, splice):
        """A grammar-aware change of the line; one that ends the engine only now and then, since the
        script ends with it."""
        for _ in range(4):
            m = mutate(self.rng, line, splice)
            if self.within_bounds(m) and (not self.ends_engine(m) or self.rng.random() < 0.15):
                return m
        return line

    # ---- the lines

    def position_line(self, quick=False):
        """A position line: a fixed one (or a cut of it) now and then, else a made one, often changed
        (quick: with no long move list, which takes long to make)."""
        r = self.rng.random()
        if r < 0.05:
            line = self.rng.choice(ISSUE_LINES + POSITION_FIXED)
            if self.rng.random() < 0.4:
                line = self.rng.choice(word_cuts(line))
            if not self.ends_engine(line) or self.rng.random() < 0.3:
                return line
        line = self.pooled_position_line() if quick else self.made_position_line()
        return self.mutated(line, POSITION_SPLICE) if r < 0.35 or quick and r < 0.6 else line

    POOL = 48

    def pooled_position_line(self):
        """One of POOL position lines, each made once in a process from a seed of its own, so that the
        tool, which has seen it, need only be asked about the changes made to it."""
        k = self.rng.randrange(self.POOL)
        pool = self.tool.pool
        if k not in pool:
            saved, self.rng = self.rng, random.Random(1000003 * k + 17)
            try:
                pool[k] = self.made_position_line(quick=True)
            finally:
                self.rng = saved
        return pool[k]

    def checkpos_line(self):
        """A "checkpos" of the position held, its words spread by blanks and tabs now and then, or of
        another position (an end of the engine)."""
        if self.rng.random() < 0.15:
            return re.sub(r"^position", "checkpos", self.position_line(quick=True))
        line = join_words(self.rng, ["checkpos", "fen"] + self.fen.split())
        return self.mutated(line, POSITION_SPLICE) if self.rng.random() < 0.2 else line

    def made_position_line(self, quick=False):
        r = self.rng.random()
        if r < 0.3:
            fen, kind = START_FEN, "startpos"
        elif r < 0.95:
            mode = self.rng.choice(["crowded", "crowded", "sparse", "odd", "odd", "normal"])
            for _ in range(30):
                fen = random_fen(self.rng, mode)
                if self.tool.apply(fen, [])[0] is not None:
                    break
            kind = "fen"
        else:
            fen, kind = random_fen(self.rng, self.rng.choice(["over", "bad", "odd"])), "fen"
        head = "position startpos" if kind == "startpos" and self.rng.random() < 0.7 else f"position fen {fen}"
        after, err = self.tool.apply(fen, [])
        if err is not None:
            return head
        r = self.rng.random()
        if r < 0.4:
            return head
        if quick:
            r = max(r, 0.7)
        moves = self.long_list(after) if r < 0.7 else []
        if r >= 0.7:
            cur = after
            for _ in range(self.rng.randint(1, 12)):
                legal = self.tool.legal(cur)
                if not legal:
                    break
                m = self.rng.choice(legal)
                moves.append(m)
                cur = self.tool.apply(cur, [m])[0]
        text = " ".join(moves) if self.rng.random() < 0.8 else "".join(moves)
        g = self.rng.random()
        if g < 0.3:  # garbled: an illegal or malformed move somewhere, then more text
            junk = self.rng.choice(["a0a0", "z9z9", "h2", "h2e2x", "e0e9", "i9i0", "A0A1", "0000", "h2e2 h2e2"])
            cut = self.rng.randint(0, len(text))
            text = text[:cut] + " " + junk + " " + text[cut:]
        sep = self.rng.choice(["moves ", "moves ", "moves ", "moves  ", "moves\t"])
        return f"{head} {sep}{text}"

    def option_line(self):
        name = self.rng.choice(list(OPTIONS))
        kind, values = OPTIONS[name]
        r = self.rng.random()
        if r < 0.4 and values:
            value = self.rng.choice(values)
        elif r < 0.6 and kind == "check":
            value = self.rng.choice(["true", "false", "TRUE", "yes", "1", "0", "no", "maybe", ""])
        else:
            value = self.rng.choice(["-1", "0", "-2147483648", "2147483647", "99999999999999999999", "abc",
                                     "12abc", " 7", "+3", "0x10", "1e3", "", "Always", "Fail High", "never",
                                     "x" * self.rng.choice([10, 300, 5000]), "3 4", "-0", "1024", "2048",
                                     "5", "200", "\t9"])
        if name == "Hash" and c_int(value) > 256:
            value = self.rng.choice(["64", value]) if self.rng.random() < 0.7 else value
        shown = name if self.rng.random() < 0.8 else self.rng.choice([name.lower(), name.upper(), name + " ",
                                                                      name.replace(" ", "  ")])
        return self.changed_option_line(f"setoption name {shown} value {value}")

    def changed_option_line(self, line):
        """Now and then a fixed odd line, or the line with its words changed or spread by blanks and tabs."""
        r = self.rng.random()
        if r < 0.05:
            return self.rng.choice(SETOPTION_FIXED)
        if r < 0.25:
            return self.mutated(line, SETOPTION_SPLICE)
        if r < 0.35:
            return join_words(self.rng, [w for _, w in words_of(line)])
        return line

    def clock_words(self):
        """The clock words of a "go" line, sometimes tiny or odd."""
        rng = self.rng
        base = rng.choice([0, 1, 30, 100, 250, 500, 1000, 2000, 5000, 30000, -100, -1, 2147483647])
        words = ["wtime", str(base), "btime", str(rng.choice([base, 1000, -5]))]
        if rng.random() < 0.6:
            inc = rng.choice([0, 10, 20, 100, -50, 1000])
            words += ["winc", str(inc), "binc", str(inc)]
        if rng.random() < 0.3:
            words += ["movestogo", str(rng.choice([1, 2, 20, 30, 31, 0, -3, 1000]))]
        return words

    def go_line(self, held_ok=True):
        rng = self.rng
        words = []
        side = self.fen.split()[1] if self.fen else "w"
        r = rng.random()
        if r < 0.3:
            words += self.clock_words()
        elif r < 0.45:
            words += ["movetime", str(rng.choice([0, 1, 10, 50, 200, 500, -1, -1000, 99999999, 2147483647]))]
            if rng.random() < 0.3:
                words += ["mintime", str(rng.choice([0, 10, 100, -1, 100000]))]
        elif r < 0.6:
            words += ["depth", str(rng.choice([0, 1, 2, 3, 4, -5, -1, 64, 200, 2147483647, 99999999999]))]
        elif r < 0.65:
            words += ["mate", str(rng.choice([0, 1, 2, -3, 2147483647]))]
        elif r < 0.72:
            words += ["time", str(rng.choice([100, 1000, 3000, -1])), "increment", str(rng.choice([0, 10, -10]))]
        elif r < 0.8:
            words += ["nodes", "1000"]  # no limit of its own
        if rng.random() < 0.15:
            words += ["mindepth", str(rng.choice([0, 1, 3, 50, -2]))]
        if rng.random() < 0.15:
            legal = self.tool.legal(self.fen) if self.fen else []
            words += ["searchmoves"] + rng.sample(legal, min(len(legal), rng.randint(0, 3))) + ["e0e9"]
        if rng.random() < 0.1 and words:  # a word repeated: the last one counts
            i = rng.randrange(0, len(words))
            words += words[i:i + 2]
        if held_ok and rng.random() < 0.25:
            words.insert(rng.randint(0, len(words)), rng.choice(["ponder", "infinite"]))
        if rng.random() < 0.015:  # a word that needs an argument, at the end: a fatal exit
            words.append(rng.choice(GO_WORDS_ARG))
        line = join_words(rng, ["go"] + words) if words else "go "
        return self.mutated(line, GO_SPLICE) if rng.random() < 0.15 else line

    def noise(self):
        r = self.rng.random()
        if r < 0.5:
            self.send("isready")
        elif r < 0.6:
            self.send(self.GREETING)
        elif r < 0.7:
            self.send(self.rng.choice(self.NEAR_MISSES))
        else:
            self.send(self.rng.choice(self.NOISE_LINES))

    def busy_line(self):
        """A line sent while a held search keeps the engine busy: these must all be dropped."""
        r = self.rng.random()
        if r < 0.3:
            return self.position_line()
        if r < 0.5:
            return self.option_line()
        if r < 0.65:
            return self.go_line()
        if r < 0.75:
            return self.rng.choice(self.BUSY_LINES)
        if r < 0.85:
            return re.sub(r"^position", "checkpos", self.position_line())
        return "x" * self.rng.randint(4096, 9000)

    def long_line(self):
        r = self.rng.random()
        if r < 0.3:
            return "setoption name BookFile value " + "y" * self.rng.randint(4000, 9000)
        if r < 0.5:
            return "go " + " ".join(["depth", "1"] * self.rng.randint(1000, 2000))
        if r < 0.7:  # a long line whose next piece begins with a command word
            pad = "debug " + "z" * (LINE_MAX - len("debug "))
            return pad + self.rng.choice(["isready", "ucci", "stop", "xx"])
        return "".join(self.rng.choice("abcdefghi0123456789 ") for _ in range(self.rng.randint(4000, 9000)))

    def volley_line(self):
        r = self.rng.random()
        if r < 0.4:
            return self.position_line(quick=True)
        if r < 0.5:
            return self.checkpos_line()
        if r < 0.75:
            return self.option_line()
        if r < 0.85:
            return "isready"
        return self.rng.choice(self.NOISE_LINES + self.NEAR_MISSES)

    def volley(self):
        """Many lines in a row while the engine is idle, sent as fast as it reads them: position,
        checkpos and option lines, changed or not, "isready" and noise. None ends the engine, for that
        would end the script."""
        for _ in range(self.rng.randint(20, 300)):
            line = self.volley_line()
            if self.command_of(line)[0] == "quit" or self.starts_search(line) \
                    or any(self.ends_engine(x) for x in self.pieces(line)):
                continue
            self.steps.append(("send", line, "fast"))
            self.follow(line)

    def searching_noise(self, plan):
        """Lines during a search: isready, noise, and while held, lines that must be dropped."""
        for _ in range(self.rng.choice([0, 1, 2, 4])):
            self.sleep(self.rng.uniform(0, 0.3))
            if plan["held"] and self.rng.random() < 0.4:
                self.send(self.busy_line())
            else:
                self.noise()
        if self.rng.random() < 0.03:
            for _ in range(self.rng.randint(100, 400)):
                self.send(self.rng.choice(NOISE[:3]))
            self.send("isready")

    def script(self, length):
        rng = self.rng
        for _ in range(length):
            r = rng.random()
            if r < 0.25 or 0.4 <= r < 0.45:
                line = self.position_line() if r < 0.25 else self.checkpos_line()
                self.send(line)
                if not self.follow(line):
                    return self.steps  # a fatal exit ends the script
            elif r < 0.35:
                line = self.option_line()
                self.send(line)
                self.follow(line)
            elif r < 0.4:
                self.send(rng.choice(["ucinewgame", "isready", "ucci", "stop", "ponderhit"]))
            elif r < 0.5:
                self.send(self.long_line())
            elif r < 0.53:
                self.noise()
            elif r < 0.72:
                self.volley()
            else:
                self.one_search()
                if self.steps and self.steps[-1] == ("send", "quit"):
                    return self.steps
        return self.steps

    def one_search(self):
        line = self.go_line()
        self.send(line)
        if self.command_of(line)[0] != "go" or self.ends_engine(line):
            return
        w = parse_go(line[3:])
        opts = {"Ponder": self.options["ponder"], "Timek1": self.options["timek1"], "Timek2": self.options["timek2"]}
        plan = go_plan(w, self.fen.split()[1], opts, self.formula)
        self.searching_noise(plan)
        self.release(plan)

    def release(self, plan):
        """How a search started by the script ends: "quit" now and then, else "ponderhit" or "stop" where
        it needs them (and now and then where it does not), then a wait for its answer."""
        rng = self.rng
        if rng.random() < 0.04:
            self.sleep(rng.uniform(0, 0.5))
            self.send("quit")
            return
        if plan["held"]:
            self.sleep(rng.uniform(0, 1.0))
            if rng.random() < 0.5:
                self.send("ponderhit")
                if plan["bound"] is None:
                    self.searching_noise(dict(plan, held=False))
                    self.sleep(rng.uniform(0, 0.5))
                    self.send("stop")
            else:
                self.send("stop")
        elif plan["bound"] is None:
            self.sleep(rng.uniform(0, 1.5))
            self.send("stop")
        elif rng.random() < 0.2:
            self.sleep(rng.uniform(0, 0.2))
            self.send(rng.choice(["stop", "ponderhit"]))
        self.steps.append(("wait",))


# ---------------------------------------------------------------- running a script

class Fault(Exception):
    def __init__(self, kind, text, known=False):
        super().__init__(f"[{kind}] {text}")
        self.kind = kind
        self.text = text
        self.known = known


class Run:
    """One engine process driven by one script, checked against the model."""

    def __init__(self, args, tool, steps, known):
        self.args = args
        self.tool = tool
        self.steps = steps
        self.known_kinds = known
        self.faults = []          # every fault, known or not, in order
        self.sent = []            # the exact lines written, in order
        self.stats = collections.defaultdict(float)

    # ---- output ----

    def start(self):
        self.proc = subprocess.Popen([self.args.engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, bufsize=0)
        self.q = queue.Queue()
        self.err = []
        threading.Thread(target=self._out, daemon=True).start()
        self.err_reader = threading.Thread(target=self._errs, daemon=True)
        self.err_reader.start()
        self.fen = START_FEN
        self.options = dict(OPTION_DEFAULTS)
        self.search = None
        self.ready = collections.deque()
        self.ucci = 0
        self.ending = None        # ("quit",) or ("fatal", stream, text)
        self.big_hash = False
        self.hash_asked = set()   # table sizes in MiB asked for by "Hash" lines
        self.hash_named = set()   # their values as a refusal names them (up to the largest)
        self.resident_by = 0.0    # when the last table asked for is resident at the latest
        self.sends = collections.deque()
        t, line = self.next(10)
        if not sp.BANNER.match(line):
            self.fault("form", f"first line is not the banner: {line!r}")
        self.open_session()

    def open_session(self):
        # The first "uci" or "ucci" line chooses the protocol, and a "uci" of the noise must not.
        self.send_raw("ucci")

    def _out(self):
        buf = b""
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 65536)
            now = time.monotonic()
            if not chunk:
                if buf:
                    self.q.put(("partial", now, buf))
                self.q.put(("eof", now, None))
                return
            buf += chunk
            while b"\n" in buf:
                raw, buf = buf.split(b"\n", 1)
                self.q.put(("line", now, raw))

    def _errs(self):
        while True:
            chunk = os.read(self.proc.stderr.fileno(), 65536)
            if not chunk:
                return
            self.err.append(chunk)

    def stderr_text(self):
        """All the engine wrote to standard error, once it has ended: the reader is waited
        for until the pipe's end, since on a loaded machine it may not yet have run."""
        self.err_reader.join(timeout=10)
        return b"".join(self.err).decode("latin-1")

    def fault(self, kind, text):
        f = Fault(kind, text, kind in self.known_kinds)
        self.faults.append(f)
        if not f.known:
            raise f

    def next(self, timeout):
        try:
            item = self.q.get(timeout=max(timeout, 0))
        except queue.Empty:
            return None
        kind, t, raw = item
        if kind == "eof":
            self.q.put(item)
            self.eof()
            return None
        if kind == "partial":
            self.fault("line-end", f"output ends without a line feed: {raw!r}")
        if not raw.endswith(b"\r") or b"\r" in raw[:-1]:
            self.fault("line-end", f"line does not end in CR LF: {raw!r}")
        return t, raw[:-1].decode("latin-1")

    def eof(self):
        try:
            rc = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            rc = None
        err = self.stderr_text() if rc is not None else b"".join(self.err).decode("latin-1")
        if self.ending is None:
            self.fault("exit", f"output ended (exit code {rc}), standard error {err[-500:]!r}")
        elif self.ending[0] == "quit":
            self.ended = True
        else:
            self.ended = True
        raise EOFError

    # ---- the model of one input line ----

    def idle(self):
        return self.search is None

    def delivered(self, raw):
        return delivered_ucci(raw)

    def command(self, line, now):
        word = next((w for w in COMMAND_WORDS if line.startswith(w)), None)
        if word is None or word == "debug ":
            return
        if word == "setoption ":
            # "readyok" waits until a new table is resident: eight seconds a GiB, generously
            # (a virtual machine's first touch of its memory may be slow). Whether the model
            # counts the line as taken or as dropped while busy: a search may just have ended.
            name, value = setoption_parts(line)
            if name is not None and value is not None and name.lower() == "hash" and c_int(value) >= 4:
                mib = 1 << (min(c_int(value), 65536).bit_length() - 1)
                self.resident_by = max(self.resident_by, now + 8.0 * mib / 1024)
        if word == "isready":
            # Every "readyok" behind the table's comes after it.
            self.ready.append([max(now, self.resident_by), self.recent_sends(now), False])
        elif word == "ucci":
            self.ucci += 1
        elif word == "quit":
            self.ending = ("quit",)
        elif word in ("stop", "ponderhit"):
            self.release(word, now)
        elif not self.idle():
            return  # dropped while busy
        elif word == "go ":
            self.go(line, now)
        elif word == "position ":
            # A move list that stops early is not answered.
            after, err, _ = read_position(self.tool, line)
            if err is not None:
                self.ending = ("fatal", "stderr", err)
            else:
                self.fen = after
        elif word == "checkpos ":
            after, err, _ = read_position(self.tool, line)
            if err is not None:
                self.ending = ("fatal", "stderr", err)
            elif after.split()[0] != self.fen.split()[0]:
                self.ending = ("fatal", "stdout", "debug ERROR! Board is not OK!")
        elif word == "setoption ":
            name, value = setoption_parts(line)
            if name is None or value is None:
                return
            lower = name.lower()
            if lower in {k.lower() for k in OPTIONS}:
                self.options[lower] = value
                if lower == "hash" and c_int(value) >= 4:
                    self.big_hash = min(c_int(value), 1024) >= 512
                    size = 1 << (min(c_int(value), 65536).bit_length() - 1)
                    self.hash_asked.add(size)
                    self.hash_named.add(min(c_int(value), 65536))

    def release(self, word, now):
        """ "stop" ends the running search or lets its held result out; "ponderhit" lets a held one go on."""
        s = self.search
        if s is None or s["t_release"] is not None or (word == "ponderhit" and not s["held"]):
            return
        # A line behind an "isready" that waits for a new table is read once it is resident.
        s["t_release"], s["released_by"] = max(now, self.resident_by), word
        if word == "stop":
            s["burst"] = self.recent_sends(now)

    def recent_sends(self, now):
        """Lines written in the last 5 s: a search reads one line per periodic check, so a burst
        delays the answers to the lines behind it."""
        while self.sends and self.sends[0] < now - 5.0:
            self.sends.popleft()
        return len(self.sends)

    def go(self, line, now):
        w = parse_go(line[3:])
        if w is None:
            self.ending = ("fatal", "stderr", "parse_go(): missing argument")
            return
        side = self.fen.split()[1]
        opts = {"Ponder": self.options["ponder"], "Timek1": self.options["timek1"], "Timek2": self.options["timek2"]}
        plan = go_plan(w, side, opts, self.args.limits if self.args.limits != "none" else "new")
        plan.update(line=line, t_go=max(now, self.resident_by), t_release=None, released_by=None, fen=self.fen,
                    legal=set(self.tool.legal(self.fen)), pvs=set(), seen_limit=False, big_hash=self.big_hash)
        self.big_hash = False
        self.search = plan
        self.stats["searches"] += 1

    # ---- engine lines ----

    def handle(self, t, line):
        if line == "readyok":
            if not self.ready:
                self.fault("form", "readyok without isready")
            t0, burst, told = self.ready.popleft()
            self.stats["ready_max"] = max(self.stats["ready_max"], t - t0)
            if t - t0 > self.args.ready_bound and not told:
                self.fault("ready-late-burst" if burst >= 50 else "ready-late",
                           f"readyok {t - t0:.2f} s after isready")
            return
        if sp.ID_LINE.match(line) or line == "ucciok":
            if self.ucci <= 0:
                self.fault("form", f"{line!r} without ucci")
            if line == "ucciok":
                self.ucci -= 1
            return
        if line == "bye":
            if self.ending != ("quit",):
                self.fault("form", "bye without quit")
            return
        if line == "debug ERROR! Board is not OK!":
            if self.ending is None or self.ending[2] != line:
                self.fault("checkpos", "checkpos complained about an equal position")
            return
        s = self.search
        if s is None:
            if self.ending == ("quit",):
                return  # the end of a search interrupted by quit
            self.fault("form", f"line outside any search: {line!r}")
            return
        m = sp.TIME_LIMIT.match(line)
        if m:
            if s["seen_limit"]:
                self.fault("form", f"second time-limit line: {line!r}")
            s["seen_limit"] = True
            got = (float(m.group(1)), float(m.group(2)))
            if self.args.limits != "none" and (abs(got[0] - s["limits"][0]) > 0.051 or
                                               abs(got[1] - s["limits"][1]) > 0.051):
                self.fault("time-limit-line", f"{line!r} after {s['line']!r}: expected "
                           f"({s['limits'][0]:.3f}s, {s['limits'][1]:.3f}s)")
            return
        if line.startswith("info "):
            m = sp.INFO_PV.match(line)
            if m:
                pv = m.group(7).split()
                if not pv or pv[0] not in s["legal"] or any(not sp.MOVE.match(x) for x in pv):
                    self.fault("illegal-move", f"info pv {pv[:3]} in {s['fen']}: {line!r}")
                elif not self.tool.line_is_legal(s["fen"], pv, s["pvs"]):
                    self.fault("illegal-move", f"info pv with an illegal move in {s['fen']}: {line!r}")
            elif not any(p.match(line) for p in sp.INFO_OTHER):
                self.fault("form", f"malformed info line: {line!r}")
            return
        m = sp.BESTMOVE.match(line)
        if not m:
            self.fault("form", f"unexpected line: {line!r}")
            return
        self.search = None
        if not s["seen_limit"]:
            self.fault("form", "bestmove without a time-limit line")
        if s["held"] and s["t_release"] is None:
            self.fault("held-early", f"bestmove of {s['line']!r} before ponderhit or stop")
        best, ponder = m.group(1), m.group(2)
        if best == "null" and s["legal"]:
            self.fault("illegal-move", f"bestmove null with legal moves in {s['fen']} after {s['line']!r}")
        elif best != "null" and best not in s["legal"]:
            self.fault("illegal-move", f"bestmove {best} not legal in {s['fen']} after {s['line']!r}")
        if ponder is not None and best != "null":
            after = self.tool.apply(s["fen"], [best])[0]
            if ponder not in self.tool.legal(after):
                self.fault("illegal-move", f"ponder move {ponder} not legal after {best} in {s['fen']}")
        spent = t - s["t_go"]
        if s["clock"] is not None and not s["held"] and s["clock"] > 0 and spent > s["clock"] + self.args.clock_slack:
            self.fault("time-loss-short-clock" if s["clock"] < 0.3 else "time-loss",
                       f"bestmove {spent:.3f} s after {s['line']!r}: the clock ({s['clock']:.3f} s) ran out")
        if s["t_release"] is not None and s["released_by"] == "stop":
            d = t - s["t_release"]
            self.stats["stop_max"] = max(self.stats["stop_max"], d)
            if d > self.args.stop_bound:
                self.fault("stop-late-burst" if s.get("burst", 0) >= 50 else "stop-late", f"bestmove {d:.2f} s after stop, search {s['line']!r} in {s['fen']}")
        elif s["bound"] is not None:
            late = spent - s["bound"]
            if late > self.stats["late_max"]:
                self.stats["late_max"] = late
                self.stats["late_where"] = f"{s['line']!r} in {s['fen']}"

    def pump(self, until):
        """Reads and checks lines until the time `until`."""
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return
            item = self.next(min(left, 0.05))
            if item is not None:
                self.handle(*item)
            self.check_overdue()

    def drain(self):
        """Checks the lines that have arrived, without waiting for more."""
        while not self.q.empty():
            item = self.next(0)
            if item is not None:
                self.handle(*item)
        self.check_overdue()

    def check_overdue(self):
        # Lines that have arrived but wait to be checked (a pv costs a call of the tool) may hold the answer.
        if not self.q.empty():
            return
        now = time.monotonic()
        if self.ready and now - self.ready[0][0] > self.args.ready_bound + 4 and not self.ready[0][2]:
            self.ready[0][2] = True  # told once; its readyok may still come
            self.fault("ready-late-burst" if self.ready[0][1] >= 50 else "ready-late",
                       f"no readyok {now - self.ready[0][0]:.1f} s after isready")
        s = self.search
        if s is None or s.get("overdue") or self.ending is not None:
            return
        d = self.deadline(s)
        if d is not None and now > d:
            s["overdue"] = True
            what = (f"no bestmove {now - s['t_release']:.1f} s after {s['released_by']}"
                    if s["released_by"] == "stop" else f"no bestmove {now - s['t_go']:.1f} s after go")
            kind = "hang"
            if s["released_by"] != "stop":
                if s["known"]:
                    kind = s["known"]
                elif s["big_hash"]:
                    kind = "slow-after-big-hash"
            elif s["big_hash"]:
                kind = "slow-after-big-hash"
            self.fault(kind, f"{what}: {s['line']!r} in {s['fen']}")
            # a known one: end it and go on
            self.send_raw("stop")

    def deadline(self, s):
        if s["released_by"] == "stop":
            return s["t_release"] + self.args.stop_bound + 4
        if s["held"] and s["t_release"] is None:
            return None
        if s["bound"] is None:
            return None
        start = s["t_go"] + s["bound"]
        if s["released_by"] == "ponderhit":
            start = max(start, s["t_release"])
        return start + self.args.slack

    def send_raw(self, line):
        data = line.encode("latin-1") + b"\n"
        self.sent.append(line)
        self.stats["lines"] += 1
        self.sends.append(time.monotonic())
        try:
            self.proc.stdin.write(data)
        except (BrokenPipeError, OSError):
            pass
        now = time.monotonic()
        for piece in self.delivered(line):
            if self.ending is not None:
                break
            self.command(piece, now)

    def wait_search(self):
        """Until the running search has answered; a search that needs "stop" and has none gets one."""
        t_end = time.monotonic() + 120
        while self.search is not None:
            s = self.search
            if self.deadline(s) is None and not s.get("stopped_by_runner"):
                s["stopped_by_runner"] = True
                self.send_raw("stop")
            if time.monotonic() > t_end:
                self.fault("hang", f"no bestmove at all after {s['line']!r}")
                return
            self.pump(time.monotonic() + 0.05)

    def execute(self):
        """Runs the script; returns when it has ended (faults are in self.faults)."""
        self.ended = False
        try:
            self.start()
            for step in self.steps:
                if self.ending is not None:
                    break
                if step[0] == "send":
                    line = step[1]
                    s = self.search
                    # A line the engine would drop only if it is still busy: wait for a search that
                    # ends by itself, so that what the engine does is not a matter of timing.
                    if self.dropped_when_busy(line) and s is not None and not (s["held"] and s["t_release"] is None):
                        self.wait_search()
                    self.send_raw(line)
                    if len(step) > 2:  # a line of a volley: the next one follows at once
                        self.drain()
                    else:
                        self.pump(time.monotonic() + 0.002)
                elif step[0] == "sleep":
                    self.pump(time.monotonic() + step[1])
                elif step[0] == "wait":
                    self.wait_search()
            if self.ending is None:
                self.end_script()
            self.pump(time.monotonic() + 15)
            if self.ending[0] == "quit":
                self.fault("exit", "still running 15 s after quit")
            else:
                self.fault("exit", f"still running after {self.ending[-1]!r} should have ended it")
        except EOFError:
            try:
                self.finish()
            except Fault:
                pass
        except Fault:
            pass
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
            self.proc.wait()
        return self.faults

    def dropped_when_busy(self, line):
        word = next((w for w in COMMAND_WORDS if line.startswith(w)), None)
        return word in ("go ", "position ", "checkpos ", "setoption ", "ucinewgame")

    def end_script(self):
        """After the last step: the search answers, then "isready" and "quit"."""
        self.wait_search()
        self.send_raw("isready")
        self.pump(time.monotonic() + 0.1)
        self.send_raw("quit")

    def without_refusals(self, err):
        """Standard error without the lines that refuse a table too large for the memory left, which
        UCCI writes there: each must name a size asked for, too large for half the memory available
        now, and a size the table can have."""
        out = []
        for line in err.splitlines():
            m = HASH_REFUSAL.fullmatch(line)
            if not (m and int(m.group(1)) in self.hash_named and int(m.group(1)) > available_mib() / 2
                    and int(m.group(2)) in self.hash_asked | {128}):
                out.append(line)
        return "\n".join(out)

    def finish(self):
        rc = self.proc.wait(timeout=10)
        err = self.without_refusals(self.stderr_text()).strip()
        if self.ending[0] == "quit":
            if rc != 0 or err:
                self.fault("exit", f"after quit: exit code {rc}, standard error {err[-300:]!r}")
            if self.ready:
                self.fault("ready-late", "isready before quit got no readyok")
            return
        _, stream, text = self.ending
        want_err = text if stream == "stderr" else ""
        if rc != 1 or err != want_err:
            self.fault("exit", f"expected exit code 1 and standard error {want_err!r}; got {rc} and {err[-300:]!r}")


# ---------------------------------------------------------------- shrinking

def reproduces(args, tool, steps, kind, known, run_class=Run):
    for _ in range(args.shrink_tries):
        faults = run_class(args, tool, steps, known).execute()
        if any(f.kind == kind and not f.known for f in faults):
            return True
    return False


def shrink(args, tool, steps, kind, known, run_class=Run):
    """Delta debugging over the steps: drop chunks while the fault of `kind` still shows."""
    t_end = time.monotonic() + args.shrink_seconds
    n = 2
    while len(steps) >= 2 and time.monotonic() < t_end:
        size = max(1, len(steps) // n)
        removed = False
        for i in range(0, len(steps), size):
            if time.monotonic() > t_end:
                break
            cand = steps[:i] + steps[i + size:]
            if cand and reproduces(args, tool, cand, kind, known, run_class):
                steps, n, removed = cand, max(n - 1, 2), True
                break
        if not removed:
            if size == 1:
                break
            n = min(len(steps), n * 2)
    # sleeps shorter
    for i, st in enumerate(steps):
        if time.monotonic() > t_end:
            break
        if st[0] == "sleep" and st[1] > 0.05:
            cand = steps[:i] + [("sleep", 0.0)] + steps[i + 1:]
            if reproduces(args, tool, cand, kind, known, run_class):
                steps = cand
    return steps


def show(line, width=160):
    return line if len(line) <= width else f"{line[:100]}... ({len(line)} bytes) ...{line[-40:]}"


def add_limits_arg(p):
    p.add_argument("--limits", choices=["new", "old", "none"], default="new",
                   help="the allocation the time-limit line must show")


def ucci_gen(rng, tool, args):
    return Gen(rng, tool, args.limits if args.limits != "none" else "new")


def main(doc=__doc__, make_gen=ucci_gen, run_class=Run, add_args=add_limits_arg, tool_class=Tool):
    """The fuzzing loop, for this protocol or another one's script writer and checker."""
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=doc.split("\n")[0])
    p.add_argument("--engine", default=os.path.join(here, "..", "..", "build", "tavrin"))
    p.add_argument("--tool", default=None, help="tavrin-tool (default: next to the engine)")
    p.add_argument("--seed", type=int, default=None)
    p.add_argument("--iterations", type=int, default=0, help="scripts to run (0: until --seconds)")
    p.add_argument("--seconds", type=float, default=0, help="start no script after this many seconds")
    p.add_argument("--length", type=int, default=20,
                   help="actions per script (a search with the lines sent during it, a volley of lines: one each)")
    add_args(p)
    p.add_argument("--ready-bound", type=float, default=1.0)
    p.add_argument("--stop-bound", type=float, default=1.0)
    p.add_argument("--slack", type=float, default=5.0, help="seconds past a finite limit before a hang")
    p.add_argument("--clock-slack", type=float, default=1.0,
                   help="seconds past the side's clock before a time loss (a loaded machine delays answers)")
    p.add_argument("--known", default=KNOWN_DEFAULT, help="fault kinds counted but not shrunk")
    p.add_argument("--no-shrink", action="store_true")
    p.add_argument("--shrink-seconds", type=float, default=300)
    p.add_argument("--shrink-tries", type=int, default=2)
    p.add_argument("--stop-on-fault", action="store_true")
    args = p.parse_args()
    args.engine = os.path.abspath(args.engine)
    if not args.iterations and not args.seconds:
        args.iterations = 20
    known = set(k for k in args.known.split(",") if k)
    tool = tool_class(args.tool or os.path.join(os.path.dirname(args.engine), "tavrin-tool"))
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}, engine {args.engine}", flush=True)
    t0 = time.monotonic()
    counts = collections.Counter()
    stats = collections.defaultdict(float)
    new_faults = []
    it = 0
    while True:
        if args.iterations and it >= args.iterations:
            break
        if args.seconds and time.monotonic() - t0 > args.seconds:
            break
        s = seed * 100003 + it
        it += 1
        steps = make_gen(random.Random(s), tool, args).script(args.length)
        run = run_class(args, tool, steps, known)
        faults = run.execute()
        for k in ("ready_max", "stop_max"):
            stats[k] = max(stats[k], run.stats[k])
        if run.stats["late_max"] > stats["late_max"]:
            stats["late_max"] = run.stats["late_max"]
            stats["late_where"] = run.stats.get("late_where", "")
        stats["searches"] += run.stats["searches"]
        stats["lines"] += run.stats["lines"]
        for f in faults:
            counts[(f.kind, f.known)] += 1
        bad = [f for f in faults if not f.known]
        note = ", ".join(sorted({f.kind + ("(known)" if f.known else "") for f in faults})) or "ok"
        end = getattr(run, "ending", None)
        note += "; ended by " + ("quit" if end == ("quit",) else "the end of input" if end == ("eof",)
                                 else f"fatal {end[-1]!r}" if end else "a fault")
        print(f"script {it} (seed {s}): {len(steps)} steps, {len(run.sent)} lines: {note}", flush=True)
        for f in faults:
            if f.known and counts[(f.kind, True)] <= 2:
                print(f"  known: {show(str(f), 300)}")
        if not bad:
            continue
        f = bad[0]
        print(f"FAULT in script seed {s}: {f}")
        print("  input lines:")
        for line in run.sent:
            print("    " + show(line))
        if not args.no_shrink:
            small = shrink(args, tool, steps, f.kind, known, run_class)
            r2 = run_class(args, tool, small, known)
            again = r2.execute()
            print(f"  shrunk to {len(small)} steps; replay: {', '.join(str(x) for x in again if not x.known) or 'did not show'}")
            for line in r2.sent:
                print("    " + show(line))
        new_faults.append((s, f))
        if args.stop_on_fault:
            break
    print(f"\n{it} scripts, {int(stats['lines'])} lines, {int(stats['searches'])} searches in "
          f"{time.monotonic() - t0:.0f} s; seed {seed}")
    print(f"longest isready -> readyok {stats['ready_max']:.3f} s; stop -> bestmove {stats['stop_max']:.3f} s; "
          f"worst lateness past a finite bound {stats['late_max']:+.3f} s {stats.get('late_where', '')}")
    for (kind, kn), n in sorted(counts.items()):
        print(f"  {kind}{' (known)' if kn else ''}: {n}")
    if new_faults:
        print(f"{len(new_faults)} scripts with faults:")
        for s, f in new_faults:
            print(f"  seed {s}: {show(str(f), 300)}")
        return 1
    print("no faults other than known ones")
    return 0


if __name__ == "__main__":
    sys.exit(main())
