"""Grammars in tolvar's printed form, read into rules, and strings generated
from them by walking the rules at random; the conflict reports of "-gen" read
into the definitions whose choices an automaton could not resolve; and a
recognizer (Earley) that tells how far an input stays a prefix of the language.

The printed form is what tolvar writes without options: one definition per line,
"name = rule.", with the rule written as Part of the grammar language (names,
"literals", %dN and %dN-M, <prose>, [option], (group), a|b, a b, repetitions
n*m and lists n#m, @repeat(count), ((a)-(b)) differences, $binding, {action}).
Literals match their letters in either case; the list separator is one or more
commas with blanks and tabs around each.
"""

import random
import re

# Rules: tuples whose first element is the kind.
#   ("symb", name) ("lit", bytes) ("range", lo, hi) ("prose", text)
#   ("opt", r) ("seq", (r, ...)) ("alt", (r, ...)) ("star", min, max_or_None, r)
#   ("hash", min, max_or_None, r) ("rcount", count, r) ("minus", a, b)

BLANKS = ("star", 0, None, ("alt", (("range", 32, 32), ("range", 9, 9))))
COMMAS = ("star", 1, None, ("seq", (BLANKS, ("range", 44, 44), BLANKS)))


class Unreadable(Exception):
    pass


class Reader:
    """Reads one rule of the printed form."""

    def __init__(self, text):
        self.s = text
        self.i = 0

    def peek(self, k=1):
        return self.s[self.i:self.i + k]

    def take(self, t):
        if not self.s.startswith(t, self.i):
            raise Unreadable(f"expected {t!r} at {self.i} in {self.s!r}")
        self.i += len(t)

    def rule(self):
        alts = [self.seq()]
        while self.peek() == "|":
            self.i += 1
            alts.append(self.seq())
        return alts[0] if len(alts) == 1 else ("alt", tuple(alts))

    def seq(self):
        items = [self.element()]
        while self.peek() == " ":
            self.i += 1
            items.append(self.element())
        return items[0] if len(items) == 1 else ("seq", tuple(items))

    def number(self):
        m = re.compile(r"\d+").match(self.s, self.i)
        if not m:
            return None
        self.i = m.end()
        return int(m.group())

    def element(self):
        start = self.i
        if self.s.startswith("@repeat(", self.i):
            self.i += len("@repeat(")
            j = self.s.index(")", self.i)
            count = self.s[self.i:j]
            self.i = j + 1
            r = ("rcount", count, self.element())
        else:
            lo = self.number()
            c = self.peek()
            if c in ("*", "#"):
                self.i += 1
                hi = self.number()
                kind = "star" if c == "*" else "hash"
                r = (kind, lo or 0, hi, self.element())
            elif lo is not None:
                r = ("star", lo, lo, self.element())
            else:
                self.i = start
                r = self.primary()
        while self.peek() in ("$", "{"):
            if self.peek() == "$":
                m = re.compile(r"\$[A-Za-z_:][A-Za-z0-9_:-]*").match(self.s, self.i)
                if not m:
                    raise Unreadable(f"binding at {self.i}")
                self.i = m.end()
            else:
                raise Unreadable("actions are not generated")
        return r

    def primary(self):
        c = self.peek()
        if self.s.startswith('<">', self.i):
            self.i += 3
            return ("lit", b'"')
        if c == '"':
            j = self.s.index('"', self.i + 1)
            text = self.s[self.i + 1:j].encode("latin-1")
            self.i = j + 1
            return ("lit", text)
        if c == "<":
            j = self.s.index(">", self.i + 1)
            text = self.s[self.i + 1:j]
            self.i = j + 1
            return ("prose", text)
        if self.s.startswith("%d", self.i):
            self.i += 2
            lo = self.number()
            hi = lo
            if self.peek() == "-" and self.s[self.i + 1:self.i + 2].isdigit():
                self.i += 1
                hi = self.number()
            return ("range", lo, hi)
        if c == "[":
            self.i += 1
            r = self.rule()
            self.take("]")
            return ("opt", r)
        if self.s.startswith("((", self.i):
            # ((a)-(b)) is a difference; anything else a group that opens with one
            start = self.i
            try:
                self.i += 2
                a = self.rule()
                self.take(")-(")
                b = self.rule()
                self.take("))")
                return ("minus", a, b)
            except (Unreadable, ValueError):
                self.i = start
        if c == "(":
            self.i += 1
            r = self.rule()
            self.take(")")
            return r
        m = re.compile(r"[A-Za-z_:][A-Za-z0-9_:-]*").match(self.s, self.i)
        if not m:
            raise Unreadable(f"unexpected {c!r} at {self.i} in {self.s!r}")
        self.i = m.end()
        if self.s.startswith("@(", self.i):
            raise Unreadable("arguments are not generated")
        return ("symb", m.group())


