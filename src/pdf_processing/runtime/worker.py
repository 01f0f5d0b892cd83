"""KAVRO's PDF worker: reads or writes one PDF document for the program and ends.

The program starts it as `python3 -I -B -S worker.py` in the runtime folder, with an empty
environment, under CPU, memory and process limits, and writes one JSON request to its standard
input. The worker answers with one JSON receipt on its standard output and exits with 0 when the
work succeeded, 1 otherwise:

    {"ok": true, "result": {...}, "runtime": {...}}
    {"ok": false, "error": "CODE", "runtime": {...}}

`runtime` names the interpreter and package versions in use; the program compares them with the
manifest it was built with. Requests:

    {"operation": "extract", "file": PATH, "root": FOLDER, "sha256": DIGEST}
        the text of the PDF at PATH (inside FOLDER), read only when the bytes read hash to DIGEST
    {"operation": "generate", "text": TEXT, "title": TITLE}
        a PDF of TEXT under TITLE, reopened and read back before it is handed over
"""

import sys

# Site is off (-S): Debian's packages are found here and nowhere else.
PACKAGE_FOLDER = "/usr/lib/python3/dist-packages"
if PACKAGE_FOLDER not in sys.path:
    sys.path.append(PACKAGE_FOLDER)

import base64  # noqa: E402
import collections  # noqa: E402
import hashlib  # noqa: E402
import importlib  # noqa: E402
import io  # noqa: E402
import json  # noqa: E402
import os  # noqa: E402
import platform  # noqa: E402
import re  # noqa: E402
import signal  # noqa: E402
import stat  # noqa: E402
import time  # noqa: E402
import unicodedata  # noqa: E402

REQUEST_LIMIT = 1_600_000
SOURCE_LIMIT = 500_000_000
TEXT_LIMIT = 262_144
DOCUMENT_LIMIT = 4_000_000
# Pages are read while less than this much time has passed; the rest is left out and the text
# is marked partial. The program ends the worker after 45 s of wall time or 30 s of CPU time, so
# a page that runs past WORK_LIMIT_SECONDS ends the work with a time-out of our own first.
PAGE_BUDGET_SECONDS = 20
WORK_LIMIT_SECONDS = 27
COMPLETE = "COMPLETE"
PARTIAL = "PARTIAL_BOUNDED_PDF_EXTRACTION"
INTEGRITY = "PDF_REOPENED_AND_TEXT_READ"

# The packages the worker uses: the name the manifest gives each, its module, and where the
# module keeps its version.
DEPENDENCIES = (
    ("pypdf", "pypdf", "__version__"),
    ("reportlab", "reportlab", "Version"),
    ("pillow", "PIL", "__version__"),
)

FONT_FOLDER = "/usr/share/fonts/truetype/dejavu"
BODY_FONT = ("KavroSans", "DejaVuSans.ttf")
TITLE_FONT = ("KavroSansBold", "DejaVuSans-Bold.ttf")


