#!/usr/bin/env python3
"""Runs the benchmarks and sets each figure's ratio to its floor beside the ratio the README states.

A report for a person, never a test: it exits 0 whatever the figures are. The ratio is KAVRO's time
over the floor's time, both from the same run (for a rate, the floor's rate over KAVRO's).
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


@dataclass
class Figure:
    """One row of the README's figures table and where its numbers come from.

    `kavro` and `floor` name benchmarks of `binary` (kavro_bench_<binary>). `counters`, instead,
    names two counters of the `kavro` benchmark that hold both sides (a benchmark that measures
    KAVRO and its floor in the same iteration). `rate` compares items a second instead of time.
    `shown` lists counters printed beside a figure that has no ratio. `goal` is the highest ratio the
    figure should reach; `unit` names what two counters hold.
    """

    name: str
    binary: str
    kavro: str
    floor: str | None = None
    counters: tuple[str, str] | None = None
    rate: bool = False
    shown: tuple[str, ...] = field(default_factory=tuple)
    goal: float | None = None
    unit: str = "ms"


def history(name: str, counter: str, goal: float | None, against: str | None = None, unit: str = "ms") -> Figure:
    """A figure of the years-of-history benchmark: the large home's counter over the small home's,
    or over `against` (a change's own size)."""
    return Figure(f"years of history, {name}", "history", "BM_YearsOfHistory",
                  counters=(f"large_{counter}", against or f"small_{counter}"), goal=goal, unit=unit)


FIGURES = [
    Figure("journal of 10,000 operations: write", "records", "BM_RecordWrite", "BM_NlohmannDump"),
    Figure("journal of 10,000 operations: read", "records", "BM_RecordRead", "BM_NlohmannParse"),
    Figure("secret screening, 10 MB English prose", "screening", "BM_ContainsSecretLikeText/0", "BM_MemmemPerMarkerOnLowered/0"),
    Figure("secret screening, 10 MB Spanish prose", "screening", "BM_ContainsSecretLikeText/1", "BM_MemmemPerMarkerOnLowered/1"),
    Figure("workspace search, 50,000-file tree", "workspace", "BM_AgentSearchWorkspace", "BM_GitGrepNoIndex", rate=True),
    Figure("project inventory, same tree", "workspace", "BM_ProjectInventory", "BM_Find", rate=True),
    Figure("workspace path resolution", "workspace", "BM_ResolveWorkspacePath"),
    Figure("router::classify with its JSON object", "gateway", "BM_Classify", "BM_LowerCaseFloor"),
    Figure("router decision alone", "gateway", "BM_ClassifyMessage", "BM_LowerCaseFloor"),
    Figure("memory recall, 20,000 memories", "memory_map", "BM_MemoryRecall", "BM_FloorReadAndScanOnce"),
    Figure("migration into an empty storage", "migration", "BM_MigrateIntoEmptyStorage", "BM_ReadAndWriteOnceFloor"),
    Figure("migration merged into a current store", "migration", "BM_MigrateMergingCurrentStore", "BM_ReadAndWriteOnceFloor"),
    Figure("later start after an import", "migration", "BM_SecondStartWithNothingNew"),
    Figure("start to first painted window, fresh home", "shell", "BM_StartToFirstPaintedWindow/0", counters=("kavro_ms", "floor_ms")),
    Figure("start to first painted window, tour seen", "shell", "BM_StartToFirstPaintedWindow/1", counters=("kavro_ms", "floor_ms")),
    Figure("20,000 host calls", "shell", "BM_HostDispatchOfASynchronousCommand/20000", "BM_JsonParseAndWriteAlone/20000"),
    Figure("command host start, no call", "shell", "BM_HostStartWithNoCall"),
    Figure("resident memory, idle program", "shell", "BM_IdleResidentMemory", shown=("resident_MiB",)),
    Figure("conversation store load, 57 MB", "vertex_store", "BM_StoreLoad", "BM_SimdjsonParseFloor"),
    Figure("chat search, two words, 200,000 messages", "vertex_search", "BM_SearchTwoWords", "BM_PlainSubstringFloor"),
    Figure("chat search, first query after start", "vertex_search", "BM_SearchFirstQueryAfterStart"),
    Figure("adaptive mission observation", "agent_runtime", "BM_AdaptiveObservationOnALongMission", "BM_JournalSave/10000"),
    Figure("vertex_steer, chat of 10,000 messages", "pipeline_steer", "BM_SteerDuringATurn", counters=("steer_ms", "save_ms")),
    Figure("conversation store save", "vertex_store", "BM_StoreSave", "BM_NlohmannDumpFloor"),
    Figure("chat snapshot (`vertex_snapshot`), 200,000 messages", "vertex_store", "BM_SnapshotAnswer", "BM_NlohmannDumpFloor"),
    Figure("chat snapshot, 50,000 messages", "vertex_store", "BM_SnapshotAnswerOfAQuarter"),
    Figure("streamed answers through the HTTP client", "vertex_stream", "BM_StreamedAnswersBesideSocket",
           counters=("kavro_ms", "socket_ms")),
    Figure("chat turn besides its engine", "pipeline_turn", "BM_TurnBesideTwoSaves/10000", counters=("turn_ms", "saves_ms")),
    Figure("five chats streaming at once", "pipeline_concurrent", "BM_FiveChatsStreamingAtOnce", counters=("five_ms", "one_ms")),
    Figure("five chats at once: a turn's own processor time", "pipeline_concurrent", "BM_FiveChatsStreamingAtOnce",
           counters=("turn_cpu_five_ms", "turn_cpu_one_ms")),
    Figure("five plain socket reads at once", "pipeline_concurrent", "BM_FiveSocketReadsAtOnce", counters=("five_ms", "one_ms")),
    Figure("stop while the service is silent", "vertex_stream", "BM_StopSeenWhileWaiting"),
    Figure("gateway route selection", "governance", "BM_SelectRoute"),
    Figure("chat of 2,000 messages in the window", "ui", "BM_ChatOf2000MessagesBesideEmptyStart",
           counters=("long_chat_ms", "empty_ms")),
    Figure("long chat, rating press with 2,000 messages in the page", "ui", "BM_LongChatInputBesideSixtyInPage",
           counters=("press_2000_ms", "press_60_ms")),
    Figure("long chat, typed character with 2,000 messages in the page", "ui", "BM_LongChatInputBesideSixtyInPage",
           counters=("key_2000_ms", "key_60_ms")),
    Figure("long day, Enter to one's message painted, full home", "long_day", "BM_LongDay",
           counters=("enter_full_new_ms", "enter_empty_ms")),
    Figure("long day, Enter to one's message painted, last turns", "long_day", "BM_LongDay",
           counters=("enter_last_ms", "enter_empty_ms")),
    Figure("long day, memory added per 100 turns", "long_day", "BM_LongDay",
           shown=("program_private_mib_per_100", "page_private_mib_per_100", "stored_mib_per_100")),
    history("start to the chat list painted", "start_list_ms", 1.5),
    history("start to the newest chat's messages shown", "start_newest_ms", 1.5),
    history("first search after the start", "search_ms", 1.2),
    history("Enter to one's message painted", "enter_ms", 1.2),
    history("a whole turn, Enter to the answer painted", "turn_ms", 1.2),
    history("a rename shown", "rename_ms", 1.2),
    history("a pin shown", "pin_ms", 1.2),
    history("bytes to disk per turn", "turn_disk_bytes", 2, "turn_own_bytes", "bytes"),
    history("bytes written per turn", "turn_written_bytes", 2, "turn_own_bytes", "bytes"),
    history("characters the page receives per turn", "turn_page_chars", 2, "turn_own_bytes", "characters"),
    history("of them, answers of the page's timed reads", "turn_page_polled_chars", None, "turn_own_bytes", "characters"),
    history("bytes to disk per rename", "rename_disk_bytes", 2, "rename_own_bytes", "bytes"),
    history("bytes written per rename", "rename_written_bytes", 2, "rename_own_bytes", "bytes"),
    history("characters the page receives per rename", "rename_page_chars", 2, "rename_own_bytes", "characters"),
    history("of them, answers of the page's timed reads", "rename_page_polled_chars", None, "rename_own_bytes", "characters"),
    history("program's private memory after the start", "program_start_mib", None, unit="MiB"),
    history("page's private memory after the start", "page_start_mib", 1.3, unit="MiB"),
    history("program's private memory after 20 turns", "program_turns_mib", None, unit="MiB"),
    history("page's private memory after 20 turns", "page_turns_mib", 1.3, unit="MiB"),
    Figure("dictation recorder, 60 s", "voice", "BM_DictationRecorderMinuteAt48kHz", counters=("recorder_ms", "copy_ms")),
    Figure("first audio read aloud", "voice_speech", "BM_FirstAudioOfASegment", "BM_FakeFirstByte"),
    Figure("vertex_dictate, 60 s recording", "voice_speech", "BM_DictateSixtySeconds", "BM_DecodeAndHashSixtySeconds"),
    Figure("picture opened in the image editor", "image_editor", "BM_PictureAtTheEditorsCapOpened", counters=("editor_ms", "decode_and_draw_ms")),
    Figure("streamed answer's reveal in the window", "ui", "BM_StreamedAnswerReveal",
           shown=("frames", "dropped_frames", "reveal_updates_per_s")),
    Figure("streamed answer's reveal in the window, below 2,000 messages", "ui", "BM_StreamedAnswerRevealBelowLongChat",
           shown=("frames", "dropped_frames", "reveal_updates_per_s")),
    Figure("streamed answer's reveal in the window: idle page", "ui", "BM_IdlePageFrames", shown=("frames", "dropped_frames")),
    Figure("provider answers as SSE", "provider_stream", "BM_ProviderStreamBesideNode", counters=("kavro_ms", "node_ms")),
    Figure("local model answer as NDJSON", "provider_stream", "BM_ProviderStream/ndjson", "BM_RawSocketFloor/ndjson"),
    Figure("text of a 200-page PDF", "pdf_processing", "BM_ExtractThroughTheWorker", "BM_Pdftotext"),
    Figure("picking a 500 MB file", "intake", "BM_PickAttachment", "BM_Sha256sum"),
    Figure("vertex_export, 26,900 messages", "vertex_export", "BM_Export", counters=("export_ms", "floor_ms")),
    Figure("import of a ChatGPT export, 2,000 chats, 100,000 messages", "history_import", "BM_ImportChatgptExport",
           "BM_SimdjsonParseExport", goal=3.0),
    Figure("computer-use look, 1920 x 1080", "computer", "BM_CaptureModelImageAndThumbnail", "BM_FfmpegX11GrabOnePng"),
    Figure("local analysis of a 500 MB text", "intake", "BM_LocalAnalysisText", "BM_WcLm"),
    Figure("agent_preview, 1 MB Markdown", "chat_preview", "BM_HostPreviewMarkdown1MB", "BM_Sha256sumMarkdown1MB"),
    Figure("source snapshot, 200 files", "execution", "BM_SourceSnapshot", "BM_TarToDevNull"),
    Figure("Markdown to Word, 256 KiB", "artifacts", "BM_MarkdownToDocx", "BM_LibreOfficeTextToDocx"),
    Figure("table to XLSX, 32,768 cells", "artifacts", "BM_TableToXlsx", "BM_OpenpyxlTable"),
    Figure("WAV probe, 30 minutes", "media", "BM_ProbeThirtyMinuteWav", "BM_FfprobeAndFfmpegByHand"),
    Figure("web reader, 256 KiB page", "web_read", "BM_WebReaderPage", "BM_CurlPage"),
    Figure("deep-research run", "research", "BM_DeepResearchRun", "BM_SameAnswersAsPlainCalls"),
    Figure("fact audit's material and patches", "research", "BM_FactAuditMaterialAndPatches", "BM_LineCountFloor"),
    Figure("candidate pages of a web search", "candidate_sources", "BM_ReadTwentySevenCandidates", "BM_SevenRoundsOfOneDelayedPage"),
    Figure("delegation to two specialists", "delegation", "BM_TwoSpecialistsSideBySide", "BM_OneSpecialistAlone"),
    Figure("governance state save, 8.3 MB", "governance", "BM_SaveState8MiB", "BM_WriteAndSyncOnce8MiB"),
]

# The parts of a benchmark's reported name that only say how it ran.
RUN_SETTING = re.compile(r"^(iterations|repeats|min_time|threads):|^(real_time|manual_time|process_time)$")
BINARY_PREFIX = "kavro_bench_"
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
SLOWER_MARK = 1.25


def base_name(reported: str) -> str:
    return "/".join(part for part in reported.split("/") if not RUN_SETTING.search(part))


def stated_ratios(readme: Path) -> dict[str, str]:
    """The ratio column of the README's figures table, by figure name."""
    stated = {}
    in_figures = False
    for line in readme.read_text(encoding="utf-8").splitlines():
        if line.startswith("## "):
            in_figures = line.strip() == "## Figures"
            continue
        if not in_figures or not line.startswith("| "):
            continue
        cells = [cell.strip() for cell in line.strip().strip("|").split(" | ")]
        if len(cells) == 4 and cells[0] != "figure":
            stated[cells[0]] = cells[3]
    return stated


def first_number(text: str) -> float | None:
    found = re.search(r"\d[\d,]*(?:\.\d+)?", text)
    return float(found.group(0).replace(",", "")) if found else None


def run_binary(binary: Path, bench_filter: str | None, repetitions: int) -> list[dict]:
    """Runs one benchmark binary, its console output shown as it goes; its results, or none."""
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = Path(out.name)
    command = [str(binary), f"--benchmark_out={out_path}", "--benchmark_out_format=json"]
    if bench_filter:
        command.append(f"--benchmark_filter={bench_filter}")
    if repetitions > 1:
        command.append(f"--benchmark_repetitions={repetitions}")
    print(f"== {binary.name}", flush=True)
    try:
        subprocess.run(command, check=False)
        return json.loads(out_path.read_text(encoding="utf-8")).get("benchmarks", [])
    except (OSError, ValueError) as error:
        print(f"   no results from {binary.name}: {error}", flush=True)
        return []
    finally:
        out_path.unlink(missing_ok=True)


def pick(results: list[dict], name: str) -> dict | None:
    """The benchmark's median over repetitions where there are some, else its one run."""
    runs = [r for r in results if base_name(r.get("run_name", r["name"])) == name and not r.get("error_occurred")]
    medians = [r for r in runs if r.get("aggregate_name") == "median"]
    if medians:
        return medians[0]
    singles = [r for r in runs if r.get("run_type", "iteration") == "iteration"]
    return singles[0] if singles else None


def ms(result: dict) -> float:
    return result["real_time"] * TO_MS[result.get("time_unit", "ns")]


def measured(figure: Figure, results: list[dict]) -> tuple[str, float | None]:
    """What the run gave for the figure, as text, and its ratio where it has one, from the results of
    the figure's own binary."""
    kavro = pick(results, figure.kavro)
    if kavro is None:
        return "not measured (failed or skipped)", None
    if figure.counters:
        ours, floor = (kavro.get(name) for name in figure.counters)
        if ours is None or floor is None or floor == 0:
            return "not measured", None
        return f"{ours:.4g} {figure.unit} against {floor:.4g} {figure.unit}", ours / floor
    if figure.shown:
        return ", ".join(f"{name} {kavro.get(name, float('nan')):.4g}" for name in figure.shown), None
    if figure.floor is None:
        return f"{ms(kavro):.4g} ms", None
    floor = pick(results, figure.floor)
    if floor is None:
        return f"{ms(kavro):.4g} ms, floor not measured", None
    if figure.rate:
        ours, theirs = kavro.get("items_per_second"), floor.get("items_per_second")
        if not ours or not theirs:
            return "no rate reported", None
        return f"{ours:,.0f}/s against {theirs:,.0f}/s", theirs / ours
    return f"{ms(kavro):.4g} ms against {ms(floor):.4g} ms", ms(kavro) / ms(floor)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.environ.get("BUILD_DIR", "build"), help="the build folder")
    parser.add_argument("--only", nargs="*", default=[], help="only the figures whose name holds one of these words")
    parser.add_argument("--repetitions", type=int, default=1, help="repetitions of each benchmark; medians are compared")
    arguments = parser.parse_args()

    build = Path(arguments.build)
    if not build.is_absolute():
        build = ROOT / build
    wanted = [f for f in FIGURES if not arguments.only or any(word.lower() in f.name.lower() for word in arguments.only)]

    # Results by binary: two binaries may hold benchmarks of the same name (each its own floor), so
    # a figure's benchmarks are looked for only among its own binary's results.
    results: dict[str, list[dict]] = {}
    if arguments.only:
        by_binary: dict[str, set[str]] = {}
        for figure in wanted:
            names = by_binary.setdefault(figure.binary, set())
            names.update(n.split("/")[0] for n in (figure.kavro, figure.floor) if n)
        for binary, names in sorted(by_binary.items()):
            path = build / "bench" / f"{BINARY_PREFIX}{binary}"
            if path.exists():
                results[binary] = run_binary(path, "^(" + "|".join(sorted(names)) + ")(/|$)", arguments.repetitions)
            else:
                print(f"== {path.name}: not built", flush=True)
    else:
        for path in sorted((build / "bench").glob(f"{BINARY_PREFIX}*")):
            if path.is_file() and os.access(path, os.X_OK):
                results[path.name.removeprefix(BINARY_PREFIX)] = run_binary(path, None, arguments.repetitions)

    stated = stated_ratios(ROOT / "README.md")
    width = max(len(f.name) for f in wanted) if wanted else 10
    print()
    print(f"{'figure':<{width}}  {'ratio now':>9}  {'README':>12}  measured")
    for figure in wanted:
        text, ratio = measured(figure, results.get(figure.binary, []))
        said = stated.get(figure.name, "—")
        said_number = first_number(said)
        mark = ""
        if ratio is not None and said_number and ratio > said_number * SLOWER_MARK:
            mark = "  << slower than the README states"
        now = f"{ratio:.3g}" if ratio is not None else "—"
        if figure.goal is not None and ratio is not None:
            mark += f"  goal {figure.goal:g}: {'met' if ratio <= figure.goal else 'NOT MET'}"
        elif figure.goal is not None:
            mark += f"  goal {figure.goal:g}: not measured"
        print(f"{figure.name:<{width}}  {now:>9}  {said:>12}  {text}{mark}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
