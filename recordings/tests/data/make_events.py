#!/usr/bin/python3
"""Writes the small recordings with markers the event and epoch tests read,
and what MNE makes of them.

The files are written byte by byte (make_recordings.py's EDF writer, and the
plain text and 16-bit samples of BrainVision), then read back with MNE, which
shares no code with the reader under test.  events.gdf is the BDF file
converted by save2gdf (Debian's biosig-tools), its Status codes in GDF's event
table; MNE cannot read the GDF 2.51 header save2gdf writes, so the test holds
it to the BDF file's events.  events_plus.gdf, onsets.gdf and markers.gdf are
save2gdf's tables with time stamps (modes 7 and 5) of the EDF+ file, of it
without durations and of the BrainVision file; the first two are held to the
events MNE finds in their EDF+ files.  events_expected.txt holds, for
each file, the events MNE finds:

    FILE name
    EVENT frame code        (one a line, in time order)

and for each epoching the tests try, the average MNE gives:

    ERP name codes tmin tmax baseline reject
    KEPT n
    TIMES first_ms frames
    one line a frame: each data channel's average in microvolts

The calls are those the README names: mne.find_events(raw,
stim_channel='Status', shortest_event=1) for the BDF file's Status channel,
mne.events_from_annotations(raw) for EDF+, BrainVision and Neuroscan CNT
(whose reader gives each table entry as an annotation of its stimulus type), and
mne.Epochs(raw, events, event_id, tmin, tmax, baseline, reject,
preload=True).average().

Run from this folder: /usr/bin/python3 make_events.py
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

from make_recordings import write_cnt, write_edf

RATE = 128  # not a divisor of 1000: -100 ms is 12.8 frames, which MNE rounds to 13


def waves(frames, channels, seed, events=(), bump=(), amplitude=20.0):
    """Sines of each channel's own period, a little noise, and after each
    event (frame, code) a bump of the code's size."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)
    out = np.zeros((channels, frames))
    for c in range(channels):
        out[c] = amplitude * np.sin(2 * np.pi * t / (23.0 + 7 * c) + c) + rng.normal(0, 2.0, frames)
        for frame, code in events:
            shape = np.exp(-0.5 * ((t - frame - 38) / 6.0) ** 2)
            out[c] += (5.0 + 3.0 * code) * (c + 1) * shape
    for frame, channel, size in bump:
        out[channel, frame:frame + 3] += size
    return out


def bdf_file():
    """Four channels and a Status channel whose bit 20 (the amplifier's
    'in range' flag) is always set: only the low 16 bits carry the codes."""
    seconds = 9
    frames = seconds * RATE
    events = [(100, 1), (230, 2), (360, 1), (490, 2), (620, 1), (750, 2), (880, 3), (1140, 1)]
    status = np.full(frames, 1 << 20, dtype=int)
    for frame, code in events:
        status[frame:frame + 4] |= code
    # A code that rises from 3 to 5 without going back to 0 is a second
    # event; one that falls from 5 to 4 is none.
    status[884:888] = (1 << 20) | 5
    status[888:892] = (1 << 20) | 4
    signal = waves(frames, 4, 1, events, bump=[(620 + 20, 1, 400.0)])  # one epoch of code 1 to reject
    channels = []
    for label, row in zip(("Fz", "Cz", "Pz", "Oz"), signal):
        channels.append(dict(label=label, unit="uV", pmin=-262144, pmax=262143, dmin=-8388608, dmax=8388607,
                             spr=RATE, digital=np.round(row * 32).astype(int)))
    # A physical range unlike the digital one: the codes are the stored integers.
    channels.append(dict(label="Status", unit="Boolean", pmin=-8388608, pmax=8388607, dmin=-8388608,
                         dmax=8388607, spr=RATE, digital=status))
    write_edf("events.bdf", channels, 1, seconds, bdf=True)


def tal(onset, duration, text):
    return ("+%g\x15%g\x14%s\x14\x00" % (onset, duration, text)).encode() if duration else \
           ("+%g\x14%s\x14\x00" % (onset, text)).encode()


