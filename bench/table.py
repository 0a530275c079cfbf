"""Prints tilepeek_bench's JSON output as one table: each figure, its floor,
the ratio and the target the ratio (or the figure) is measured against."""
import json
import os
import platform
import sys


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def ms(value):
    return f"{value:.3f} ms" if value < 10 else f"{value:.1f} ms"


def table_lines(headers, widths, rows):
    lines = ["| " + " | ".join(h.ljust(w) for h, w in zip(headers, widths)) + " |",
             "|" + "|".join("-" * (w + 2) for w in widths) + "|"]
    for r in rows:
        lines.append("| " + " | ".join(c.ljust(w) for c, w in zip(r, widths)) + " |")
    return lines


def main(path, merge=False):
    with open(path) as f:
        runs = {b["name"]: b for b in json.load(f)["benchmarks"]
                if b.get("run_type", "iteration") == "iteration"}

    def get(name):
        for key, run in runs.items():
            if key.startswith(name + "/") or key == name:
                return run
        return None

    rows = []
    failed = []

    def add(label, run_name, floor_label, target, extra=None):
        run = get(run_name)
        if run is None:
            return
        if run.get("error_occurred"):
            message = f"{run['name']}: {run.get('error_message', '')}"
            if message not in failed:
                failed.append(message)
            rows.append((label, "FAILED: " + run.get("error_message", ""),
                         "", "", target))
            return
        time = run["real_time"]
        unit = run.get("time_unit", "ns")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
        measured = ms(time * scale)
        if extra:
            measured, floor, ratio = extra(run)
        else:
            floor = f"{ms(run['floor_ms'])} {floor_label}"
            ratio = f"{run['ratio']:.2f}"
        rows.append((label, measured, floor, ratio, target))

    for page in (0, 520, 1104):
        add(f"decode page {page} (40 sprites + palettes, stdio)",
            f"decode_page/page:{page}", "same bytes from memory",
            "<= 3" if page == 0 else "on record")
    for page in (0, 520, 1104):
        add(f"draw_page {page} on a 16-bit memory bitmap",
            f"draw_page_on_memory_bitmap/page:{page}", "pixels + labels, decoded",
            "<= 1.2")
    formats = ("2bpp", "3bpp", "4bpp", "8bpp", "mode7")
    for f, name in enumerate(formats):
        add(f"decode a {name} page (40 4x4 sprites, stride 8, stdio)",
            f"decode_page_of_format/format:{f}", "same bytes from memory",
            "on record")
    for f, name in enumerate(formats):
        add(f"draw_page of {name} sprites on a 16-bit memory bitmap",
            f"draw_page_of_format/format:{f}", "pixels + labels, decoded",
            "<= 1.2")
    for zoom in (1, 2, 3, 4):
        add(f"draw_raw_view at zoom {zoom}, widest, on a memory bitmap",
            f"draw_raw_view_on_memory_bitmap/zoom:{zoom}",
            "pixels known beforehand", "on record")
    add("draw_page 0 on the X11 screen (Xvfb), flushed", "draw_page_on_screen",
        "off-screen + 1 blit, flushed", "<= 4")
    for zoom in (1, 2):
        add(f"draw_raw_view at zoom {zoom}, widest, on the X11 screen",
            f"draw_raw_view_on_screen/zoom:{zoom}",
            "off-screen + 1 blit, flushed", "<= 4")
    add("draw_inspector of sprite 0 on the X11 screen", "draw_inspector_on_screen",
        "off-screen + 1 blit, flushed", "<= 4")
    add("export all 1144 sprites as PNG files", "export_all_sprites",
        "zlib as libpng drives it + 1144 plain writes", "<= 2")
    add("the same, against zlib alone", "export_all_sprites", "", "on record",
        lambda r: (ms(r["real_time"]),
                   f"{ms(r['zlib_only_ms'])} zlib as libpng drives it",
                   f"{r['zlib_only_ratio']:.2f}"))
    # The parallel figures on 1 to 8 threads, each against its floor on
    # one. The default jobs (online CPUs, at most 8) has the parallel
    # target, on record only where the machine has fewer than 4 cores.
    cores = os.cpu_count() or 1
    default_jobs = min(8, cores)

    def on_jobs(label, run_name, floor_label, single, parallel):
        for jobs in (1, 2, 4, 8):
            if jobs == 1 and single:
                target = single
            elif jobs == default_jobs:
                target = parallel if cores >= 4 else "on record (< 4 cores)"
            else:
                target = "on record"
            add(f"{label}, {jobs} job{'s' if jobs > 1 else ''}",
                f"{run_name}/jobs:{jobs}", floor_label, target)

    on_jobs("tilepeek-export sprites, whole process", "export_sprites_command",
            "zlib as libpng drives it + 1144 plain writes, 1 thread", "",
            "<= 1.0")
    on_jobs("export the whole contact sheet", "export_contact_sheet",
            "zlib as libpng drives it, 1 thread", "<= 1.3", "<= 0.7")
    on_jobs("import all 1144 unchanged sprite PNGs", "import_unchanged_sprites",
            "libpng decoding the same files, 1 thread", "<= 1.5", "<= 0.8")
    add("diff of two images, 3 sprites changed, with picture",
        "diff_two_images", "both decoded from memory + zlib on the picture",
        "<= 1.5")
    add("64 one-record IPS patches on a 64 MiB image", "many_tiny_patches",
        "the same files read, their bytes written", "<= 2")
    add("relocate 1144 sprites in a 4 MiB hack", "relocate_hack/MiB:4",
        "one rolling-hash pass over the hack", "<= 1.5")
    add("relocate 1144 sprites in a 16 MiB hack", "relocate_hack/MiB:16",
        "one rolling-hash pass over the hack", "<= 1.5")
    add("read a 16 MiB catalogue of 65,536 sprites", "read_largest_catalogue",
        "nlohmann's accept: the text parsed, nothing built", "<= 3")
    add("check's peak memory, 16 MiB catalogue, costliest shape",
        "check_peak_memory", "", "<= 64 MiB",
        lambda r: (f"{r['peak_above_MiB']:.1f} MiB",
                   f"above a one-sprite catalogue's {r['floor_MiB']:.1f} MiB "
                   f"({r.get('label', '')})", ""))
    add("relocate: the demo's commonest tile over 4 MiB", "relocate_costly_hack/case:0",
        "one rolling-hash pass over the hack", "on record")
    add("relocate: the demo shifted 1 byte, to 64 MiB", "relocate_costly_hack/case:1",
        "one rolling-hash pass over the hack", "on record")
    add("relocate: 1 tile everywhere, 1 MiB, 16 listed", "relocate_costly_hack/case:2",
        "one rolling-hash pass over the hack", "on record")
    names = ("lz1", "lz2", "lz5", "hal")
    for i, name in enumerate(names):
        add(f"unpack 64 KiB of tiles, {name}", f"unpack_64k/format:{i}",
            "copying 64 KiB", "on record",
            lambda r: (ms(r["real_time"]),
                       f"{ms(r['floor_ms'])} copying 64 KiB "
                       f"(packed {int(r['packed'])} bytes)", f"{r['ratio']:.1f}"))
    for kind, tiles in (("tiles", 1), ("random bytes", 0)):
        for i, name in enumerate(names):
            add(f"pack 64 KiB of {kind}, {name}", f"pack_64k/format:{i}/tiles:{tiles}",
                "", "on record",
                lambda r: (ms(r["real_time"]),
                           f"{ms(r['floor_ms'])} unpacking the "
                           f"{int(r['packed'])} bytes it made", f"{r['ratio']:.0f}"))
    for i, name in enumerate(names):
        add(f"scan 4 MiB with 64 {name} blocks, 8 jobs", f"scan_4mib/format:{i}",
            "", "on record",
            lambda r: (ms(r["real_time"]),
                       f"{ms(r['floor_ms'])} the same on 1 job "
                       f"({int(r['finds'])} finds, {int(r['at_offset'])} at a block)",
                       f"{r['ratio']:.2f}"))
    for i, name in enumerate(names):
        add(f"scan the demo image (zero runs), {name}, 8 jobs",
            f"scan_demo/format:{i}", "", "on record",
            lambda r: (ms(r["real_time"]),
                       f"{ms(r['floor_ms'])} the same on 1 job "
                       f"({int(r['finds'])} finds)", f"{r['ratio']:.2f}"))
    for i, name in ((1, "lz2"), (3, "hal")):
        add(f"load an image with 8 {name} blocks, 80 KiB of tiles",
            f"load_packed_blocks/format:{i}", "", "on record",
            lambda r: (ms(r["real_time"]),
                       f"{ms(r['floor_ms'])} the same tiles unpacked "
                       f"(packed {int(r['packed'])} bytes)", f"{r['ratio']:.2f}"))
    add("start-up to first page, median of 9", "viewer_start_up", "", "<= 60 ms",
        lambda r: (ms(r["median_ms"]),
                   f"window up at {ms(r['window_median_ms'])}; "
                   f"min {ms(r['min_ms'])}, max {ms(r['max_ms'])}", ""))
    add("viewer peak resident memory", "viewer_start_up", "", "<= 16 MiB",
        lambda r: (f"{r['peak_rss_MiB']:.1f} MiB", "29 pages and back, 1 S", ""))

    headers = ("figure", "measured", "floor", "ratio", "target")
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(headers)]
    lines = [f"machine: {os.cpu_count()} cores, {cpu_model()}", ""]
    lines += table_lines(headers, widths, rows)
    print("\n".join(lines))
    for f in failed:
        print(f"failed: {f}", file=sys.stderr)
    if record and not failed:
        put_in_readme(record, lines, rows, headers, merge)
    return 1 if failed else 0


