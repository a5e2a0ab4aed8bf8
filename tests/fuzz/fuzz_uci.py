#!/usr/bin/env python3
"""Hostile-input fuzzer for the engine's UCI mode.

Usage: tests/fuzz/fuzz_uci.py [--seed S] [--iterations N | --seconds S] [--engine PATH] [--tool PATH]

The counterpart of fuzz_commands.py (UCCI), whose runner, positions, line
changes and shrinking it uses. Each iteration starts one engine process, opens
the session with "uci" and feeds it a random script: options in and out of
range (MultiPV, Move Overhead, Skill Level, Threads, a Hash of 64 MiB at most,
the button, the variant, unknown names, lines without a name or a value), odd
and broken FENs, long move lists, "go" with every word in every mix
(searchmoves lists with legal, illegal and garbled moves, words without their
argument), "go perft 0..3", "d", "stop", "ponderhit", "isready", "uci" and
noise at random moments, lines sent while a held search keeps the engine busy
(which it must drop, a setoption with one "info string" that names the
option), volleys of quick lines while it is idle, long lines (a game of 1000
plies or more from the start position, lines of exactly 65535 and 65536 bytes
and longer), and "quit" or the end of input in the middle of
a search. Lines are changed with their grammar in mind as fuzz_commands.py
changes them, tabs among the blanks.

The engine is followed line by line against a model of what it must do: the
command is the line's first word, blanks and tabs before it skipped; a line is
read whole up to 65535 bytes and a longer one is dropped with one "info
string"; position and setoption lines are read as words as in UCCI, a FEN that
cannot be set up keeps the position, and a move list that stops early is
reported at the text where it stopped; "go perft N" counts only with "perft"
the first word after "go". These are faults: an exit other than after "quit"
or the end of input, an exit code other than 0, anything on standard error; a
line not ending in CR LF or of no known form; an "info" line outside the UCI
grammar (depth, seldepth, multipv, score cp|mate, nodes, nps, hashfull, time,
pv, currmove, currmovenumber, string); replies out of the order of their
commands, a bad command with no "info string" line or with another one than
the model's, a good command with one; "readyok" later than --ready-bound after
"isready"; a "d" whose board or FEN is not the position the model holds; a "go
perft" whose moves or counts differ from tavrin-tool divide; not exactly one
bestmove per search started; a bestmove, ponder move, pv or currmove that is
not legal in the position searched (every move of a pv), or outside the legal
searchmoves when some were given; "bestmove (none)" while there is a legal
move; a bestmove of a held search (ponder, infinite) before "ponderhit" or
"stop"; a search with a finite limit (small depth or node count, movetime, a
clock) that does not answer within --slack seconds past it; "stop" not
answered within --stop-bound.

On a fault the seed, the fault and the exact input lines are printed, then the
script is shrunk to a short one that still shows the same kind of fault.
A late search whose only bound is a small depth is of the kind "slow-depth",
counted but not shrunk (--known "" makes it a fault): a first iteration in a
set-up position crowded with sliders may take long, as docs/tools.md says.
"""
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fuzz_commands as fc  # noqa: E402  (the runner, positions, shrinking and main loop)
import stress_play as sp  # noqa: E402  (the start position and number reading)

START_FEN = sp.START_FEN
MESSAGE_MAX = 4094  # the engine writes at most this many characters before CR LF
ECHO_MAX = 200  # bytes of the input an "info string" repeats


def echo_of(text):
    """Input text as a reply repeats it: control bytes (but tab) and DEL as \\xNN, at
    most ECHO_MAX bytes of it, then how long it was."""
    safe = "".join(f"\\x{ord(c):02X}" if (ord(c) < 32 and c != "\t") or ord(c) == 127 else c
                   for c in text[:ECHO_MAX])
    return safe + (f"... ({len(text)} bytes)" if len(text) > ECHO_MAX else "")


UCI_LINE_MAX = 65535  # a longer input line is dropped whole
DROPPED = "info string input line longer than 65535 bytes dropped"
SHUTTLE = ["h0g2", "h9g7", "g2h0", "g7h9"]  # knights out and back from the start position
PV_CHECKS = 100  # pv lines other than the best checked move by move per search
GO_PERFT_SPLICE = ["perft", "perft", "0", "1", "2", "x", "depth", "perft2", "-1", "\x0b", "\x0c"]
INT_MAX = 2**31 - 1

# Values tried per option; setoption also gets garbage, and names of other letter case.
OPTIONS = dict(fc.OPTIONS)
OPTIONS.update({
    # A large table takes long to make resident and the machine is shared: 64 MiB at most.
    "Hash": ("spin", ["4", "8", "16", "32", "64", "0", "-1", "1", "3", "abc", "", "64x", "+16", " 8",
                      "-2147483648", "5", "63"]),
    "Threads": ("spin", ["1", "2", "3", "4", "0", "-1", "5", "99"]),
    "Skill Level": ("spin", ["0", "1", "5", "10", "19", "20", "-3", "21", "999", "x"]),
    "MultiPV": ("spin", ["1", "2", "3", "5", "128", "0", "-4", "129", "100000", "abc", "99999999999999999999"]),
    "Move Overhead": ("spin", ["0", "20", "100", "1000", "5000", "5001", "-10", "99999999999"]),
})
GARBAGE_VALUES = ["-1", "0", "-2147483648", "2147483647", "99999999999999999999", "abc", "12abc", " 7", "+3",
                  "0x10", "1e3", "", "Always", "Fail High", "never", "3 4", "-0", "1024", "5", "200", "\t9"]