def edf_plus_file(path="events_plus.edf", durations=True):
    """EDF+ with annotations in an order that is not sorted, one that MNE
    leaves out by its name (BAD_...), and one noisy channel, FT7; without
    durations, the annotations of a GDF table of mode 5."""
    seconds = 8
    frames = seconds * RATE
    notes = [(1.5, 0, "stim/B"), (2.25, 0.5, "stim/A"), (3.3, 0, "stim/B"), (4.0, 0.2, "BAD_blink"),
             (4.71, 0, "stim/A"), (6.0, 0, "stim/B")]
    if not durations:
        notes = [(onset, 0, text) for onset, _, text in notes]
    events = [(int(round(onset * RATE)), 1 if text == "stim/A" else 2) for onset, _, text in notes
              if not text.startswith("BAD")]
    signal = waves(frames, 5, 2, events)
    signal[1] = np.random.default_rng(3).normal(0, 120.0, frames)  # FT7: a loose electrode
    channels = []
    for label, row in zip(("Fp1", "FT7", "C3", "C4", "O1"), signal):
        channels.append(dict(label=label, unit="uV", pmin=-3276.8, pmax=3276.7, dmin=-32768, dmax=32767,
                             spr=RATE, digital=np.clip(np.round(row * 10), -32768, 32767).astype(int)))
    annotations = b""
    for r in range(seconds):
        block = ("+%g\x14\x14\x00" % r).encode()
        block += b"".join(tal(o, d, t) for o, d, t in notes if r <= o < r + 1)
        assert len(block) <= 2 * RATE
        annotations += block + b"\x00" * (2 * RATE - len(block))
    channels.append(dict(label="EDF Annotations", unit="", pmin=-1, pmax=1, dmin=-32768, dmax=32767, spr=RATE,
                         digital=annotations))
    write_edf(path, channels, 1, seconds, reserved="EDF+C")


def brainvision_file():
    seconds, rate = 6, 125
    frames = seconds * rate
    markers = [("New Segment", "", 1), ("Stimulus", "S  1", 101), ("Response", "R255", 140),
               ("Stimulus", "S  2", 226), ("Comment", "eyes open", 300), ("Stimulus", "S  1", 351),
               ("Stimulus", "S  2", 476), ("Response", "R255", 520), ("Stimulus", "S  1", 601)]
    events = [(pos - 1, int(text[1:])) for kind, text, pos in markers if kind == "Stimulus"]
    signal = waves(frames, 3, 4, events)
    with open("events.vhdr", "w", encoding="utf-8", newline="\r\n") as out:
        out.write("Brain Vision Data Exchange Header File Version 1.0\n"
                  "; written by make_events.py\n\n"
                  "[Common Infos]\nCodepage=UTF-8\nDataFile=events.eeg\nMarkerFile=events.vmrk\n"
                  "DataFormat=BINARY\nDataOrientation=MULTIPLEXED\nNumberOfChannels=3\n"
                  "SamplingInterval=8000\n\n[Binary Infos]\nBinaryFormat=INT_16\n\n"
                  "[Channel Infos]\nCh1=F3,,0.1,\u00b5V\nCh2=Cz,,0.1,\u00b5V\nCh3=F4,,0.1,\u00b5V\n")
    with open("events.vmrk", "w", encoding="utf-8", newline="\r\n") as out:
        out.write("Brain Vision Data Exchange Marker File, Version 1.0\n\n"
                  "[Common Infos]\nCodepage=UTF-8\nDataFile=events.eeg\n\n[Marker Infos]\n")
        for k, (kind, text, pos) in enumerate(markers):
            out.write("Mk%d=%s,%s,%d,1,0\n" % (k + 1, kind, text, pos))
    with open("events.eeg", "wb") as out:
        out.write(np.round(signal.T * 10).astype("<i2").tobytes())


