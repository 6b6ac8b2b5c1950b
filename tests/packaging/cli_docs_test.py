#!/usr/bin/env python3
"""Keeps kestrin(1) and the bash, zsh and fish completions true to the program's command line.

The subcommands and long options are read from the program itself (`kestrin --help` and
`kestrin SUB --help`), so an option added without docs fails here. The completions are run for
real where the shell allows it: bash's function with COMP_WORDS set, fish's `complete -C`, and
zsh's completion system in a terminal of its own.

    python3 tests/packaging/cli_docs_test.py --kestrin build/kestrin --data data

Needs bash, bash-completion, zsh, fish, groff-base and man-db.
"""

import argparse
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

KESTRIN = Path("build/kestrin")
DATA = Path("data")
MAIN_CPP = None  # the command line's source, when it is at hand

MAN_IN = "kestrin.1.in"
BASH = "completions/kestrin.bash"
ZSH = "completions/_kestrin"
FISH = "completions/kestrin.fish"
BASH_COMPLETION = Path("/usr/share/bash-completion/bash_completion")

LONG_OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*)(?:[ =]([A-Z][A-Z_]*)\b)?")
# "kestrin scan ..." on a usage line: the subcommand it describes (one space, then the name).
USAGE_SUB = re.compile(r"^\s*(?:usage:\s*)?kestrin ([a-z][a-z0-9-]*)\b", re.IGNORECASE)
# Values a completion offers names for; after any other value (N, ADDR) it offers nothing.
PATH_VALUES = {"FILE", "PATH", "DIR", "FOLDER"}


def run(argv, **kwargs):
    return subprocess.run(
        [str(a) for a in argv], capture_output=True, text=True, timeout=60, **kwargs
    )


def need(tool, package):
    if shutil.which(tool) is None:
        raise AssertionError(f"{tool} is missing: install the Debian package {package}")


def usage_sub(line):
    match = USAGE_SUB.match(line)
    return match.group(1) if match else None


def options_in(lines):
    """{"--name": its value's placeholder ("N", "FILE") or None} for the long options named."""
    return {name: value or None for line in lines for name, value in LONG_OPTION.findall(line)}


def read_interface():
    """{"": the top-level options, SUB: SUB's options}, as the program's help lists them.

    Understands both the program's shared usage text (one "kestrin SUB [--opt N ...]" line per
    subcommand) and CLI11's own layout (an "Options:" list per command, a "Subcommands:" list).
    """
    top = run([KESTRIN, "--help"])
    assert top.returncode == 0, f"kestrin --help exited {top.returncode}: {top.stderr}"
    lines = top.stdout.splitlines()
    subs = {usage_sub(line) for line in lines} - {None}
    listed = re.search(r"^Subcommands:\n((?:[ \t]+\S.*\n?)+)", top.stdout, re.MULTILINE)
    if listed:
        subs |= set(re.findall(r"^\s+([a-z][a-z0-9-]*)", listed.group(1), re.MULTILINE))
    interface = {"": options_in(line for line in lines if usage_sub(line) is None)}
    for sub in sorted(subs):
        shown = run([KESTRIN, sub, "--help"])
        assert shown.returncode == 0, (
            f"kestrin {sub} --help exited {shown.returncode}: {shown.stderr}"
        )
        lines = shown.stdout.splitlines()
        # The shared usage text names every subcommand: take this one's line only.
        if any(usage_sub(line) not in (None, sub) for line in lines):
            lines = [line for line in lines if usage_sub(line) == sub]
        interface[sub] = {"--help": None, **options_in(lines)}
    assert subs and all(interface.values()), (
        f"could not read the command line from kestrin --help:\n{top.stdout}"
    )
    return interface


def registered_in_source(text):
    """The same shape as read_interface, from the CLI11 calls in main.cpp."""
    names = dict(re.findall(r"auto\*\s+(\w+)\s*=\s*app\.add_subcommand\(\s*\"([^\"]+)\"", text))
    out = {"": set()}
    for owner, name in re.findall(
        r"\b(\w+)(?:\.|->)(?:add_option|add_flag|set_version_flag)\(\s*\"([^\"]*)\"", text
    ):
        key = "" if owner == "app" else names.get(owner, owner)
        out.setdefault(key, set()).update(n for n, _ in LONG_OPTION.findall(name))
    for sub in names.values():
        out.setdefault(sub, set())
    return out


