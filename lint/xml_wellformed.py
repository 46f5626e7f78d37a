"""Check that every XML file of the add-ons' views and data is well-formed.

Usage: python lint/xml_wellformed.py DIRECTORY...  (./dev lint passes addons/)
Prints one line per file that does not parse, with the parser's reason and position, and exits
with 1 when there is any; Odoo would refuse such a file only when it loads the add-on.
"""

import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def malformed(path):
    """The parser's complaint about ``path``, or None when the file is well-formed."""
    try:
        ElementTree.parse(path)
    except ElementTree.ParseError as error:
        return str(error)
    return None


def main(directories):
    paths = sorted(path for directory in directories for path in Path(directory).rglob("*.xml"))
    problems = [(path, malformed(path)) for path in paths]
    problems = [(path, reason) for path, reason in problems if reason]
    for path, reason in problems:
        print(f"{path}: not well-formed XML: {reason}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["addons"]))
