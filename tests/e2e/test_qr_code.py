"""The SMS declaration after the checksum line: a QR code in block characters and its text."""

import hashlib
import re
import subprocess
import time

import pytest
from PIL import Image, ImageOps

from conftest import (CLOSING, CONTEST_START, INTERNET, SMS_NUMBER, TOOL, base_env,
                      run_on_terminal, run_tool)

CODE_LINES = 23
CODE_WIDTH = 45
QUIET = "████"
# The top two rows of the upper finder patterns with their light separators, as line 3 shows
# them between the quiet zone columns.
LEFT_FINDER_TOP = QUIET + " ▄▄▄▄▄ █"
RIGHT_FINDER_TOP = "█ ▄▄▄▄▄ " + QUIET
SOLUTION = b"#include <cstdio>\nint main() { std::puts(\"ZPX\"); }\n"
# Seconds the time in the declaration may stray from the test's own clock readings.
CLOCK_TOLERANCE = 2


def answers_for(fake_time):
    """Yes to the confirmation (asked only after the contest day began), then Enter for every
    later question: the Internet question, if the tool asks it, and the closing prompt."""
    first = [b"t\n"] if fake_time is None or fake_time > CONTEST_START else []
    return first + [b"\n", b"\n"]


def run_on_solution(tmp_path, fake_time=None):
    path = tmp_path / "rozw.cpp"
    path.write_bytes(SOLUTION)
    before = time.time()
    run = run_tool([str(path)], answers=answers_for(fake_time), fake_time=fake_time)
    after = time.time()
    assert run.status == 0, run.err
    assert run.stderr == b""
    checksum = hashlib.sha256(SOLUTION).hexdigest()
    head = f"{path}: {checksum}\n"
    assert head in run.out, run.out
    return run.out.split(head, 1)[1], checksum, before, after


def split_block(after_checksum):
    """The code lines and the declaration line; checks the bytes that frame them."""
    lines = after_checksum.split("\n")
    assert len(lines) > CODE_LINES + 2, after_checksum
    code, empty, contents = lines[:CODE_LINES], lines[CODE_LINES], lines[CODE_LINES + 1]
    assert empty == ""
    rest = "\n".join(lines[CODE_LINES + 2:]).encode()
    assert rest.startswith(INTERNET) or rest.startswith(CLOSING), rest
    return code, contents


def modules_from_drawing(code):
    """Rows of modules, True for dark: a character's inked half marks a light module."""
    rows = []
    for line in code:
        rows.append([ch not in "█▀" for ch in line])
        rows.append([ch not in "█▄" for ch in line])
    # The last line draws the unpaired last row in its upper halves only.
    return rows[:-1]


def render_png(rows, path, scale=8, border=6):
    """A black-on-white picture of the modules, several pixels a module, in a white margin."""
    size = len(rows)
    image = Image.new("L", (size, size))
    image.putdata([0 if dark else 255 for row in rows for dark in row])
    image = ImageOps.expand(image, border=border, fill=255)
    image = image.resize((image.width * scale, image.height * scale), Image.NEAREST)
    image.save(path)