def man_source():
    """The man page as CMake configures it for this build."""
    text = (DATA / MAN_IN).read_text(encoding="utf-8")
    filled = {
        "PROJECT_VERSION": run([KESTRIN, "--version"]).stdout.strip(),
        "CMAKE_INSTALL_FULL_LIBEXECDIR": "/usr/libexec",
        "KESTRIN_RELEASE_DATE": "2026-01-31",
    }
    for name, value in filled.items():
        text = text.replace(f"@{name}@", value)
    return text


def make_fixture(root):
    """Two folders (one with a space in its name) and a file, all starting with "al"."""
    (root / "alpha").mkdir()
    (root / "alps dir").mkdir()
    (root / "alpha.txt").write_text("x")
    return ["alpha", "alps dir"], ["alpha", "alpha.txt", "alps dir"]


def completion_cases(interface, folders, files):
    """(command line up to the cursor, what the completion offers, shells that agree on it).

    Folders may come back with a trailing slash; the comparison drops it.
    """
    subs = sorted(k for k in interface if k)

    def opts(sub):
        return sorted(interface[sub])

    after_value = [
        f"kestrin {sub} {option} "
        for sub in subs
        for option, value in interface[sub].items()
        if value is not None and value not in PATH_VALUES
    ]
    every = ("bash", "zsh", "fish")
    return [
        ("kestrin ", subs, every),
        ("kestrin s", [s for s in subs if s.startswith("s")], every),
        ("kestrin --", opts(""), every),
        *((f"kestrin {sub} --", opts(sub), every) for sub in subs),
        ("kestrin serve --p", ["--port"], ("bash", "fish")),  # zsh inserts "--port=" at once
        *((line, [], every) for line in after_value),
        ("kestrin scan --depth 2", [], every),
        ("kestrin scan ", folders, every),
        ("kestrin scan al", folders, every),
        ("kestrin scan --json al", folders, every),
        ("kestrin scan --depth 2 al", folders, every),
        ("kestrin scan --export al", files, every),
        ("kestrin scan --export ", ["-"] + files, every),
        ("kestrin scan alpha --", opts("scan"), every),
        ("kestrin view ", files, every),
        ("kestrin view al", files, every),
        # PATH is there: no more folders, the options instead (-h too, which help does not list).
        ("kestrin scan alpha ", ["-h", *opts("scan")], ("bash", "zsh")),
        ("kestrin --version ", [], ("bash", "zsh")),
        ("kestrin bogus --", [], every),
    ]


def normalized(words):
    return sorted(w.rstrip("/") if w != "/" else w for w in words)


BASH_DRIVER = r"""
source "$1"
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
spec=$(complete -p kestrin) || exit 3
fn=${spec##*-F }
fn=${fn%% *}
"$fn" kestrin "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
((${#COMPREPLY[@]} == 0)) || printf '%s\0' "${COMPREPLY[@]}"
"""

# Records what zsh's completion system offers for the line typed before a Tab: every match that
# reaches compadd goes to $KESTRIN_CAPTURE, then a line "<done>"; nothing is inserted or listed.
# zsh empties comppostfuncs after each completion, so a first completer adds the hook every time.
ZSH_SETUP = r"""
PS1='> '; PROMPT_EOL_MARK=''; unsetopt beep
fpath=("$KESTRIN_FPATH" $fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
  if [[ ${@[(I)-(O|A|D)]} -gt 0 ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"
  (( $#hits )) && print -rl -- $hits >>| $KESTRIN_CAPTURE
  builtin compadd "$@"
}
_kestrin_capture_done() {
  print -r -- '<done>' >>| $KESTRIN_CAPTURE; compstate[insert]=''; compstate[list]=''
}
_kestrin_capture() { comppostfuncs+=(_kestrin_capture_done); return 1 }
zstyle ':completion:*' completer _kestrin_capture _complete
bindkey '^I' complete-word
print -r -- '<ready>' >| $KESTRIN_CAPTURE
"""