ODD_SETOPTIONS = ["setoption", "setoption ", "setoption value 3", "setoption name", "setoption name ",
                  "setoption name Hash", "setoption name MultiPV", "setoption name Clear Hash",
                  "setoption name clear hash value 1", "setoption name UCI_Variant value xiangqi",
                  "setoption name uci_variant value XIANGQI", "setoption name UCI_Variant value chess",
                  "setoption name UCI_Variant", "setoption name Nonexistent value 3", "setoption name  Hash value 8",
                  "setoption name value 4", "setoption  name Threads value 1", "setoption name Hash  value 8",
                  "setoption name MultiPV value", "setoption name Skill Level value "]
UCI_SPINS = {"multipv": (1, 128), "move overhead": (0, 5000)}
GO_ARG = ["binc", "btime", "depth", "mindepth", "mate", "movestogo", "movetime", "mintime", "nodes", "winc",
          "wtime", "time", "increment"]
GO_FLAG = ["infinite", "ponder", "searchmoves"]
BAD_SEARCHMOVES = ["a0a9", "e0e9", "i9i0", "h2e2", "b0c2", "h9g7", "a0a0", "xyz", "h2e", "h2e2x", "0000", "A0A1",
                   "e2e4", "j0j1", "-", "h2e2h9g7"]
NOISE = ["", " ", "   ", "d", "xyzzy", "Go depth 1", "gox depth 1", "\tisready", "ISREADY", "debug on", "ucci",
         "checkpos fen 4k4/9/9/9/9/9/9/9/9/4K4 w", "bestmove h2e2", "info depth 3", "\x7f\x01",
         "position\tstartpos", "setoptionname Hash value 4", "  isready", " d", "dd", "d extra", "quitx", "stopp",
         "uciok", "isready\r", "isready\0junk", "readyok", "go\tdepth 1", "uci2", "ponderhitx", "\xe9t\xe9"]

# The forms of the engine's UCI lines.
MOVE = re.compile(r"^[a-i]\d[a-i]\d$")
BESTMOVE = re.compile(r"^bestmove (\S+)(?: ponder (\S+))?$")
ID_LINE = re.compile(r"^id (name Tavrin 6\.2\.0 SMP|author .+)$")
OPTION_LINE = re.compile(r"^option name (\S.*?) type (check|spin|combo|button|string)(.*)$")
OPTION_REST = {
    "check": re.compile(r"^ default (true|false)$"),
    "spin": re.compile(r"^ default (-?\d+) min (-?\d+) max (-?\d+)$"),
    "combo": re.compile(r"^ default (.+?)((?: var .+?)+)$"),
    "button": re.compile(r"^$"),
    "string": re.compile(r"^ default ?(.*)$"),
}
BOARD_ROW = re.compile(r"^(\d)  ([.A-Za-z](?: [.A-Za-z]){8})$")
BOARD_FILES = "   a b c d e f g h i"
FEN_LINE = re.compile(r"^Fen: (.*)$")
KEY_LINE = re.compile(r"^Key: [0-9A-F]{16}$")
CHECKERS_LINE = re.compile(r"^Checkers:((?: [a-i]\d)*)$")
DIVIDE_LINE = re.compile(r"^[a-i]\d[a-i]\d \d+$")
NODES_LINE = re.compile(r"^nodes (\d+) time (\d+) nps (\d+)$")
INFO_NUMBERS = ("depth", "seldepth", "multipv", "nodes", "nps", "hashfull", "time", "currmovenumber")


def strtol(text):
    return sp.c_int(text)


def token_of(line):
    """The command word of a line as UCI mode reads it (blanks, spaces and tabs, before it skipped, up to
    the next blank), and the line from that word on."""
    stripped = line.lstrip(fc.BLANKS)
    return fc.WORD.match(stripped).group(0) if stripped else "", stripped


def parse_info(line):
    """The fields of an "info" line by the UCI grammar, or a text that says what is wrong."""
    toks = line.split(" ")
    fields, i = {}, 1
    if len(toks) < 2:
        return "no field"
    while i < len(toks):
        k = toks[i]
        if k in fields:
            return f"{k} twice"
        if k == "string":
            fields[k] = " ".join(toks[i + 1:])
            return fields
        if k == "pv":
            pv = toks[i + 1:]
            if not pv or not all(MOVE.match(m) for m in pv):
                return f"pv of no moves or bad moves: {pv[:4]}"
            fields[k] = pv
            return fields
        if k == "score":
            if i + 2 >= len(toks) or toks[i + 1] not in ("cp", "mate") or not re.fullmatch(r"-?\d+", toks[i + 2]):
                return "bad score"
            fields[k] = (toks[i + 1], int(toks[i + 2]))
            i += 3
            if i < len(toks) and toks[i] in ("lowerbound", "upperbound"):
                i += 1
            continue
        if k == "currmove":
            if i + 1 >= len(toks) or not MOVE.match(toks[i + 1]):
                return "bad currmove"
            fields[k] = toks[i + 1]
            i += 2
            continue
        if k in INFO_NUMBERS:
            if i + 1 >= len(toks) or not re.fullmatch(r"\d+", toks[i + 1]):
                return f"{k} without a whole number"
            fields[k] = int(toks[i + 1])
            i += 2
            continue
        return f"unknown field {k!r}"
    return fields