def zbar_decode(png):
    result = subprocess.run(["zbarimg", "--nodbus", "--raw", "-q", str(png)],
                            capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    texts = result.stdout.decode("ascii").splitlines()
    assert len(texts) == 1, texts
    return texts[0]


def zxing_decode(png):
    """The symbol's bytes as text and its error-correction level, from ZXingReader's report of
    "Name: value" lines ("Bytes" in hexadecimal, "EC Level" as L, M, Q or H)."""
    result = subprocess.run(["ZXingReader", "-format", "QRCode", str(png)],
                            capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    fields = {}
    for line in result.stdout.decode().splitlines():
        name, sep, value = line.partition(":")
        if sep:
            assert name not in fields, "more than one symbol found:\n" + result.stdout.decode()
            fields[name.strip()] = value.strip()
    assert fields.get("Format") == "QRCode", result.stdout
    return bytes.fromhex(fields["Bytes"]).decode("ascii"), fields["EC Level"]


def test_code_is_drawn_between_the_checksum_line_and_the_declaration(tmp_path):
    after_checksum, _, _, _ = run_on_solution(tmp_path)
    code, contents = split_block(after_checksum)

    assert len(contents) == 106
    assert [len(line) for line in code] == [CODE_WIDTH] * CODE_LINES
    assert set("".join(code)) <= set("█▀▄ ")
    for number in (1, 2, 22):
        assert code[number - 1] == "█" * CODE_WIDTH, number
    assert code[22] == "▀" * CODE_WIDTH
    for number, line in enumerate(code[:22], start=1):
        assert line.startswith(QUIET) and line.endswith(QUIET), number
    assert code[2].startswith(LEFT_FINDER_TOP) and code[2].endswith(RIGHT_FINDER_TOP), code[2]


@pytest.mark.parametrize("fake_time", [None, CONTEST_START], ids=["wall_clock", "contest_start"])
def test_printed_code_scans_as_the_declaration_printed_under_it(tmp_path, fake_time):
    after_checksum, checksum, before, after = run_on_solution(tmp_path, fake_time)
    code, contents = split_block(after_checksum)

    match = re.fullmatch(r"smsto:(\+\d{11}):zglaszam ([0-9a-f]+) plik ([0-9a-f]{64})", contents)
    assert match, contents
    assert match[1] == SMS_NUMBER
    assert match[3] == checksum
    if fake_time is None:
        assert before - CLOCK_TOLERANCE <= int(match[2], 16) <= after + CLOCK_TOLERANCE
    else:
        assert match[2] == "6240fa80"

    png = tmp_path / "code.png"
    render_png(modules_from_drawing(code), png)
    assert zbar_decode(png) == contents
    text, level = zxing_decode(png)
    assert text == contents
    assert level == "L"


def test_each_run_reads_the_clock_anew(tmp_path):
    first, checksum, _, _ = run_on_solution(tmp_path, CONTEST_START - 1)
    second, _, _, _ = run_on_solution(tmp_path, CONTEST_START)
    first_code, first_contents = split_block(first)
    second_code, second_contents = split_block(second)

    prefix = f"smsto:{SMS_NUMBER}:zglaszam "
    assert first_contents == prefix + f"6240fa7f plik {checksum}"
    assert second_contents == prefix + f"6240fa80 plik {checksum}"
    assert first_code != second_code


# On a terminal each line of the code is white ink on black from the 256-colour palette,
# whatever the theme, and the colours are reset before the newline.
LIGHT_ON_DARK = b"\x1b[38;5;231;48;5;16m"
RESET = b"\x1b[0m"
SGR = re.compile(rb"\x1b\[([0-9;]*)m")
# Grey levels of the palette entries the code uses.
PALETTE = {231: 255, 16: 0}
# A terminal's default ink and paper: (foreground, background).
THEMES = {"dark-on-light": (0, 255), "light-on-dark": (255, 0)}


def run_tool_on_terminal(args, typed, term, fake_time):
    """What the tool writes, byte for byte, to a terminal of type `term`."""
    env = base_env(None if term is None else {"TERM": term}, fake_time)
    return run_on_terminal([TOOL] + args, typed, env)


def screen_cells(output, theme):
    """The lines a terminal shows for `output`: each a list of (character, ink, paper) cells,
    in grey levels, from the theme's defaults and the colour attributes in force."""
    default_ink, default_paper = THEMES[theme]
    ink, paper = default_ink, default_paper
    lines = [[]]
    # Text and escape sequences, each sequence with its parameters.
    for params, text in re.findall(r"\x1b\[([0-9;]*)m|([^\x1b]+|\x1b)", output.decode()):
        assert text != "\x1b", "an escape sequence other than colour attributes"
        if not text:
            numbers = [int(p) for p in params.split(";")] if params else [0]
            if numbers == [0]:
                ink, paper = default_ink, default_paper
            else:
                assert numbers[:2] == [38, 5] and numbers[3:5] == [48, 5], numbers
                ink, paper = PALETTE[numbers[2]], PALETTE[numbers[5]]
            continue
        for character in text:
            if character == "\n":
                lines.append([])
            else:
                lines[-1].append((character, ink, paper))
    return lines


def render_cells(lines, path, paper, scale=8, border=6):
    """The picture a terminal draws of `lines` of block characters: a cell is one module wide
    and two high, the upper module inked for "█" and "▀", the lower one for "█" and "▄";
    a blank half shows the cell's paper, and the space past a line's end the theme's."""
    width = max(len(line) for line in lines)
    pixels = []
    for line in lines:
        cells = line + [(" ", paper, paper)] * (width - len(line))
        pixels += [ink if ch in "█▀" else cell_paper for ch, ink, cell_paper in cells]
        pixels += [ink if ch in "█▄" else cell_paper for ch, ink, cell_paper in cells]
    image = Image.new("L", (width, 2 * len(lines)))
    image.putdata(pixels)
    image = ImageOps.expand(image, border=border, fill=paper)
    image = image.resize((image.width * scale, image.height * scale), Image.NEAREST)
    image.save(path)


def solution_args(tmp_path):
    path = tmp_path / "rozw.cpp"
    path.write_bytes(SOLUTION)
    return [str(path)]


def pipe_output(args):
    """Standard output through a pipe, at the contest's start: no confirmation question, and
    Enter for the Internet question and the closing prompt."""
    run = run_tool(args, answers=[b"\n", b"\n"], fake_time=CONTEST_START)
    assert run.status == 0, run.err
    return run.stdout


def test_on_a_terminal_only_the_lines_of_the_code_are_coloured(tmp_path):
    args = solution_args(tmp_path)
    screen = run_tool_on_terminal(args, b"\n\n", "xterm-256color", CONTEST_START)
    piped = pipe_output(args)

    assert SGR.sub(b"", screen) == piped
    head = piped.split(b"\n", 1)[0] + b"\n"
    code, _ = split_block(piped[len(head):].decode())
    expected_code = b"".join(LIGHT_ON_DARK + line.encode() + RESET + b"\n" for line in code)
    assert screen.startswith(head + expected_code + b"\nsmsto:"), screen
    # The checksum line, the empty line, the declaration and the questions stay uncoloured.
    assert screen.count(b"\x1b") == 2 * CODE_LINES


@pytest.mark.parametrize("term", ["dumb", "", None], ids=["dumb", "empty", "unset"])
def test_terminal_without_a_type_gets_no_escape_sequences(tmp_path, term):
    args = solution_args(tmp_path)
    screen = run_tool_on_terminal(args, b"\n\n", term, CONTEST_START)
    assert screen == pipe_output(args)


@pytest.mark.parametrize("theme", sorted(THEMES))
def test_coloured_code_scans_whatever_the_terminal_theme(tmp_path, theme):
    screen = run_tool_on_terminal(solution_args(tmp_path), b"\n\n", "xterm-256color", CONTEST_START)
    lines = screen_cells(screen, theme)
    code = lines[1:1 + CODE_LINES]
    contents = "".join(ch for ch, _, _ in lines[1 + CODE_LINES + 1])
    assert contents.startswith(f"smsto:{SMS_NUMBER}:zglaszam 6240fa80 plik "), contents

    png = tmp_path / "screen.png"
    render_cells(code, png, paper=THEMES[theme][1])
    assert zbar_decode(png) == contents
    assert zxing_decode(png) == (contents, "L")
