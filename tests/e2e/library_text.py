# SPDX-License-Identifier: Zlib
"""What the libraries say, asked of the libraries on this machine, and the
program's printed form of such a text. The tests compare the program's
framing with that, never with the wording of one release."""

import re
import subprocess

from tests.e2e.base import HELPER

_ESCAPES = {"\t": "\\t", "\r": "\\r", "\n": "\\n", "\\": "\\\\", '"': '\\"', "'": "\\'"}


def printed(text):
    """The program's printed form of an ASCII text: quoted, with its
    escapes. (The library texts the tests meet are ASCII.)"""
    if not text.isascii():
        raise ValueError(f"not an ASCII library text: {text!r}")
    body = "".join(_ESCAPES.get(c, c if 0x20 <= ord(c) < 0x7F else f"\\u{{{ord(c):x}}}") for c in text)
    return f'"{body}"'


def _ask(env, args, cwd=None, check=True):
    """The texts the helper prints for `args`, each ended by a NUL byte."""
    # The helper's own leaks are not under test.
    env = dict(env, ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
    out = subprocess.run([HELPER, *args], cwd=cwd, env=env, check=check, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, timeout=60).stdout
    return out.decode().split("\0")[:-1]


def image_error_texts(env, folder, names):
    """SDL_image's error text for loading each of `names` in `folder`, as
    the program gets it (empty for a file that loads)."""
    texts = _ask(env, names, cwd=folder)
    assert len(texts) == len(names), texts
    return texts


def video_error_text(env):
    """What SDL says when its video subsystem cannot start in `env`
    (empty when it starts)."""
    return _ask(env, ["--video"])[0]


def sdl_version(env):
    """The version of the SDL that runs, as a tuple of numbers."""
    return tuple(int(n) for n in _ask(env, ["--version"])[0].split("."))


def renderer_fails(env):
    """Whether an accelerated renderer cannot be made in `env`, asked as
    the program asks (SDL left to judge the display's refusals)."""
    return _ask(env, ["--renderer"], check=False)[:1] != [""]


def failure_line(message):
    """The diagnostic's first line for an error-value `message` (a printed
    text), as a regular expression."""
    return (r"^parade: thread 'main' stopped on a failure: 'a step gave an error value: "
            + re.escape(message) + r"', src/diagnostic/fatal\.cpp:\d+:\d+$")