class ZshCompleter:
    """An interactive zsh in a terminal of its own, asked for completions one line at a time."""

    def __init__(self, fpath, cwd, env):
        self.capture = Path(cwd).parent / "zsh-capture"
        env = dict(env, KESTRIN_FPATH=str(fpath), KESTRIN_CAPTURE=str(self.capture), TERM="xterm")
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen(
            ["zsh", "-f", "-i"], stdin=slave, stdout=slave, stderr=slave, cwd=cwd, env=env,
            start_new_session=True,
        )
        os.close(slave)
        self.screen = b""
        self.stuck = None
        for line in ZSH_SETUP.strip().splitlines():
            self._type(line + "\n")
        self._wait_for("<ready>")

    def _type(self, text):
        os.write(self.master, text.encode())

    def _read_screen(self, wait):
        """Whatever the terminal shows within `wait` seconds; False once zsh is gone."""
        ready, _, _ = select.select([self.master], [], [], wait)
        if not ready:
            return True
        try:
            self.screen = (self.screen + os.read(self.master, 65536))[-8192:]
            return True
        except OSError:
            return False

    def _wait_for(self, marker, timeout=10):
        if self.stuck:
            raise AssertionError(self.stuck)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self._read_screen(0.05):
            if self.capture.exists() and marker in self.capture.read_text(errors="replace"):
                while select.select([self.master], [], [], 0.05)[0] and self._read_screen(0):
                    pass  # what zsh wrote while completing, errors included
                return self.capture.read_text(errors="replace")
        self.stuck = f"zsh gave no {marker} within {timeout} s; its terminal showed:\n" + (
            self.screen.decode(errors="replace")
        )
        raise AssertionError(self.stuck)

    def complete(self, line):
        self.capture.write_text("")
        self.screen = b""
        self._type(line + "\t")
        text = self._wait_for("<done>")
        self._type("\x15")  # Ctrl+U: an empty line for the next case
        # A completion function that fails says so on the terminal as "name:line: message".
        errors = re.findall(rb"[\w-]+:\d+: [^\r\n]*", self.screen)
        assert not errors, f"zsh printed errors: {[e.decode(errors='replace') for e in errors]}"
        # A folder may be offered by more than one tag; file names come quoted for the line.
        hits = {re.sub(r"\\(.)", r"\1", w) for w in text.splitlines() if w and w != "<done>"}
        return sorted(hits)

    def close(self):
        self.proc.kill()
        self.proc.wait()
        os.close(self.master)


class CliDocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.interface = read_interface()
        cls.tmp = tempfile.TemporaryDirectory(prefix="kestrin-cli-docs-")
        cls.fixture = Path(cls.tmp.name) / "cwd"
        cls.fixture.mkdir()
        cls.folders, cls.files = make_fixture(cls.fixture)
        cls.cases = completion_cases(cls.interface, cls.folders, cls.files)
        # Shells get a scratch home, so that no user's settings take part and nothing is written
        # into the real one.
        home = Path(cls.tmp.name) / "home"
        home.mkdir()
        cls.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "LC_ALL": "C.UTF-8",
        }

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def all_options(self):
        return {option for options in self.interface.values() for option in options}

    def test_help_lists_every_option_main_cpp_registers(self):
        if MAIN_CPP is None or not MAIN_CPP.is_file():
            self.skipTest("the source of the command line is not at hand (--main-cpp)")
        registered = registered_in_source(MAIN_CPP.read_text(encoding="utf-8"))
        for sub, options in registered.items():
            with self.subTest(subcommand=sub or "(none)"):
                self.assertIn(sub, self.interface, f"kestrin --help does not list {sub}")
                missing = options - set(self.interface[sub])
                self.assertFalse(
                    missing,
                    f"main.cpp registers {sorted(missing)} for kestrin {sub} but its --help "
                    "does not list them",
                )

    def test_every_subcommand_and_option_is_documented_and_nothing_else(self):
        # How each file writes an option, and how it names the options it mentions.
        plain = r"(?<![\w-])(--[a-z][a-z0-9-]*)"
        escaped = r"(?<![\w\\])((?:\\-){2}[a-z0-9]+(?:\\-[a-z0-9]+)*)"  # \-\-name in troff
        files = [
            (MAN_IN, lambda o: o.replace("-", r"\-"), escaped),
            (BASH, lambda o: o, plain),
            (ZSH, lambda o: o, plain),
            (FISH, lambda o: f"-l {o[2:]}", r"(?m)^complete .*?(?<![\w-])-l ([a-z][a-z0-9-]*)"),
        ]
        known = self.all_options()
        for name, written, mentioned in files:
            text = (DATA / name).read_text(encoding="utf-8")
            for sub, options in self.interface.items():
                if sub:
                    word = rf"kestrin {sub}\b" if name == MAN_IN else rf"\b{sub}\b"
                    with self.subTest(file=name, subcommand=sub):
                        self.assertTrue(re.search(word, text), f"{name} does not name {sub}")
                for option in sorted(options):
                    with self.subTest(file=name, option=option):
                        self.assertTrue(
                            re.search(re.escape(written(option)) + r"(?![a-z0-9]|-|\\-)", text),
                            f"{name} does not mention {option} (as {written(option)})",
                        )
            stale = {
                "--" + m.replace("\\-", "-").lstrip("-") for m in re.findall(mentioned, text)
            } - known
            with self.subTest(file=name, stale=True):
                self.assertFalse(stale, f"{name} mentions options kestrin does not have: {stale}")

    def check_cases(self, shell, complete):
        for line, expected, shells in self.cases:
            if shell not in shells:
                continue
            with self.subTest(shell=shell, line=line):
                self.assertEqual(
                    normalized(complete(line)), normalized(expected), f"{shell}: {line!r}"
                )

    def test_bash_completion_with_and_without_bash_completion(self):
        need("bash", "bash")
        self.assertTrue(
            BASH_COMPLETION.is_file(), f"{BASH_COMPLETION} is missing: install bash-completion"
        )
        for preamble in ("", f"source {BASH_COMPLETION}\n"):

            def complete(line, preamble=preamble):
                done = run(
                    ["bash", "--norc", "--noprofile", "-c", preamble + BASH_DRIVER, "bash",
                     DATA / BASH, line],
                    cwd=self.fixture, env=self.env,
                )
                self.assertEqual(done.returncode, 0, f"bash failed on {line!r}: {done.stderr}")
                self.assertEqual(done.stderr, "", f"bash complained on {line!r}")
                return [w for w in done.stdout.split("\0") if w]

            with self.subTest(bash_completion=bool(preamble)):
                self.check_cases("bash", complete)

    def test_fish_completion(self):
        need("fish", "fish")
        checked = run(["fish", "--no-execute", DATA / FISH], env=self.env)
        self.assertEqual(checked.returncode, 0, f"fish --no-execute: {checked.stderr}")

        def complete(line):
            done = run(
                ["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]",
                 DATA / FISH, line],
                cwd=self.fixture, env=self.env,
            )
            self.assertEqual(done.returncode, 0, f"fish failed on {line!r}: {done.stderr}")
            return [w.split("\t", 1)[0] for w in done.stdout.splitlines() if w]

        self.check_cases("fish", complete)

    def test_zsh_completion(self):
        need("zsh", "zsh")
        checked = run(["zsh", "-n", DATA / ZSH], env=self.env)
        self.assertEqual(checked.returncode, 0, f"zsh -n: {checked.stderr}")
        self.assertTrue(
            (DATA / ZSH).read_text().startswith("#compdef kestrin\n"),
            f"{ZSH} must start with '#compdef kestrin'",
        )
        zsh = ZshCompleter((DATA / ZSH).parent.resolve(), self.fixture, self.env)
        try:
            self.check_cases("zsh", zsh.complete)
        finally:
            zsh.close()

    def test_man_page_renders_without_warnings(self):
        need("groff", "groff-base")
        need("man", "man-db")
        title = r'(?m)^\.TH KESTRIN 1 @KESTRIN_RELEASE_DATE@ "Kestrin @PROJECT_VERSION@"$'
        self.assertTrue(
            re.search(title, (DATA / MAN_IN).read_text(encoding="utf-8")),
            "the .TH line must carry the day and version CMake fills in",
        )
        text = man_source()
        unfilled = set(re.findall(r"@\w+@", text))
        self.assertFalse(unfilled, f"configure variables this test does not fill in: {unfilled}")
        with tempfile.TemporaryDirectory() as tmp:
            page = Path(tmp) / "kestrin.1"
            page.write_text(text, encoding="utf-8")
            checks = [
                (["groff", "-man", "-ww", "-z", "-t", page], dict(self.env)),
                (
                    ["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                    dict(self.env, MANROFFSEQ="", MANWIDTH="80"),
                ),
            ]
            for argv, env in checks:
                with self.subTest(check=argv[0]):
                    done = run(argv, env=env)
                    self.assertEqual(done.returncode, 0, f"{argv[0]} exited {done.returncode}")
                    self.assertEqual(done.stderr, "", f"{argv[0]} warns:\n{done.stderr}")


def main():
    global KESTRIN, DATA, MAIN_CPP
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kestrin", type=Path, required=True, help="the built kestrin program")
    parser.add_argument("--data", type=Path, required=True, help="the data folder")
    parser.add_argument(
        "--main-cpp", type=Path,
        help="the command line's source (default: src/app/main.cpp beside the data folder)",
    )
    args, rest = parser.parse_known_args()
    KESTRIN = args.kestrin.resolve()
    DATA = args.data.resolve()
    MAIN_CPP = args.main_cpp or DATA.parent / "src/app/main.cpp"
    result = unittest.main(argv=[sys.argv[0], *rest], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