def gdf_table(path):
    """The event table of a GDF 2 file as it stands: its mode, and each
    event's position from 0, type and duration (0 where the table has none)."""
    data = open(path, "rb").read()
    channels = int.from_bytes(data[252:254], "little")
    header = int.from_bytes(data[184:186], "little") * 256
    records = int.from_bytes(data[236:244], "little")
    sizes = {3: 2, 4: 2, 5: 4, 16: 4, 17: 8, 279: 3}
    spr = np.frombuffer(data, "<u4", channels, 256 + 216 * channels)
    types = np.frombuffer(data, "<u4", channels, 256 + 220 * channels)
    at = header + records * sum(int(n) * sizes[int(t)] for n, t in zip(spr, types))
    mode, count = data[at], int.from_bytes(data[at + 1:at + 4], "little")
    at += 8
    pos = np.frombuffer(data, "<u4", count, at).astype(int) - 1
    typ = np.frombuffer(data, "<u2", count, at + 4 * count).astype(int)
    dur = np.frombuffer(data, "<u4", count, at + 8 * count).astype(int) if mode & 2 else np.zeros(count, int)
    assert len(data) == at + count * (6 + (6 if mode & 2 else 0) + (8 if mode & 4 else 0))
    return mode, pos, typ, dur


def without_tags(path, out):
    """The GDF file with its variable header cut out, which MNE's reader
    (1.3) needs: it takes the channel headers for the end of the header."""
    data = bytearray(open(path, "rb").read())
    channels = int.from_bytes(data[252:254], "little")
    header = int.from_bytes(data[184:186], "little") * 256
    data[184:186] = (channels + 1).to_bytes(2, "little")
    open(out, "wb").write(bytes(data[:256 * (channels + 1)] + data[header:]))


def gdf_files(folder):
    """save2gdf's GDF files of event tables of mode 7 (positions, types,
    channels, durations and time stamps) and mode 5 (no channels and
    durations): from the EDF+ file, from it without durations, and from the
    BrainVision file with the date of its first marker as recorders write it
    (without it the library reads no marker after the first).  Returns the
    source file each was converted from, which MNE reads."""
    sources = {"events_plus.gdf": "events_plus.edf", "onsets.gdf": os.path.join(folder, "onsets.edf"),
               "markers.gdf": os.path.join(folder, "events.vhdr")}
    edf_plus_file(sources["onsets.gdf"], durations=False)
    for name in ("events.vhdr", "events.eeg"):
        shutil.copy(name, folder)
    marks = open("events.vmrk", encoding="utf-8", newline="").read()
    marks = marks.replace("Mk1=New Segment,,1,1,0\r\n", "Mk1=New Segment,,1,1,0,20200101100000000000\r\n")
    open(os.path.join(folder, "events.vmrk"), "w", encoding="utf-8", newline="").write(marks)
    for name, source in sources.items():
        subprocess.run(["save2gdf", "-f=GDF", source, name], check=True, stdout=subprocess.DEVNULL)
    assert [gdf_table(name)[0] for name in sources] == [7, 5, 7]
    return sources


def cnt_offset(frame, channels):
    """Where a Neuroscan event table places an event MNE reads at this
    frame: the byte offset of the sample after it."""
    return 900 + 75 * channels + 2 * channels * (frame + 1)


def cnt_files():
    """A continuous Neuroscan file whose type 2 event table holds stimulus
    types 1, 2 and 10 (which MNE numbers by their sorted descriptions, "10"
    before "2"), one event at the first sample (which MNE places before it
    and leaves out) and one offset inside a sample; and two short files with
    tables of type 1 and of type 3 (offsets in samples)."""
    seconds = 8
    frames = seconds * RATE
    events = [(110, 1), (240, 2), (370, 10), (500, 1), (630, 2), (760, 10), (890, 1)]
    signal = waves(frames, 4, 5, [(f, c % 7) for f, c in events], bump=[(500 + 30, 2, 400.0)])
    labels = ["F3", "Fz", "F4", "Pz"]
    table = [(stim, cnt_offset(frame, 4), 0.0) for frame, stim in events]
    table.insert(0, (3, cnt_offset(-1, 4), 0.0))       # at the first sample
    table.append((3, cnt_offset(1000, 4) + 3, 0.25))  # inside a sample, with a latency
    write_cnt("events.cnt", labels, np.clip(np.round(signal.T * 10), -32768, 32767).astype(int), RATE,
              [20.48] * 4, [0] * 4, table)
    short = np.clip(np.round(waves(2 * RATE, 2, 6).T * 10), -32768, 32767).astype(int)
    write_cnt("events1.cnt", labels[:2], short, RATE, [20.48] * 2, [0] * 2,
              [(5, cnt_offset(20, 2), 0.0), (4, cnt_offset(100, 2), 0.0), (5, cnt_offset(200, 2), 0.0)], table_type=1)
    write_cnt("events3.cnt", labels[:2], short, RATE, [20.48] * 2, [0] * 2,
              [(7, 300, 0.0), (8, 400, 0.0), (7, 480, 0.0)], table_type=3)