BEGIN = "<!-- the table bench/run printed; BENCH_RECORD=1 bench/run remakes it -->"
END = "<!-- end of the table -->"


def split_row(line):
    return [cell.strip() for cell in line.strip().strip("|").split("|")]


def merged_rows(old_lines, rows):
    """The recorded rows with those of this run put in their place, by
    figure; a figure the record lacks goes after the one before it in this
    run."""
    measured = {r[0]: r for r in rows}
    merged = [measured.get(cells[0], tuple(cells))
              for cells in map(split_row, old_lines) if len(cells) == 5]
    labels = [r[0] for r in merged]
    for i, r in enumerate(rows):
        if r[0] not in labels:
            at = labels.index(rows[i - 1][0]) + 1 if i > 0 else 0
            merged.insert(at, r)
            labels.insert(at, r[0])
    return merged


def put_in_readme(path, lines, rows, headers, merge):
    """Puts the table between the two markers of the benchmarks' README, so
    that no figure there is typed by hand. With `merge` (a run of some of
    the benchmarks), only the rows this run measured are replaced, and the
    columns keep at least their recorded widths."""
    with open(path) as f:
        text = f.read()
    start, end = text.index(BEGIN) + len(BEGIN), text.index(END)
    if merge:
        table = [l for l in text[start:end].split("\n") if l.startswith("|")]
        # The separator row's dashes: each column's width and its 2 spaces.
        widths = [len(d) - 2 for d in table[1].strip("|").split("|")]
        all_rows = merged_rows(table[2:], rows)
        widths = [max(w, *(len(r[i]) for r in all_rows))
                  for i, w in enumerate(widths)]
        lines = lines[:2] + table_lines(headers, widths, all_rows)
    with open(path, "w") as f:
        f.write(text[:start] + "\n" + "\n".join(lines) + "\n" + text[end:])


if __name__ == "__main__":
    record = sys.argv[2] if len(sys.argv) > 2 else None
    sys.exit(main(sys.argv[1], len(sys.argv) > 3 and sys.argv[3] == "--merge"))
