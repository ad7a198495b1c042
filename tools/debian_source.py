#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""A debian/ for an unpacked release tree, made of the blocks of a README's
section for distributors, as a maintainer would write it.

    tools/debian_source.py README TREE VARIANT RELEASE VERSION STANDARDS

VARIANT: nocheck or tests (the Build-Depends for the tests that need no
display), or suite (those for the whole suite). RELEASE: bookworm gives a
backport's revision and distribution, any other unstable's. STANDARDS: the
Standards-Version."""

import os
import re
import sys
import textwrap


def fields(text):
    return dict(re.findall(r"(?m)^([A-Za-z-]+): (.*(?:\n .*)*)", text))


def main():
    readme, tree, variant, release, version, standards = sys.argv[1:]
    blocks = {m.group(1): textwrap.dedent(m.group(2)) for m in
              re.finditer(r"<!-- (debian/[^>]*?) -->\n\n((?:(?:    .*)?\n)+)", open(readme).read())}
    suffix = ", the whole suite" if variant == "suite" else ""
    control, build = fields(blocks["debian/control"]), fields(blocks["debian/control" + suffix])
    debian = os.path.join(tree, "debian")
    os.makedirs(os.path.join(debian, "source"))
    os.makedirs(os.path.join(debian, "tests"))

    def write(name, text, mode=0o644):
        with open(os.path.join(debian, name), "w") as f:
            f.write(text)
        os.chmod(os.path.join(debian, name), mode)

    write("control", f"""Source: parade
Section: games
Maintainer: A Maintainer <maintainer@example.org>
Build-Depends: {build["Build-Depends"]}
Standards-Version: {standards}
Rules-Requires-Root: no

Package: parade
Architecture: any
Depends: {control["Depends"]}
Recommends: {control["Recommends"]}
Description: row of figures walking across a landscape
 A small window in which six figures walk from left to right, over and
 over, until it is closed.
""")
    write("rules", blocks["debian/rules" + suffix].strip("\n") + "\n", 0o755)
    write("tests/control", blocks["debian/tests/control"])
    write("source/format", "3.0 (quilt)\n")
    # The upstream copyright file, the packaging's own stanza after its
    # first Files one.
    header, files, rest = open(os.path.join(tree, "docs", "copyright")).read().split("\n\n", 2)
    packaging = blocks["debian/copyright, after the first Files stanza"].strip("\n")
    write("copyright", "\n\n".join([header, files, packaging, rest]))
    revision, distribution = ("1~bpo12+1", "bookworm-backports") if release == "bookworm" else ("1", "unstable")
    write("changelog", f"""parade ({version}-{revision}) {distribution}; urgency=medium

  * Packaged from the release tarball.

 -- A Maintainer <maintainer@example.org>  Sat, 19 Dec 2026 12:00:00 +0000
""")


if __name__ == "__main__":
    main()