# The epochings compared: file, event ids, tmin, tmax (s), baseline, reject (uV or None).
EPOCHINGS = [
    ("events.bdf", [1], -0.1, 0.5, (None, 0), 100.0),
    ("events.bdf", [2, 3], -0.2, 0.3, (-0.2, -0.05), None),
    ("events.bdf", [1, 2], 0.0, 0.25, None, None),
    ("events_plus.edf", [1], -0.1, 0.4, (None, 0), None),
    ("events.vhdr", [1, 2], -0.05, 0.3, (None, 0), None),
    ("events.cnt", [1], -0.1, 0.4, (None, 0), 100.0),
]


def main():
    bdf_file()
    edf_plus_file()
    brainvision_file()
    cnt_files()
    subprocess.run(["save2gdf", "-f=GDF", "events.bdf", "events.gdf"], check=True, stdout=subprocess.DEVNULL)
    folder = tempfile.mkdtemp()
    converted = gdf_files(folder)

    import mne
    mne.set_log_level("ERROR")

    def read(name):
        if name.endswith(".bdf"):
            return mne.io.read_raw_bdf(name, preload=True)
        if name.endswith(".edf"):
            return mne.io.read_raw_edf(name, preload=True)
        if name.endswith(".cnt"):
            return mne.io.read_raw_cnt(name, preload=True)
        return mne.io.read_raw_brainvision(name, preload=True)

    def events_of(name, raw):
        if name.endswith(".bdf"):
            return mne.find_events(raw, stim_channel="Status", shortest_event=1)
        events, _ = mne.events_from_annotations(raw)
        return events

    with open("events_expected.txt", "w") as out:
        for name in ("events.bdf", "events_plus.edf", "events.vhdr", "events.cnt", "events1.cnt", "events3.cnt"):
            raw = read(name)
            out.write("FILE %s\n" % name)
            for frame, _, code in events_of(name, raw):
                out.write("EVENT %d %d\n" % (frame, code))
        # The GDF files: the events MNE finds in the EDF+ file each was
        # converted from.  MNE's reader cannot open them (it takes the channel
        # headers for the end of the header, and save2gdf's record length of
        # one sample for a fault), but of a copy without the variable header
        # it reads the positions and types of their tables as they stand.
        for name in ("events_plus.gdf", "onsets.gdf"):
            out.write("FILE %s\n" % name)
            for frame, _, code in events_of(converted[name], read(converted[name])):
                out.write("EVENT %d %d\n" % (frame, code))
        from mne.io.edf.edf import _read_gdf_header
        for name in converted:
            _, pos, typ, _ = gdf_table(name)
            without_tags(name, os.path.join(folder, "plain.gdf"))
            _, mne_pos, mne_typ, _, _ = _read_gdf_header(os.path.join(folder, "plain.gdf"), ())["events"]
            assert np.array_equal(mne_pos.astype(int), pos) and np.array_equal(mne_typ, typ), name
        shutil.rmtree(folder)
        for name, codes, tmin, tmax, baseline, reject in EPOCHINGS:
            raw = read(name)
            events = events_of(name, raw)
            picks = mne.pick_types(raw.info, eeg=True)
            epochs = mne.Epochs(raw, events, {str(c): c for c in codes}, tmin, tmax, baseline=baseline,
                                reject=None if reject is None else dict(eeg=reject * 1e-6), picks=picks,
                                preload=True)
            evoked = epochs.average()
            out.write("ERP %s %s %g %g %s %s\n" % (
                name, ",".join(map(str, codes)), tmin, tmax,
                "none" if baseline is None else "%s:%g" % ("start" if baseline[0] is None else "%g" % baseline[0],
                                                          baseline[1]),
                "none" if reject is None else "%g" % reject))
            out.write("KEPT %d\n" % len(epochs))
            out.write("TIMES %.6g %d\n" % (evoked.times[0] * 1000, len(evoked.times)))
            for frame in evoked.data.T:
                out.write(" ".join("%.9g" % (v * 1e6) for v in frame) + "\n")


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(sys.argv[0])))
    main()