class WorkerFailure(Exception):
    """Ends the work with a failure code."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def runtime_identity():
    """The interpreter's version and each package's, None for a package that cannot be loaded."""
    dependencies = {}
    for name, module, attribute in DEPENDENCIES:
        try:
            dependencies[name] = str(getattr(importlib.import_module(module), attribute))
        except Exception:  # noqa: BLE001 - a missing or broken package is reported, not raised
            dependencies[name] = None
    return {"dependencies": dependencies, "python": platform.python_version()}


def expected_identity():
    folder = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(folder, "manifest.json"), "rb") as manifest:
        data = json.loads(manifest.read().decode("utf-8"))
    return {"dependencies": data.get("dependencies"), "python": data.get("python")}


LONE_SURROGATE = re.compile("[\ud800-\udfff]")


def clean_text(text):
    """Text that encodes as UTF-8: lone surrogates become U+FFFD."""
    return LONE_SURROGATE.sub("\ufffd", text)


def cut_utf8(text, limit):
    """`text` cut to at most `limit` bytes of UTF-8, never inside a character."""
    encoded = text.encode("utf-8")
    if len(encoded) <= limit:
        return text, False
    return encoded[:limit].decode("utf-8", "ignore"), True


def on_time_limit(signum, frame):  # noqa: ARG001
    raise WorkerFailure("WORK_TIMEOUT")


def read_source(path, root, expected_digest):
    """The bytes of the file and their digest, after checking that it is the one the program
    computed."""
    if not isinstance(path, str) or not isinstance(root, str) or not isinstance(expected_digest, str):
        raise WorkerFailure("REQUEST_INVALID")
    if not path.startswith(root.rstrip("/") + "/"):
        raise WorkerFailure("SOURCE_OUTSIDE_ROOT")
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except OSError:
        raise WorkerFailure("SOURCE_UNAVAILABLE") from None
    try:
        info = os.fstat(descriptor)
        if not stat.S_ISREG(info.st_mode):
            raise WorkerFailure("SOURCE_UNAVAILABLE")
        if info.st_size > SOURCE_LIMIT:
            raise WorkerFailure("SOURCE_SIZE_LIMIT")
        # One read of the whole file, into one buffer: the size was just measured.
        data = os.read(descriptor, info.st_size + 1)
        while len(data) <= info.st_size:
            more = os.read(descriptor, info.st_size + 1 - len(data))
            if not more:
                break
            data += more
    finally:
        os.close(descriptor)
    if hashlib.sha256(data).hexdigest() != expected_digest:
        raise WorkerFailure("SOURCE_CHANGED")
    return data, expected_digest


def open_document(data):
    from pypdf import PdfReader

    try:
        reader = PdfReader(io.BytesIO(data), strict=False)
        encrypted = reader.is_encrypted
    except WorkerFailure:
        raise
    except Exception:  # noqa: BLE001 - any parser failure is one code
        raise WorkerFailure("PDF_PARSE_FAILED") from None
    if encrypted:
        # A document locked only against changes opens with the empty password; any other is
        # protected.
        try:
            opened = reader.decrypt("")
        except WorkerFailure:
            raise
        except Exception:  # noqa: BLE001
            opened = 0
        if not opened:
            raise WorkerFailure("ENCRYPTED")
    return reader


def extract(request):
    data, digest = read_source(request.get("file"), request.get("root"), request.get("sha256"))
    reader = open_document(data)
    started = time.monotonic()
    try:
        pages = reader.pages
        page_count = len(pages)
    except WorkerFailure:
        raise
    except Exception:  # noqa: BLE001
        raise WorkerFailure("PDF_PARSE_FAILED") from None
    texts = []
    used = 0
    pages_read = 0
    complete = True
    for page in pages:
        if time.monotonic() - started > PAGE_BUDGET_SECONDS:
            complete = False
            break
        try:
            text = clean_text(page.extract_text() or "")
        except WorkerFailure:
            raise
        except Exception:  # noqa: BLE001
            raise WorkerFailure("PDF_PAGE_TEXT_FAILED") from None
        separator = "\n\n" if texts else ""
        piece, cut = cut_utf8(separator + text, TEXT_LIMIT - used)
        texts.append(piece)
        used += len(piece.encode("utf-8"))
        pages_read += 1
        if cut:
            complete = False
            break
    return {
        "coverage": COMPLETE if complete and pages_read == page_count else PARTIAL,
        "pages": page_count,
        "pages_read": pages_read,
        "source_bytes": len(data),
        "source_sha256": digest,
        "text": "".join(texts),
    }


def register_fonts():
    from reportlab.pdfbase import pdfmetrics
    from reportlab.pdfbase.ttfonts import TTFont

    for name, file_name in (BODY_FONT, TITLE_FONT):
        try:
            pdfmetrics.getFont(name)
        except KeyError:
            try:
                pdfmetrics.registerFont(TTFont(name, os.path.join(FONT_FOLDER, file_name)))
            except Exception:  # noqa: BLE001
                raise WorkerFailure("FONT_UNAVAILABLE") from None
    return pdfmetrics.getFont(BODY_FONT[0]).face.charToGlyph


def drawable(text, glyphs):
    """`text` as it is drawn: tabs as four spaces, other control characters left out, and
    characters the font has no glyph for as U+FFFD. Characters beyond the Basic Multilingual
    Plane become U+FFFD too: reportlab writes their text map in a form that readers refuse."""
    out = []
    for character in text.replace("\t", "    "):
        if character == "\n":
            out.append(character)
        elif unicodedata.category(character) in ("Cc", "Cs"):
            continue
        elif (ord(character) in glyphs and ord(character) <= 0xFFFF) or character == " ":
            out.append(character)
        else:
            out.append("\ufffd")
    return "".join(out)


def wrap(line, width_of, width):
    """The pieces of one line that fit `width`, broken at spaces (which a break swallows), and
    inside a word only when the word alone is wider than the line."""
    pieces = []
    current = []
    current_width = 0.0
    for token in re.split("( +)", line):
        if not token:
            continue
        token_width = sum(width_of(c) for c in token)
        if current_width + token_width <= width:
            current.append(token)
            current_width += token_width
            continue
        if current:
            pieces.append("".join(current).rstrip())
        current = []
        current_width = 0.0
        if token.startswith(" "):
            continue
        for character in token:
            character_width = width_of(character)
            if current and current_width + character_width > width:
                pieces.append("".join(current))
                current = []
                current_width = 0.0
            current.append(character)
            current_width += character_width
    pieces.append("".join(current).rstrip())
    return pieces


def widths(font, size):
    """The width of one character in `font` at `size`, measured once per character."""
    from reportlab.pdfbase.pdfmetrics import stringWidth

    known = {}

    def width_of(character):
        value = known.get(character)
        if value is None:
            value = known[character] = stringWidth(character, font, size)
        return value

    return width_of


def counted(text):
    """The characters that count when a drawn text is compared with the text read back, with how
    often each occurs: no white space or format characters, in composed form. Their order is not
    compared, because readers give runs of right-to-left script in an order of their own."""
    text = unicodedata.normalize("NFC", text)
    return collections.Counter(
        c for c in text if not c.isspace() and unicodedata.category(c) not in ("Cc", "Cf", "Zs", "Zl", "Zp"))


def render(title, text):
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas

    glyphs = register_fonts()
    title = drawable(title.replace("\n", " "), glyphs)
    text = drawable(text, glyphs)
    page_width, page_height = A4
    margin = 56
    width = page_width - 2 * margin
    output = io.BytesIO()
    document = canvas.Canvas(output, pagesize=A4, pageCompression=1)
    document.setTitle(title)
    document.setCreator("KAVRO")
    state = {"y": page_height - margin, "pages": 1}

    def line(piece, font, size, leading):
        if state["y"] - leading < margin:
            document.showPage()
            state["pages"] += 1
            state["y"] = page_height - margin
        state["y"] -= leading
        if piece:
            document.setFont(font, size)
            document.drawString(margin, state["y"], piece)

    if title.strip():
        title_width = widths(TITLE_FONT[0], 16)
        for piece in wrap(title, title_width, width):
            line(piece, TITLE_FONT[0], 16, 22)
        state["y"] -= 10
    body_width = widths(BODY_FONT[0], 10.5)
    for paragraph in text.split("\n"):
        for piece in wrap(paragraph, body_width, width):
            line(piece, BODY_FONT[0], 10.5, 14)
    document.showPage()
    document.save()
    return output.getvalue(), title, text


def generate(request):
    text = request.get("text")
    title = request.get("title")
    if not isinstance(text, str) or not isinstance(title, str):
        raise WorkerFailure("REQUEST_INVALID")
    document, drawn_title, drawn_text = render(title, text)
    if len(document) > DOCUMENT_LIMIT:
        raise WorkerFailure("OUTPUT_SIZE_LIMIT")
    # The document is opened again and its text read back before it is handed over.
    reader = open_document(document)
    read_back = "".join(page.extract_text() or "" for page in reader.pages)
    expected = (drawn_title + drawn_text) if drawn_title.strip() else drawn_text
    if counted(read_back) != counted(expected):
        raise WorkerFailure("READ_BACK_MISMATCH")
    return {
        "bytes": len(document),
        "integrity": INTEGRITY,
        "pages": len(reader.pages),
        "pdf_base64": base64.b64encode(document).decode("ascii"),
        "sha256": hashlib.sha256(document).hexdigest(),
    }


OPERATIONS = {"extract": ({"file", "operation", "root", "sha256"}, extract),
              "generate": ({"operation", "text", "title"}, generate)}


def work(raw, identity):
    if identity != expected_identity():
        raise WorkerFailure("PDF_RUNTIME_IDENTITY_MISMATCH")
    if len(raw) > REQUEST_LIMIT:
        raise WorkerFailure("REQUEST_SIZE_LIMIT")
    try:
        request = json.loads(raw.decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        raise WorkerFailure("REQUEST_INVALID") from None
    if not isinstance(request, dict) or request.get("operation") not in OPERATIONS:
        raise WorkerFailure("REQUEST_INVALID")
    keys, operation = OPERATIONS[request["operation"]]
    if set(request) != keys:
        raise WorkerFailure("REQUEST_INVALID")
    signal.signal(signal.SIGALRM, on_time_limit)
    signal.setitimer(signal.ITIMER_REAL, WORK_LIMIT_SECONDS)
    signal.signal(signal.SIGPROF, on_time_limit)
    signal.setitimer(signal.ITIMER_PROF, WORK_LIMIT_SECONDS)
    try:
        return operation(request)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.setitimer(signal.ITIMER_PROF, 0)


def main():
    raw = sys.stdin.buffer.read(REQUEST_LIMIT + 1)
    identity = runtime_identity()
    try:
        receipt = {"ok": True, "result": work(raw, identity), "runtime": identity}
        status = 0
    except WorkerFailure as failure:
        receipt = {"error": failure.code, "ok": False, "runtime": identity}
        status = 1
    except MemoryError:
        receipt = {"error": "RESOURCE_LIMIT", "ok": False, "runtime": identity}
        status = 1
    except Exception:  # noqa: BLE001 - the program reads the code, never a trace
        receipt = {"error": "WORKER_FAILED", "ok": False, "runtime": identity}
        status = 1
    sys.stdout.buffer.write(json.dumps(receipt, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode("utf-8"))
    sys.stdout.buffer.flush()
    return status


if __name__ == "__main__":
    sys.exit(main())