# ---------------------------------------------------------------- the "go" words

def read_go(words):
    """The words of a "go" line as UCI mode reads them: (values, the word missing its argument or None,
    searchmove texts). Values are clamped as the engine clamps them: no number reads 0, nor does a negative one.
    Words are separated by spaces and tabs."""
    tokens = [w for _, w in fc.words_of(words)]
    w, listed = {}, []
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t in GO_ARG:
            if i + 1 >= len(tokens):
                return None, t, listed
            i += 1
            arg = tokens[i]
            if t == "nodes":
                m = re.match(r"[ \t\n\v\f\r]*([+-]?\d+)", arg)
                w[t] = max(min(int(m.group(1)), 2**63 - 1), 0) if m else 0
            elif t == "time":
                w["wtime"] = w["btime"] = max(strtol(arg), 0)
            elif t == "increment":
                w["winc"] = w["binc"] = max(strtol(arg), 0)
            else:
                w[t] = max(strtol(arg), 0)
        elif t in ("infinite", "ponder"):
            w[t] = True
        elif t == "searchmoves":
            while i + 1 < len(tokens) and tokens[i + 1] not in GO_ARG + GO_FLAG:
                i += 1
                listed.append(tokens[i])
        i += 1
    return w, None, listed


def perft_depth(words):
    """The depth of a "go perft" line (the words after "go"), or None when the line is a search: "perft"
    must be the first word, and the depth is the next one (0 when absent, no number or negative)."""
    ws = [w for _, w in fc.words_of(words)]
    if not ws or ws[0] != "perft":
        return None
    return max(strtol(ws[1]), 0) if len(ws) > 1 else 0



def plan_of(w, side, overhead_ms, skill):
    """Whether the search is held, whether it has a limit (then the end of input lets it run to it), and the
    time by which it must answer by itself (None: it needs "stop")."""
    held = bool(w.get("ponder") or w.get("infinite"))
    bounds = []
    clock = w.get("wtime" if side == "w" else "btime")
    if "movetime" in w:
        bounds.append(w["movetime"] / 1000.0)
    elif clock is not None:
        # Neither limit exceeds three quarters of the clock left after the overhead.
        bounds.append(0.75 * max(clock - overhead_ms, 0) / 1000.0)
    depth = w.get("depth")
    if depth is None and "mate" in w:
        depth = 2 * w["mate"] - 1
    if skill < 20:  # a Skill Level below 20 stops the search at depth level + 1
        depth = skill + 1 if depth is None else min(depth, skill + 1)
    if w.get("nodes", INT_MAX) <= 200000:
        bounds.append(10.0)
    timed = [b for b in bounds if b <= 30]
    depth_bound = depth is not None and max(depth, w.get("mindepth", 0)) <= 4
    if depth_bound:
        bounds.append(10.0)
    bounds = [b for b in bounds if b <= 30]
    limited = "movetime" in w or clock is not None or depth is not None or "nodes" in w
    # Only a depth bounds it: a first iteration among many sliders may take long (docs/tools.md), a kind of its own.
    known = "slow-depth" if depth_bound and not timed else None
    return {"held": held, "bound": min(bounds) if bounds else None, "limited": limited, "known": known}


# ---------------------------------------------------------------- the script

def delivered_uci(raw):
    """The lines the engine reads from one line written in UCI mode: the line whole, cut at a CR and a NUL;
    none from a line longer than UCI_LINE_MAX bytes, which is dropped."""
    return [] if len(raw) > UCI_LINE_MAX else [raw.split("\r")[0].split("\0")[0]]


class Tool(fc.Tool):
    def divide(self, depth, fen):
        key = ("divide", depth, fen)
        if key not in self.cache:
            rc, out, err = self.run(["divide", str(depth), fen.encode("latin-1")])
            if rc != 0:
                raise RuntimeError(f"tavrin-tool divide failed on {fen}: {err.strip()}")
            lines = out.splitlines()
            self.cache[key] = (lines[:-1], int(lines[-1].split()[1]))
        return self.cache[key]