def read_grammar(text):
    """The definitions of a printed grammar, name -> rule (the first of a name)."""
    defs = {}
    for line in text.decode("latin-1").splitlines():
        m = re.match(r"([^ ]+) (?:@\(.*?\) )?(?:\$\(.*?\) )?\.?@?= (.*)\.$", line)
        if not m:
            raise Unreadable(f"not a definition: {line!r}")
        r = Reader(m.group(2))
        rule = r.rule()
        if r.i != len(r.s):
            raise Unreadable(f"left over at {r.i}: {line!r}")
        defs.setdefault(m.group(1), rule)
    return defs


def children(r):
    k = r[0]
    if k in ("opt",):
        return [r[1]]
    if k in ("seq", "alt"):
        return r[1]
    if k in ("star", "hash"):
        return [r[3]]
    if k == "rcount":
        return [r[2]]
    if k == "minus":
        return [r[1], r[2]]
    return []


class Walker:
    """Generates strings of a grammar by walking its rules at random."""

    def __init__(self, defs, seed=1, depth=12):
        self.defs = defs
        self.rng = random.Random(seed)
        self.depth = depth
        self.shortest = self._shortest_lengths()

    def _shortest_lengths(self):
        inf = float("inf")
        best = {n: inf for n in self.defs}

        def length(r):
            k = r[0]
            if k == "symb":
                return best.get(r[1], inf)
            if k == "lit":
                return len(r[1])
            if k == "range":
                return 1 if r[1] <= min(r[2], 255) else inf
            if k in ("prose", "rcount", "minus"):
                return inf
            if k == "opt":
                return 0
            if k == "seq":
                return sum(length(x) for x in r[1])
            if k == "alt":
                return min(length(x) for x in r[1])
            if k == "star":
                return 0 if r[1] == 0 else r[1] * length(r[3])
            if k == "hash":
                return 0 if r[1] == 0 else r[1] * length(r[3]) + (r[1] - 1)
            return inf

        changed = True
        while changed:
            changed = False
            for n, r in self.defs.items():
                v = length(r)
                if v < best[n]:
                    best[n] = v
                    changed = True
        self._length = length
        return best

    def sample(self, start):
        """One string of start and the set of symbols its derivation used, or
        None when the walk met something it cannot generate (prose, counts)."""
        used = set()
        out = bytearray()
        try:
            self._gen(("symb", start), 0, out, used)
        except Unreadable:
            return None
        return bytes(out), used

    def _gen(self, r, depth, out, used):
        k = r[0]
        rng = self.rng
        deep = depth > self.depth
        if k == "symb":
            rule = self.defs.get(r[1])
            if rule is None:
                raise Unreadable(f"undefined {r[1]}")
            used.add(r[1])
            self._gen(rule, depth + 1, out, used)
        elif k == "lit":
            for b in r[1]:
                c = chr(b)
                out.append(ord(c.swapcase()) if c.isascii() and c.isalpha() and rng.random() < 0.3 else b)
        elif k == "range":
            hi = min(r[2], 255)
            if r[1] > hi:
                raise Unreadable("empty range")
            out.append(rng.randint(r[1], hi))
        elif k in ("prose", "rcount"):
            raise Unreadable(k)
        elif k == "minus":
            a = self._set_of(r[1])
            b = self._set_of(r[2])
            if a is None or b is None or not (a - b):
                raise Unreadable("difference")
            out.append(rng.choice(sorted(a - b)))
        elif k == "opt":
            if not deep and rng.random() < 0.5:
                self._gen(r[1], depth, out, used)
        elif k == "seq":
            for x in r[1]:
                self._gen(x, depth, out, used)
        elif k == "alt":
            alts = r[1]
            if deep:
                alts = [min(alts, key=self._length)]
            self._gen(rng.choice(alts), depth, out, used)
        elif k in ("star", "hash"):
            lo, hi, body = r[1], r[2], r[3]
            extra = 0 if deep else rng.randint(0, 3)
            n = lo + extra if hi is None else min(hi, lo + extra)
            if hi is not None and lo > hi:
                raise Unreadable("contradictory repetition")
            for i in range(n):
                if k == "hash" and i > 0:
                    out.extend(rng.choice([b",", b", ", b" , ", b",\t", b",,"]))
                self._gen(body, depth, out, used)

    def _set_of(self, r, seen=()):
        k = r[0]
        if k == "range":
            return set(range(r[1], min(r[2], 255) + 1))
        if k == "lit" and len(r[1]) == 1:
            c = chr(r[1][0])
            return {ord(c.lower()), ord(c.upper())} if c.isascii() and c.isalpha() else {r[1][0]}
        if k == "alt":
            res = set()
            for x in r[1]:
                s = self._set_of(x, seen)
                if s is None:
                    return None
                res |= s
            return res
        if k == "symb" and r[1] in self.defs and r[1] not in seen:
            return self._set_of(self.defs[r[1]], seen + (r[1],))
        if k == "star" and r[1] == 1 and r[2] == 1:
            return self._set_of(r[3], seen)
        return None


