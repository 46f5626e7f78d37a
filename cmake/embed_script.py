"""Turn one script file into a C++ header holding it as a character array.

The array text is a newline followed by every line of the script, non-blank lines indented by
eight blanks, so that pybind11's string-literal ``exec`` dedents it and the script's line n is
reported as line n + 2 in tracebacks. The text is written as adjacent string-literal pieces,
each far below the 16 KB that MSVC allows for one piece; MSVC also caps the joined literal at
65,535 bytes, so a longer script fails here on every platform rather than only on Windows.

Usage: embed_script.py SCRIPT HEADER NAME
"""

import sys

INDENT = " " * 8
MAX_PIECE = 2000
MAX_LITERAL = 65535


class ScriptError(Exception):
    """A script line that cannot be embedded."""


def check_line(path, number, line):
    if "\t" in line:
        raise ScriptError(f"{path}:{number}: tab character in script")
    if any(ord(char) > 127 for char in line):
        raise ScriptError(f"{path}:{number}: non-ASCII character in script")


def decode_lines(path, data):
    lines = []
    for number, raw in enumerate(data.split(b"\n"), start=1):
        text = raw.decode("latin-1").removesuffix("\r")
        check_line(path, number, text)
        lines.append(text)
    if lines and lines[-1] == "":
        lines.pop()
    return lines


def check_size(path, text):
    size = len(text) + 1
    if size > MAX_LITERAL:
        raise ScriptError(
            f"{path}: embedded text is {size} bytes, more than the {MAX_LITERAL} that MSVC "
            "accepts in one string literal"
        )


def escape(text):
    out = []
    for char in text:
        if char in '\\"':
            out.append("\\" + char)
        elif char == "\n":
            out.append("\\n")
        elif ord(char) < 32 or ord(char) == 127:
            out.append(f"\\{ord(char):03o}")
        else:
            out.append(char)
    return "".join(out)


def embedded_text(lines):
    """The text the module carries for a script: a newline, then the indented lines."""
    return "\n" + "".join(INDENT + line + "\n" if line.strip() else "\n" for line in lines)


def pieces(text):
    for line in text.splitlines(keepends=True):
        for start in range(0, len(line), MAX_PIECE):
            yield escape(line[start : start + MAX_PIECE])


def render(source_name, name, lines):
    body = "\n".join(f'    "{piece}"' for piece in pieces(embedded_text(lines)))
    return (
        f"// Generated from {source_name} at build time; edit the script, not this file.\n"
        "#pragma once\n\n"
        "namespace tarvo_base::scripts {\n\n"
        f"inline constexpr char {name}[] =\n{body};\n\n"
        "}  // namespace tarvo_base::scripts\n"
    )


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    script, header, name = argv[1:]
    with open(script, "rb") as handle:
        data = handle.read()
    try:
        lines = decode_lines(script, data)
        check_size(script, embedded_text(lines))
    except ScriptError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    with open(header, "w", encoding="ascii", newline="\n") as handle:
        handle.write(render(script.replace("\\", "/").rsplit("/", 1)[-1], name, lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