class Gen(fc.Gen):
    """Writes a random UCI script; the position lines, their changes, long lines, noise and busy lines
    are made as fuzz_commands makes them, from the lines of UCI."""

    GREETING = "uci"
    NEAR_MISSES = ["isreadyx", "stopx", "ponderhitx", "dd", "uciok", "quitx", "d2"]
    NOISE_LINES = NOISE
    BUSY_LINES = ["ucinewgame", "go depth", "go perft 2", "position fen 9/9 w", "d", "setoption name Clear Hash",
                  "go", "position startpos moves h2e2", "\tgo\tdepth 1", " position\tstartpos moves\th2e2"]

    def __init__(self, rng, tool):
        super().__init__(rng, tool, "new")
        self.options["move overhead"] = "20"
        self.options["skill level"] = "20"

    @property
    def overhead(self):
        """The Move Overhead in ms: it decides which clocks end a search in time."""
        return min(max(strtol(self.options["move overhead"]), 0), 5000)

    @property
    def skill(self):
        """The Skill Level: below 20 it limits the depth of every search."""
        return min(max(strtol(self.options["skill level"]), 0), 20)

    def command_of(self, line):
        return token_of(line)

    def ends_engine(self, line):
        return False

    def starts_search(self, line):
        word, text = self.command_of(line)
        return word == "go" and perft_depth(text[2:]) is None and read_go(text[2:])[1] is None

    def within_bounds(self, line):
        """Besides the table and threads: no perft deeper than the script asks for itself."""
        word, text = self.command_of(line)
        if word == "go":
            depth = perft_depth(text[2:])
            return depth is None or depth <= 3
        return super().within_bounds(line)

    def pieces(self, line):
        return delivered_uci(line)

    def option_line(self):
        rng = self.rng
        if rng.random() < 0.12:
            return rng.choice(ODD_SETOPTIONS)
        name = rng.choice(list(OPTIONS))
        kind, values = OPTIONS[name]
        r = rng.random()
        if name == "Hash" or (r < 0.5 and values):
            value = rng.choice(values)
        elif r < 0.65 and kind == "check":
            value = rng.choice(["true", "false", "TRUE", "yes", "1", "0", "no", "maybe", ""])
        else:
            value = rng.choice(GARBAGE_VALUES + ["x" * rng.choice([10, 300, 5000])])
        shown = name if rng.random() < 0.85 else rng.choice([name.lower(), name.upper(), name + " ",
                                                             name.replace(" ", "  ")])
        return self.changed_option_line(f"setoption name {shown} value {value}")

    def searchmoves(self):
        legal = self.tool.legal(self.fen)
        r = self.rng.random()
        if r < 0.5:
            chosen = self.rng.sample(legal, min(len(legal), self.rng.randint(1, 5)))
        elif r < 0.7:
            chosen = self.rng.sample(legal, min(len(legal), self.rng.randint(0, 3)))
            chosen += self.rng.sample(BAD_SEARCHMOVES, self.rng.randint(1, 3))
            self.rng.shuffle(chosen)
        elif r < 0.85:
            chosen = self.rng.sample(BAD_SEARCHMOVES, self.rng.randint(1, 3))
        else:
            chosen = []
        return ["searchmoves"] + chosen

    def go_line(self, held_ok=True):
        rng = self.rng
        if rng.random() < 0.08:
            line = rng.choice(["go perft 1", "go perft 2", "go perft 3", "go perft 0", "go perft -2", "go perft",
                               "go  perft 1", "go perft 1 depth 3", "go depth 2 perft 2", "go perftx",
                               "go xperft 1", "go\tperft\t2", "go perft 1x", "go perft abc", "go perft +2",
                               "go perft perft 2", "go infinite perft 2"])
            return self.mutated(line, GO_PERFT_SPLICE) if rng.random() < 0.2 else line
        words = []
        r = rng.random()
        if r < 0.25:
            words += self.clock_words()
        elif r < 0.38:
            words += ["movetime", str(rng.choice([0, 1, 10, 50, 200, 500, -1, -1000, 99999999, 2147483647]))]
        elif r < 0.52:
            words += ["depth", str(rng.choice([0, 1, 2, 3, 4, -5, 64, 2147483647, 99999999999, "x"]))]
        elif r < 0.62:
            words += ["nodes", str(rng.choice([0, 1, 100, 1000, 20000, 200000, -5, 10**12, "abc"]))]
        elif r < 0.67:
            words += ["mate", str(rng.choice([0, 1, 2, 3, -3, 2147483647]))]
        elif r < 0.72:
            words += ["time", str(rng.choice([100, 1000, -1])), "increment", str(rng.choice([0, 10, -10]))]
        if rng.random() < 0.1:
            words += ["mindepth", str(rng.choice([0, 1, 3, 50, -2]))]
        if rng.random() < 0.25:
            at = rng.randint(0, len(words) // 2) * 2
            words[at:at] = self.searchmoves()
        if rng.random() < 0.1 and words:  # a word repeated: the last one counts
            i = rng.randrange(0, len(words))
            words += words[i:i + 2]
        if held_ok and rng.random() < 0.25:
            words.insert(rng.randint(0, len(words)), rng.choice(["ponder", "infinite"]))
        if rng.random() < 0.04:  # a word that needs an argument, at the end
            words.append(rng.choice(GO_ARG))
        if rng.random() < 0.03:  # an argument word followed by another word
            words[0:0] = [rng.choice(["depth", "movetime", "nodes"])]
        if not words and rng.random() < 0.3:
            return rng.choice(["go", "go ", "go\t", " \tgo"])
        line = fc.join_words(rng, ["go"] + words)
        r = rng.random()
        if r < 0.1:  # a word that is no "go" word between the others
            line = (" " + rng.choice(["\x01", "xyz", "perft", "fen", "moves", "\x0b", "\x0c"]) + " ").join(line.split(" "))
        elif r < 0.25:
            line = self.mutated(line, fc.GO_SPLICE)
        return line

    def odd_position(self):
        return self.rng.choice(["position", "position startpos moves", "position fen", "position fen ",
                                "position fen xyz moves h2e2", " position startpos moves h2e2",
                                "position startpos moves h2e2 junk h9g7", "position  startpos",
                                "position fen 4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1",
                                "position fen 3k5/3R5/3RR4/9/9/9/9/9/9/4K4 b - - 0 1",
                                "position moves h2e2 fen 4k4/9/9/9/9/9/9/9/9/3K5 w",
                                "\tposition startpos moves h2e2", " \t position\tstartpos\tmoves\th2e2 h9g7"])

    def long_game(self):
        """A game from the start position of 1000 plies or more, about 5 bytes a ply: random legal moves
        for a hundred or more, then a shuttle. One of four, each made once in a process from a seed of
        its own (they cost the tool hundreds of calls)."""
        k = self.rng.randrange(4)
        key = ("game", k)
        if key not in self.tool.pool:
            saved, self.rng = self.rng, random.Random(7919 * k + 3)
            try:
                self.tool.pool[key] = self.long_list(START_FEN, [1000, 1100, 1300, 2000][k], shuttle=False)
            finally:
                self.rng = saved
        return "position startpos moves " + " ".join(self.tool.pool[key])

    def line_of_length(self, size):
        """A line of exactly `size` bytes: a shuttle from the start position, then blanks or one
        junk word; or "isready" and blanks; or junk."""
        r = self.rng.random()
        if r < 0.6:
            head = "position startpos moves "
            cycle = " ".join(SHUTTLE) + " "
            text = head + cycle * ((size - len(head)) // len(cycle) - 1)
            if self.rng.random() < 0.5:
                return text + " " * (size - len(text))
            return text + "x" * (size - len(text))
        if r < 0.8:
            return "isready" + self.rng.choice(" \t") * (size - len("isready"))
        return "".join(self.rng.choice("abcdefghi0123456789 ") for _ in range(size))

    def long_line(self):
        """Lines longer than UCCI reads whole: read whole in UCI up to 65535 bytes; longer ones dropped."""
        r = self.rng.random()
        if r < 0.3:
            return self.long_game()
        if r < 0.5:
            return self.line_of_length(self.rng.choice([UCI_LINE_MAX, UCI_LINE_MAX + 1, UCI_LINE_MAX - 1,
                                                          UCI_LINE_MAX + self.rng.randint(2, 5000)]))
        return super().long_line()

    def volley_line(self):
        """A line of a volley: no search starts (a go line that has to be refused may come)."""
        rng = self.rng
        r = rng.random()
        if r < 0.1:
            return rng.choice(["d", "ucinewgame", "go perft 0", "go perft 1", "uci", "go depth", "go\tnodes",
                               "go searchmoves h2e2 movetime", "stop", "ponderhit"])
        return super().volley_line()

    def script(self, length):
        rng = self.rng
        for _ in range(length):
            r = rng.random()
            if r < 0.25:
                line = self.position_line() if rng.random() < 0.85 else self.odd_position()
                self.send(line)
                self.follow(line)
            elif r < 0.37:
                line = self.option_line()
                self.send(line)
                self.follow(line)
            elif r < 0.43:
                self.send(rng.choice(["ucinewgame", "isready", "uci", "stop", "ponderhit", "d", "go perft 1",
                                      "go perft 2"]))
            elif r < 0.47:
                line = self.long_line()
                self.send(line)
                self.follow(line)
            elif r < 0.5:
                self.noise()
            elif r < 0.68:
                self.volley()
            else:
                self.one_search()
                if self.steps and self.steps[-1] in (("send", "quit"), ("eof",)):
                    return self.steps
        if rng.random() < 0.3:
            self.steps.append(("eof",))  # the input ends instead of "quit"
        return self.steps

    def one_search(self):
        rng = self.rng
        line = self.go_line()
        self.send(line)
        word, text = self.command_of(line)
        if word != "go":
            return
        w, missing, _ = read_go(text[2:])
        if missing is not None or perft_depth(text[2:]) is not None:
            return
        plan = plan_of(w, self.fen.split()[1], self.overhead, self.skill)
        self.searching_noise(plan)
        # The input ends, which ends the script: a search that the end of input does not stop must end
        # by itself soon.
        if rng.random() < 0.03 and (plan["held"] or not plan["limited"] or (plan["bound"] or 99) <= 3):
            self.sleep(rng.uniform(0, 0.5))
            self.steps.append(("eof",))
            return
        self.release(plan)


# ---------------------------------------------------------------- running a script

class Run(fc.Run):
    """One engine process in UCI mode driven by one script, checked against the model."""

    def start(self):
        self.replies = []        # what the commands sent must answer, in order: [kind, data...]
        self.collected = []      # the lines of the reply at the head so far
        self.uci_answer = None   # the first answer to "uci"
        self.option_names = set()
        self.spins = {"multipv": 1, "move overhead": 20}
        self.skill = 20
        self.uci_mode = False    # from the line after "uci": lines up to UCI_LINE_MAX bytes read whole
        super().start()

    def open_session(self):
        self.send_raw("uci")
        self.uci_mode = True
        t_end = time.monotonic() + 10
        while self.uci_answer is None and time.monotonic() < t_end:
            self.pump(time.monotonic() + 0.05)
        if self.uci_answer is None:
            self.fault("reply", "no uciok within 10 s of uci")

    def dropped_when_busy(self, line):
        return token_of(line)[0] in ("go", "position", "setoption", "ucinewgame")

    def end_script(self):
        """After the last step: "quit", or the end of input (then the running search must still answer)."""
        if self.steps and self.steps[-1] == ("eof",):
            s = self.search
            if s is not None and s["limited"] and not (s["held"] and s["t_release"] is None) \
                    and (s["bound"] is None or s["bound"] > 3):
                self.wait_search()  # the end of input does not end a search under a limit
            self.close_input()
        else:
            super().end_script()

    def close_input(self):
        now = time.monotonic()
        s = self.search
        # A held or unlimited search is stopped by the end of input; one with a limit runs to it.
        if s is not None and s["t_release"] is None and (s["held"] or not s["limited"]):
            s["t_release"], s["released_by"] = now, "stop"
        self.ending = ("eof",)
        self.sent.append("(end of input)")
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass

    # ---- the model of one input line ----

    def expect(self, kind, *data):
        self.replies.append([kind, *data])

    def message(self, what, *echoes):
        """One "info string" line: `what`, then one of these texts of the input, made safe."""
        self.expect("message", [f"info string {what} {echo_of(e)}"[:MESSAGE_MAX] for e in echoes])

    def delivered(self, raw):
        if not self.uci_mode:
            return super().delivered(raw)
        if len(raw) > UCI_LINE_MAX:
            return [None]
        return delivered_uci(raw)

    def command(self, line, now):
        if line is None:  # a line too long, dropped
            self.expect("message", [DROPPED])
            return
        word, line = token_of(line)
        if word == "":
            return
        if word == "isready":
            self.ready.append([now, self.recent_sends(now), False])
            self.expect("ready")
        elif word == "uci":
            self.expect("uci")
        elif word == "quit":
            self.ending = ("quit",)
        elif word == "d":
            self.expect("d", self.fen)
        elif word in ("stop", "ponderhit"):
            self.release(word, now)
        elif word not in ("go", "position", "setoption", "ucinewgame"):
            self.message("unknown command:", line)
        elif not self.idle():
            # Dropped while busy; a setoption says so, naming the option (the line without a name).
            if word == "setoption":
                name, _ = fc.setoption_parts(line)
                self.message("setoption ignored during a search:", line if name is None else name)
            return
        elif word == "go":
            self.go(line, now)
        elif word == "position":
            # A FEN that cannot be set up leaves the position as it was; a list that stops early is
            # played up to there.
            after, err, stopped = fc.read_position(self.tool, line)
            if err is not None:
                what = "impossible position" if err.startswith("board_init_list()") else "not a FEN"
                self.message(f"position: {what}:", line)
            else:
                self.fen = after
                if stopped is not None:
                    self.message("position: not a legal move here:", stopped)
        elif word == "setoption":
            self.setoption(line)

    def setoption(self, line):
        name, text = fc.setoption_parts(line)
        if name is None:
            self.message("setoption without a name:", line)
            return
        low = name.lower()
        if low == "clear hash":
            return
        if text is None:
            self.message("setoption: no value for", name)
        elif low in UCI_SPINS:
            lo, hi = UCI_SPINS[low]
            self.spins[low] = min(max(strtol(text), lo), hi)
        elif low == "uci_variant":
            if text.lower() != "xiangqi":
                self.message("only xiangqi is played, not", text)
        elif low in self.option_names:
            if low == "skill level":
                self.skill = min(max(strtol(text), 0), 20)
        else:
            self.message("unknown option:", name)

    def go(self, line, now):
        words = line[2:]
        depth = perft_depth(words)
        if depth is not None:
            self.expect("perft", depth, self.fen)
            return
        w, missing, listed = read_go(words)
        if missing is not None:
            self.message("go: missing argument after", missing)
            return
        legal = set(self.tool.legal(self.fen))
        bad = [m for m in listed if m not in legal]
        if bad:  # one message, naming one of them
            self.message("go searchmoves: not a legal move here:", *bad)
        root = set(listed) & legal or legal
        plan = plan_of(w, self.fen.split()[1], self.spins["move overhead"], self.skill)
        plan.update(line=line, t_go=now, t_release=None, released_by=None, fen=self.fen, legal=legal, root=root, pvs=set(), pv_checks=0,
                    big_hash=False, bestmoves=0, lines=max(self.spins["multipv"], 4 if self.skill < 20 else 1))
        self.search = plan
        self.stats["searches"] += 1

    # ---- engine lines ----

    def head(self, kind, line):
        """The reply at the head of the queue, which must be of this kind."""
        if not self.replies:
            self.fault("reply", f"{line!r} answers no command")
        if self.replies[0][0] != kind:
            self.fault("reply", f"{line!r} while the answer to an earlier command is due: {self.replies[0][0]}"
                       f"{' ' + str(self.replies[0][1]) if len(self.replies[0]) > 1 else ''}")
        return self.replies[0]

    def handle(self, t, line):
        if line == "readyok":
            self.head("ready", line)
            self.replies.pop(0)
            t0, burst, told = self.ready.popleft()
            self.stats["ready_max"] = max(self.stats["ready_max"], t - t0)
            if t - t0 > self.args.ready_bound and not told:
                self.fault("ready-late-burst" if burst >= 50 else "ready-late", f"readyok {t - t0:.2f} s after isready")
            return
        if line.startswith("info string "):
            want = self.head("message", line)[1]
            if line not in want:
                self.fault("message", f"{line!r}, expected {want[0]!r}" + (" or another" if len(want) > 1 else ""))
            self.replies.pop(0)
            return
        if ID_LINE.match(line) or line.startswith("option ") or line == "uciok":
            self.uci_line(line)
            return
        if BOARD_ROW.match(line) or line == BOARD_FILES or FEN_LINE.match(line) or KEY_LINE.match(line) \
                or CHECKERS_LINE.match(line):
            self.d_line(line)
            return
        if DIVIDE_LINE.match(line) or NODES_LINE.match(line):
            self.perft_line(t, line)
            return
        s = self.search
        if s is None:
            if self.ending == ("quit",):
                return  # the end of a search interrupted by quit
            self.fault("form", f"line outside any search: {line!r}")
        if line.startswith("info "):
            self.info_line(s, line)
            return
        m = BESTMOVE.match(line)
        if not m:
            self.fault("form", f"unexpected line: {line!r}")
        self.bestmove(s, t, m)

    def uci_line(self, line):
        self.head("uci", line)
        self.collected.append(line)
        if line != "uciok":
            return
        lines, self.collected = self.collected, []
        self.replies.pop(0)
        if self.uci_answer is not None:
            if lines != self.uci_answer:
                self.fault("reply", "a second answer to uci differs from the first")
            return
        if not lines[0].startswith("id name ") or not lines[1].startswith("id author "):
            self.fault("form", f"uci answer does not begin with id name, id author: {lines[:2]}")
        names = []
        for option in lines[2:-1]:
            m = OPTION_LINE.match(option)
            rest = m and OPTION_REST[m.group(2)].match(m.group(3))
            if not rest:
                self.fault("form", f"option line outside the UCI grammar: {option!r}")
            if m.group(2) == "spin" and not int(rest.group(2)) <= int(rest.group(1)) <= int(rest.group(3)):
                self.fault("form", f"spin default outside its range: {option!r}")
            if m.group(2) == "combo" and rest.group(1) not in rest.group(2).split(" var ")[1:]:
                self.fault("form", f"combo default not among its values: {option!r}")
            names.append(m.group(1))
        missing = {"UCI_Variant", "Hash", "Threads", "MultiPV", "Move Overhead", "Skill Level", "Clear Hash"} - set(names)
        if missing:
            self.fault("form", f"uci answer lacks the options {sorted(missing)}")
        self.option_names = {n.lower() for n in names}
        self.uci_answer = lines

    def d_line(self, line):
        fen = self.head("d", line)[1]
        self.collected.append(line)
        if not CHECKERS_LINE.match(line):
            return
        lines, self.collected = self.collected, []
        self.replies.pop(0)
        rows = [BOARD_ROW.match(x) for x in lines[:10]]
        if len(lines) != 14 or not all(rows) or [int(r.group(1)) for r in rows] != list(range(9, -1, -1)) \
                or lines[10] != BOARD_FILES or not FEN_LINE.match(lines[11]) or not KEY_LINE.match(lines[12]):
            self.fault("form", f"d does not show board, files, Fen, Key, Checkers: {lines}")
        shown = FEN_LINE.match(lines[11]).group(1)
        if shown.split()[:2] != fen.split()[:2]:
            self.fault("position", f"d shows {shown}, the position is {fen}")
        placement = "/".join(re.sub(r"\.+", lambda p: str(len(p.group(0))), r.group(2).replace(" ", ""))
                             for r in rows)
        if placement != shown.split()[0]:
            self.fault("form", f"d board {placement} is not its Fen {shown}")

    def perft_line(self, t, line):
        _, depth, fen = self.head("perft", line)
        self.collected.append(line)
        m = NODES_LINE.match(line)
        if not m:
            return
        lines, self.collected = self.collected, []
        self.replies.pop(0)
        for r in self.ready:  # an isready behind the perft can be read only once it is done
            r[0] = max(r[0], t)
        want, nodes = self.tool.divide(depth, fen)
        # The moves come in the order of the board's piece lists, which a move list can change.
        if sorted(lines[:-1]) != sorted(want) or int(m.group(1)) != nodes:
            self.fault("perft", f"go perft {depth} in {fen}: {lines[:-1][:5]}... nodes {m.group(1)}, "
                       f"tavrin-tool divide: {want[:5]}... nodes {nodes}")

    def info_line(self, s, line):
        f = parse_info(line)
        if isinstance(f, str):
            self.fault("form", f"info line outside the grammar ({f}): {line!r}")
        if "string" in f:
            self.fault("form", f"info string during a search with none due: {line!r}")
        if "pv" in f and f["pv"][0] not in s["root"]:
            self.fault("illegal-move", f"pv {f['pv'][:3]} not among the root moves {sorted(s['root'])[:8]} of "
                       f"{s['fen']} after {s['line']!r}")
        # Every move of the best line; of the other lines of a MultiPV search, those of the first PV_CHECKS
        # lines (each costs a call of the tool, and such a search writes hundreds of lines a second).
        if "pv" in f and (f.get("multipv", 1) == 1 or s["pv_checks"] < PV_CHECKS):
            s["pv_checks"] += 1
            if not self.tool.line_is_legal(s["fen"], f["pv"], s["pvs"]):
                self.fault("illegal-move", f"pv with an illegal move in {s['fen']}: {line!r}")
        if "currmove" in f and f["currmove"] not in s["root"]:
            self.fault("illegal-move", f"currmove {f['currmove']} not among the root moves of {s['fen']}")
        if "currmovenumber" in f and not 1 <= f["currmovenumber"] <= len(s["root"]):
            self.fault("form", f"currmovenumber outside 1..{len(s['root'])}: {line!r}")
        if "multipv" in f and not 1 <= f["multipv"] <= min(s["lines"], len(s["root"])):
            self.fault("form", f"multipv outside 1..{min(s['lines'], len(s['root']))}: {line!r}")
        if f.get("hashfull", 0) > 1000:
            self.fault("hashfull", f"hashfull above 1000: {line!r}")
        if "pv" in f and ("score" not in f or "depth" not in f):
            self.fault("form", f"pv without depth and score: {line!r}")

    def bestmove(self, s, t, m):
        self.search = None
        if s["held"] and s["t_release"] is None:
            self.fault("held-early", f"bestmove of {s['line']!r} before ponderhit or stop")
        best, ponder = m.group(1), m.group(2)
        if best == "(none)":
            if s["legal"]:
                self.fault("illegal-move", f"bestmove (none) with legal moves in {s['fen']} after {s['line']!r}")
        elif best not in s["root"]:
            self.fault("illegal-move", f"bestmove {best} not among the moves {sorted(s['root'])[:8]} searched "
                       f"in {s['fen']} after {s['line']!r}")
        elif ponder is not None:
            after = self.tool.apply(s["fen"], [best])[0]
            if ponder not in self.tool.legal(after):
                self.fault("illegal-move", f"ponder move {ponder} not legal after {best} in {s['fen']}")
        if best == "(none)" and ponder is not None:
            self.fault("form", f"ponder move after bestmove (none): {m.group(0)!r}")
        spent = t - s["t_go"]
        if s["t_release"] is not None and s["released_by"] == "stop":
            d = t - s["t_release"]
            self.stats["stop_max"] = max(self.stats["stop_max"], d)
            if d > self.args.stop_bound:
                self.fault("stop-late", f"bestmove {d:.2f} s after stop, search {s['line']!r} in {s['fen']}")
        elif s["bound"] is not None:
            late = spent - s["bound"]
            if late > self.stats["late_max"]:
                self.stats["late_max"] = late
                self.stats["late_where"] = f"{s['line']!r} in {s['fen']}"

    def finish(self):
        rc = self.proc.wait(timeout=10)
        err = self.stderr_text().strip()
        how = "quit" if self.ending == ("quit",) else "the end of input"
        if rc != 0 or err:
            self.fault("exit", f"after {how}: exit code {rc}, standard error {err[-300:]!r}")
        if self.replies:
            self.fault("reply", f"after {how}: no answer to {self.replies[0][0]}"
                       f"{' ' + str(self.replies[0][1]) if len(self.replies[0]) > 1 else ''}")
        if self.ending == ("eof",) and self.search is not None:
            self.fault("hang", f"the input ended and {self.search['line']!r} got no bestmove")


def uci_gen(rng, tool, args):
    return Gen(rng, tool)


def add_args(p):
    # A first iteration among many sliders may take long, as docs/tools.md says: counted, not shrunk.
    p.set_defaults(known="slow-depth")


def main():
    return fc.main(__doc__, uci_gen, Run, add_args=add_args, tool_class=Tool)


if __name__ == "__main__":
    sys.exit(main())
