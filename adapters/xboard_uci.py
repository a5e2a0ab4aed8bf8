#!/usr/bin/env python3
"""Runs an xboard (WinBoard protocol 2) xiangqi engine behind UCI, so that
`tavrin-tool match` can play it: MaxQi of Debian's fairymax package speaks
only xboard.

    tavrin-tool match ... --engine "cmd=adapters/xboard_uci.py /usr/games/maxqi" proto=uci name=MaxQi

Enough UCI for the match tool: uci, isready, ucinewgame, position, go with a
clock (wtime btime winc binc movestogo), movetime or depth, quit. Games must
start from the initial position, as the lines of tools/openings.txt do. The
engine cannot be given a FEN (MaxQi has no setboard), so it gets the whole game
from the start: after a capture the match sends the FEN of that capture and the
moves since; the move that led there is found by comparing the board before it
(the game so far, or an opening line) with the board after it (`tavrin-tool fen`). Moves are the
same coordinates on both sides (files a-i, ranks 0-9 from red's side).
"""
import argparse
import os
import select
import shlex
import subprocess
import sys

START = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1"
HERE = os.path.dirname(os.path.abspath(__file__))


def out(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def squares(placement):
    """The 90 points of a FEN placement, rank 9 first, '.' for empty."""
    points = []
    for row in placement.split("/"):
        for ch in row:
            points.extend("." * int(ch) if ch.isdigit() else ch)
    return points


def point_name(index):
    return "abcdefghi"[index % 9] + str(9 - index // 9)


class Adapter:
    def __init__(self, command, tool, openings):
        self.tool = tool
        self.openings = openings
        self.engine = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.pending = b""
        self.pings = 0
        self.name = os.path.basename(command[0])
        self.game = []  # every move from the initial position
        self.sent = None  # the moves the engine holds, None before "new"
        self.send("xboard")
        self.send("protover 2")
        while True:  # features until done=1 (a protocol 2 engine sends it)
            line = self.read()
            if line.startswith("feature") and "myname=" in line:
                self.name = line.split('myname="', 1)[1].split('"', 1)[0]
            if "done=1" in line:
                break

    def send(self, line):
        self.engine.stdin.write((line + "\n").encode())
        self.engine.stdin.flush()

    def read(self, seconds=None):
        """The engine's next line; None when `seconds` pass without one."""
        while b"\n" not in self.pending:
            if seconds is not None and not select.select([self.engine.stdout], [], [], seconds)[0]:
                return None
            chunk = os.read(self.engine.stdout.fileno(), 4096)
            if not chunk:
                sys.exit("xboard_uci: the engine ended")
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace").strip()

    def sync(self):
        """Reads away whatever the engine still had to say (a move after a game's end)."""
        self.pings += 1
        self.send(f"ping {self.pings}")
        while self.read() != f"pong {self.pings}":
            pass

    def fen(self, fen, moves):
        done = subprocess.run([self.tool, "fen", fen, *moves], capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"xboard_uci: tavrin-tool fen failed: {done.stderr.strip()}")
        placement, side = done.stdout.split()[:2]
        return placement, side

    def position(self, words):
        moves = words[words.index("moves") + 1:] if "moves" in words else []
        if words[1] == "startpos":
            self.game = moves
            return
        fen = " ".join(words[2:words.index("moves")] if "moves" in words else words[2:])
        target = self.fen(fen, moves)
        # At most one ply has been played since a game we know: the game so far, or
        # at the start of a game one of the opening lines (the match starts a game
        # from its opening line, so a capture in the engine's first move comes as a FEN).
        for known in ([self.game] if self.game else []) + self.openings:
            found = self.follow(known, target)
            if found is not None:
                self.game = found
                return
        sys.exit(f"xboard_uci: cannot follow the game to {fen} moves {' '.join(moves)}")

    def follow(self, known, target):
        """`known` and the one move that leads from it to `target`, or None."""
        before = self.fen(START, known)
        if before == target:
            return list(known)
        points_before, points_after = squares(before[0]), squares(target[0])
        changed = [i for i in range(90) if points_before[i] != points_after[i]]
        emptied = [i for i in changed if points_after[i] == "."]
        if len(changed) != 2 or len(emptied) != 1 or before[1] == target[1]:
            return None
        came = emptied[0]
        went = changed[0] if changed[1] == came else changed[1]
        return known + [point_name(came) + point_name(went)]

    def go(self, words):
        args = {}
        for i, word in enumerate(words[:-1]):
            if words[i + 1].lstrip("-").isdigit():
                args[word] = int(words[i + 1])
        self.sync()
        if self.sent is None or self.game[:len(self.sent)] != self.sent:
            self.send("new")
            self.send("variant xiangqi")
            self.send("easy")
            self.send("force")
            self.sent = []
        else:
            self.send("force")
        for move in self.game[len(self.sent):]:
            self.send(move)
        self.sent = list(self.game)
        red = len(self.game) % 2 == 0
        if "movetime" in args:
            self.send(f"st {max(1, args['movetime'] // 1000)}")
        elif "depth" in args:
            self.send(f"sd {args['depth']}")
        elif "wtime" in args:
            own, other = ("wtime", "btime") if red else ("btime", "wtime")
            inc = args.get("winc" if red else "binc", 0)
            base = max(1, args[own] // 1000)
            self.send(f"level {args.get('movestogo', 0)} {base // 60}:{base % 60:02d} {inc / 1000:g}")
            self.send(f"time {max(0, args[own]) // 10}")
            self.send(f"otim {max(0, args[other]) // 10}")
        self.send("go")
        claimed = False
        while True:
            # After claiming a result (MaxQi claims a draw after 50 moves without a
            # capture, where the match plays on to 60) the engine still moves; a
            # claim without a move is a move not given.
            line = self.read(5.0 if claimed else None)
            if line is None or line.startswith("Illegal move"):
                sys.stderr.write(f"xboard_uci: {'no move after the claim' if line is None else line}\n")
                out("bestmove 0000")
                self.sent = None
                return
            if line.startswith("move "):
                move = line.split()[1]
                self.game.append(move)
                self.sent.append(move)
                out(f"bestmove {move}")
                return
            if line.startswith("resign") or line.split(" ")[0] in ("1-0", "0-1", "1/2-1/2"):
                sys.stderr.write(f"xboard_uci: claimed {line}\n")
                claimed = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("command", nargs="+", help="the xboard engine's command line")
    parser.add_argument("--tool", default=os.path.join(HERE, "..", "build", "tavrin-tool"),
                        help="tavrin-tool, for the boards (default build/tavrin-tool)")
    parser.add_argument("--openings", default=os.path.join(HERE, "..", "tools", "openings.txt"),
                        help="the match's opening lines (default tools/openings.txt)")
    args = parser.parse_args()
    command = shlex.split(args.command[0]) if len(args.command) == 1 else args.command
    openings = []
    with open(args.openings) as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words and "/" not in words[0]:  # move lines; a FEN line cannot be replayed
                openings.append(words)
    adapter = Adapter(command, args.tool, openings)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "uci":
            out(f"id name {adapter.name}")
            out("uciok")
        elif words[0] == "isready":
            out("readyok")
        elif words[0] == "ucinewgame":
            adapter.sent = None
            adapter.game = []
        elif words[0] == "position" and len(words) > 1:
            adapter.position(words)
        elif words[0] == "go":
            adapter.go(words)
        elif words[0] == "quit":
            break
    adapter.send("quit")
    adapter.engine.wait(timeout=5)


if __name__ == "__main__":
    main()