def unresolved_definitions(report):
    """The definitions holding a choice whose automaton the report says it could
    not resolve (a tie it broke by order, or a state it gave up on), or built no
    automaton for. A conflict's right context ends in FOLLOW_ and the name of
    the definition whose function holds the choice."""
    res = set()
    for block in report.split("*" * 72 + "\n")[1:]:
        lines = block.split("\n")
        if len(lines) < 3 or not lines[0].startswith("Conflict "):
            continue
        follows = re.findall(r"FOLLOW_([^ ()|\[\]]+)", lines[2])
        if not follows:
            continue
        if ("Unable to resolve" in block or "Gave up" in block or "dfa state limit" in block
                or "final dfa" not in block):
            res.add(follows[-1])
    return res


class Earley:
    """A recognizer of the grammar over bytes: whether an input is a sentence of
    start, and how long a prefix of it is a prefix of some sentence."""

    def __init__(self, defs, start):
        # Every rule node becomes a nonterminal with its productions.
        self.prods = {}
        self.ids = {}
        self.start = self._nt(("symb", start), defs)

    def _nt(self, r, defs):
        key = r if r[0] != "symb" else ("symb", r[1])
        if key in self.ids:
            return self.ids[key]
        n = len(self.ids)
        self.ids[key] = n
        prods = []
        self.prods[n] = prods
        k = r[0]
        if k == "symb":
            rule = defs.get(r[1])
            if rule is not None:
                prods.append([self._nt(rule, defs)])
        elif k == "lit":
            syms = []
            for b in r[1]:
                c = chr(b)
                syms.append(frozenset({ord(c.lower()), ord(c.upper())}) if c.isascii() and c.isalpha()
                            else frozenset({b}))
            prods.append(syms)
        elif k == "range":
            s = frozenset(range(r[1], min(r[2], 255) + 1))
            if s:
                prods.append([s])
        elif k == "opt":
            prods.append([])
            prods.append([self._nt(r[1], defs)])
        elif k == "seq":
            prods.append([self._nt(x, defs) for x in r[1]])
        elif k == "alt":
            for x in r[1]:
                prods.append([self._nt(x, defs)])
        elif k in ("star", "hash"):
            lo, hi, body = r[1], r[2], r[3]
            x = self._nt(body, defs)
            sep = self._nt(COMMAS, defs) if k == "hash" else None
            if hi is not None and lo > hi:
                return n
            if hi is None:
                # body{lo} then a loop of more
                loop = len(self.ids)
                self.ids[("loop", n)] = loop
                self.prods[loop] = [[], ([sep] if sep is not None else []) + [x, loop]]
                if lo == 0:
                    if sep is None:
                        prods.append([loop])
                    else:
                        prods.append([])
                        prods.append([x, loop])
                else:
                    seq = [x]
                    for _ in range(lo - 1):
                        seq += ([sep] if sep is not None else []) + [x]
                    prods.append(seq + [loop])
            else:
                for count in range(lo, hi + 1):
                    seq = []
                    for i in range(count):
                        if i > 0 and sep is not None:
                            seq.append(sep)
                        seq.append(x)
                    prods.append(seq)
        elif k == "minus":
            a = Walker(defs)._set_of(r[1])
            b = Walker(defs)._set_of(r[2])
            if a is not None and b is not None:
                prods.append([frozenset(a - b)])
        # prose and counted repetitions derive nothing here
        return n

    def run(self, data):
        """(accepted, viable): whether data is a sentence, and the length of the
        longest prefix of data that is a prefix of some sentence."""
        prods = self.prods
        n = len(data)
        items = [set() for _ in range(n + 1)]
        waits = [dict() for _ in range(n + 1)]  # per set: symbol -> items waiting for it

        def add(i, item, work):
            if item in items[i]:
                return
            items[i].add(item)
            a, p, dot, _ = item
            rhs = prods[a][p]
            if dot < len(rhs) and not isinstance(rhs[dot], frozenset):
                waits[i].setdefault(rhs[dot], []).append(item)
            if work is not None:
                work.append(item)

        viable = 0
        for p in range(len(prods[self.start])):
            add(0, (self.start, p, 0, 0), None)
        for i in range(n + 1):
            if not items[i]:
                break
            viable = i
            work = list(items[i])
            nulls = set()  # nonterminals completed here from here: they match ""
            while work:
                a, p, dot, origin = work.pop()
                rhs = prods[a][p]
                if dot < len(rhs):
                    s = rhs[dot]
                    if isinstance(s, frozenset):
                        if i < n and data[i] in s:
                            add(i + 1, (a, p, dot + 1, origin), None)
                        continue
                    for q in range(len(prods[s])):
                        add(i, (s, q, 0, i), work)
                    if s in nulls:
                        add(i, (a, p, dot + 1, origin), work)
                else:
                    if origin == i:
                        nulls.add(a)
                    for b, q, d, o in list(waits[origin].get(a, ())):
                        add(i, (b, q, d + 1, o), work)
        accepted = any(a == self.start and dot == len(prods[a][p]) and o == 0
                       for a, p, dot, o in items[n])
        return accepted, viable
