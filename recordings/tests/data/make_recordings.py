#!/usr/bin/python3
"""Writes the small recordings the tests read, and the values they must give.

EDF, EDF+, BDF, BrainVision and Neuroscan CNT files are written here byte by
byte (the formats are plain fixed-width headers and little-endian integers);
the GDF file is converted from the EDF one by save2gdf (Debian's biosig-tools)
and the EEGLAB datasets are MATLAB files written by scipy.io.savemat.  Every file
is then read back with MNE, a reader that shares no code with the one under
test, and what MNE sees is stored in expected.txt:

    FILE name
    RATE hz
    FRAMES n
    LABELS, then each label after a tab
    one line a frame: the data channels' values in microvolts

Run from this folder: /usr/bin/python3 make_recordings.py
"""
import os
import subprocess
import sys

import numpy as np


def field(text, width):
    data = text.encode("ascii")
    assert len(data) <= width, text
    return data + b" " * (width - len(data))


def number(value, width=8):
    text = ("%d" % value) if float(value).is_integer() else ("%.8g" % value)
    return field(text[:width], width)


def write_edf(path, channels, record_seconds, records, bdf=False, reserved=""):
    """channels: dicts with label, unit, pmin, pmax, dmin, dmax, spr, digital
    (the digital samples, spr * records of them)."""
    ns = len(channels)
    head = bytearray()
    head += (b"\xffBIOSEMI" if bdf else field("0", 8))
    head += field("X X X X" if reserved.startswith(("EDF+", "BDF+")) else "test", 80)
    head += field("Startdate 01-JAN-2020 X X X" if reserved.startswith(("EDF+", "BDF+")) else "fixture", 80)
    head += field("01.01.20", 8) + field("10.00.00", 8)
    head += number(256 * (ns + 1)) + field(reserved or ("24BIT" if bdf else ""), 44)
    head += number(records) + number(record_seconds) + number(ns, 4)
    for key, width in (("label", 16), ("transducer", 80), ("unit", 8), ("pmin", 8), ("pmax", 8),
                       ("dmin", 8), ("dmax", 8), ("prefilter", 80), ("spr", 8), ("reserved", 32)):
        for c in channels:
            value = c.get(key, "")
            head += number(value, width) if isinstance(value, (int, float)) else field(value, width)
    assert len(head) == 256 * (ns + 1)
    body = bytearray()
    for r in range(records):
        for c in channels:
            if isinstance(c["digital"], (bytes, bytearray)):
                body += c["digital"][r * 2 * c["spr"]:(r + 1) * 2 * c["spr"]]
                continue
            block = c["digital"][r * c["spr"]:(r + 1) * c["spr"]]
            if bdf:
                for v in block:
                    body += int(v).to_bytes(3, "little", signed=True)
            else:
                body += np.asarray(block, dtype="<i2").tobytes()
    with open(path, "wb") as out:
        out.write(bytes(head) + bytes(body))


def wave(frames, phase, amplitude, limit):
    t = np.arange(frames)
    return np.clip(np.round(amplitude * np.sin(2 * np.pi * (t + phase) / 37.0) + 3 * phase), -limit, limit).astype(int)


def tal_block(onset_seconds, spr, text=None):
    """One EDF+ annotation record: the record's time stamp, then an annotation."""
    data = ("+%g\x14\x14\x00" % onset_seconds).encode()
    if text:
        data += ("+%g\x14%s\x14\x00" % (onset_seconds + 0.1, text)).encode()
    assert len(data) <= 2 * spr
    return data + b"\x00" * (2 * spr - len(data))


def write_brainvision(frames):
    """A header, markers and multiplexed 16-bit samples.  (save2gdf's own
    BrainVision output names no marker file and drops the resolution.)"""
    samples = np.stack([wave(frames, 4, 2000, 32767), wave(frames, 6, 2500, 32767),
                        wave(frames, 8, 1200, 32767)], axis=1)
    with open("plain.vhdr", "w", encoding="utf-8", newline="\r\n") as out:
        out.write("Brain Vision Data Exchange Header File Version 1.0\n"
                  "; written by make_recordings.py\n\n"
                  "[Common Infos]\nCodepage=UTF-8\nDataFile=plain.eeg\nMarkerFile=plain.vmrk\n"
                  "DataFormat=BINARY\nDataOrientation=MULTIPLEXED\nNumberOfChannels=3\n"
                  "SamplingInterval=4000\n\n[Binary Infos]\nBinaryFormat=INT_16\n\n"
                  "[Channel Infos]\nCh1=F3,,0.1,\u00b5V\nCh2=F4,,0.2,uV\nCh3=Oz,,0.0005,mV\n")
    with open("plain.vmrk", "w", encoding="utf-8", newline="\r\n") as out:
        out.write("Brain Vision Data Exchange Marker File, Version 1.0\n\n"
                  "[Common Infos]\nCodepage=UTF-8\nDataFile=plain.eeg\n\n[Marker Infos]\n"
                  "Mk1=New Segment,,1,1,0\nMk2=Stimulus,S  1,50,1,0\n")
    with open("plain.eeg", "wb") as out:
        out.write(samples.astype("<i2").tobytes())


def write_cnt(path, labels, samples, rate, sensitivities, baselines, events=(), table_type=2):
    """A continuous Neuroscan file: the 900-byte setup, 75 bytes a channel,
    multiplexed 16-bit samples and the event table.  Each sample is
    (value - baseline) x sensitivity / 204.8 microvolts.  events: (stim
    type, offset, latency); the offset is the event's place in the file
    (bytes from its start) for tables of type 1 and 2, its sample for type 3.
    A type 1 entry is 8 bytes (stim type, keyboard, keypad, offset), a type 2
    or 3 entry 19 (those, then type, code, latency, epoch event, accept,
    accuracy), packed."""
    import struct
    channels, frames = len(labels), len(samples)
    setup = bytearray(900)
    setup[0:12] = b"Version 3.0\0"
    struct.pack_into("<H", setup, 370, channels)
    struct.pack_into("<H", setup, 376, rate)
    struct.pack_into("<i", setup, 864, frames)
    struct.pack_into("<i", setup, 886, 900 + 75 * channels + 2 * channels * frames)  # the event table
    struct.pack_into("<f", setup, 890, frames / rate)
    electrodes = bytearray()
    for label, sensitivity, baseline in zip(labels, sensitivities, baselines):
        electrode = bytearray(75)
        electrode[0:len(label)] = label.encode("ascii")
        struct.pack_into("<h", electrode, 47, baseline)
        struct.pack_into("<f", electrode, 59, sensitivity)
        struct.pack_into("<f", electrode, 71, 1.0)
        electrodes += electrode
    with open(path, "wb") as out:
        table = b""
        for stim, offset, latency in events:
            table += struct.pack("<HBBi", stim, 0, 0, offset) if table_type == 1 else \
                     struct.pack("<HBBihhfBBB", stim, 0, 0, offset, 0, 0, latency, 0, 0, 0)
        out.write(bytes(setup) + bytes(electrodes) + samples.astype("<i2").tobytes() +
                  struct.pack("<Bii", table_type, len(table), 0) + table)


def write_eeglab(path, labels, microvolts, rate, fdt=None, packed=False):
    """An EEGLAB dataset: the EEG structure with its samples (channels x
    frames, float32 microvolts) in it or, with fdt, in that file beside it,
    frame after frame.  Packed, the structure's fields stand at the top level
    as newer EEGLAB saves them, each a compressed element, the samples as
    doubles."""
    import scipy.io
    # Without labels, chanlocs is empty and the channels go by number.
    chanlocs = np.zeros((1, len(labels)), dtype=[("labels", object)]) if labels else np.zeros((0, 0))
    for k, label in enumerate(labels):
        chanlocs[0, k]["labels"] = label
    frames = microvolts.shape[1]
    eeg = {"setname": "fixture", "nbchan": float(microvolts.shape[0]), "pnts": float(frames), "trials": 1.0,
           "srate": float(rate), "xmin": 0.0, "xmax": (frames - 1) / rate, "chanlocs": chanlocs,
           "data": microvolts.astype(np.float32), "event": np.zeros((0, 0)), "epoch": np.zeros((0, 0)),
           "icawinv": np.zeros((0, 0)), "icasphere": np.zeros((0, 0)), "icaweights": np.zeros((0, 0)),
           "times": np.arange(frames) * 1000.0 / rate, "ref": "common"}
    if fdt:
        eeg["data"] = fdt
        microvolts.T.astype("<f4").tofile(fdt)
    if packed:
        eeg["data"] = microvolts.astype(np.float64)
        scipy.io.savemat(path, eeg, appendmat=False, format="5", do_compression=True)
        return
    scipy.io.savemat(path, {"EEG": eeg}, appendmat=False, format="5")


def main():
    records, record_seconds, spr = 4, 0.5, 50  # 200 frames at 100 Hz
    frames = records * spr

    # Three data channels in three voltage units and one temperature channel,
    # which is no EEG and must be left out.
    write_edf("plain.edf", [
        dict(label="Fp1", unit="uV", pmin=-3276.8, pmax=3276.7, dmin=-32768, dmax=32767, spr=spr,
             digital=wave(frames, 0, 2000, 32767)),
        dict(label="Cz", unit="mV", pmin=-3.2768, pmax=3.2767, dmin=-32768, dmax=32767, spr=spr,
             digital=wave(frames, 5, 3000, 32767)),
        dict(label="O2", unit="V", pmin=-0.0032768, pmax=0.0032767, dmin=-32768, dmax=32767, spr=spr,
             digital=wave(frames, 11, 1000, 32767)),
        dict(label="Temp", unit="degC", pmin=-100, pmax=100, dmin=-32768, dmax=32767, spr=spr,
             digital=wave(frames, 2, 100, 32767)),
    ], record_seconds, records)

    write_edf("annotated.edf", [
        dict(label="EEG C3", unit="uV", pmin=-500, pmax=500, dmin=-2048, dmax=2047, spr=spr,
             digital=wave(frames, 1, 1500, 2047)),
        dict(label="EDF Annotations", unit="", pmin=-1, pmax=1, dmin=-32768, dmax=32767, spr=spr,
             digital=b"".join(tal_block(r * record_seconds, spr, "stimulus" if r == 1 else None)
                              for r in range(records))),
        dict(label="EEG C4", unit="uV", pmin=-500, pmax=500, dmin=-2048, dmax=2047, spr=spr,
             digital=wave(frames, 7, 1500, 2047)),
    ], record_seconds, records, reserved="EDF+C")

    status = np.zeros(frames, dtype=int)
    status[40:45] = 3
    write_edf("status.bdf", [
        dict(label="A1", unit="uV", pmin=-262144, pmax=262143, dmin=-8388608, dmax=8388607, spr=spr,
             digital=wave(frames, 3, 900000, 8388607)),
        dict(label="A2", unit="uV", pmin=-262144, pmax=262143, dmin=-8388608, dmax=8388607, spr=spr,
             digital=wave(frames, 9, 500000, 8388607)),
        dict(label="Status", unit="Boolean", pmin=-8388608, pmax=8388607, dmin=-8388608, dmax=8388607,
             spr=spr, digital=status),
    ], record_seconds, records, bdf=True)

    write_edf("mixed.edf", [
        dict(label="Fz", unit="uV", pmin=-3276.8, pmax=3276.7, dmin=-32768, dmax=32767, spr=spr,
             digital=wave(frames, 0, 2000, 32767)),
        dict(label="Pz", unit="uV", pmin=-3276.8, pmax=3276.7, dmin=-32768, dmax=32767, spr=spr // 2,
             digital=wave(frames // 2, 0, 2000, 32767)),
    ], record_seconds, records)

    subprocess.run(["save2gdf", "-f=GDF", "plain.edf", "plain.gdf"], check=True, stdout=subprocess.DEVNULL)
    write_brainvision(frames)
    write_cnt("plain.cnt", ["Fp1", "Cz", "O2"],
              np.stack([wave(frames, 2, 2000, 32767), wave(frames, 5, 2500, 32767), wave(frames, 9, 1200, 32767)],
                       axis=1), 100, [204.8, 102.4, 409.6], [0, 0, 0])
    eeg = np.stack([wave(frames, 3, 2000, 32767), wave(frames, 6, 2500, 32767), wave(frames, 10, 1200, 32767)]) / 8.0
    write_eeglab("plain.set", ["Fp1", "Cz", "O2"], eeg, 100)
    write_eeglab("samples.set", ["Fp1", "Cz", "O2"], eeg, 100, fdt="samples.fdt")
    write_eeglab("packed.set", ["Fp1", "Cz", "O2"], eeg, 100, packed=True)
    write_eeglab("unnamed.set", [], eeg[:2], 100)

    import mne
    mne.set_log_level("ERROR")
    readers = {".edf": mne.io.read_raw_edf, ".bdf": mne.io.read_raw_bdf,
               ".gdf": mne.io.read_raw_gdf, ".vhdr": mne.io.read_raw_brainvision, ".cnt": mne.io.read_raw_cnt,
               ".set": mne.io.read_raw_eeglab}
    with open("expected.txt", "w") as out:
        for name in ("plain.edf", "annotated.edf", "status.bdf", "plain.gdf", "plain.vhdr", "plain.cnt", "plain.set",
                     "samples.set", "packed.set", "unnamed.set"):
            # MNE cannot read the GDF 2.51 header save2gdf writes; the GDF file
            # holds the EDF file's samples and scales, so it must read as that.
            source = "plain.edf" if name == "plain.gdf" else name
            raw = readers[os.path.splitext(source)[1]](source, preload=True)
            picks = [i for i, ch in enumerate(raw.ch_names)
                     if ch not in ("Status", "Temp", "STI 014")]
            data = raw.get_data(picks=picks)
            # MNE gives every voltage in volts; the temperature it would give
            # unscaled, which is why it is left out above.
            out.write("FILE %s\nRATE %g\nFRAMES %d\nLABELS\t%s\n" % (
                name, raw.info["sfreq"], data.shape[1], "\t".join(raw.ch_names[i] for i in picks)))
            for frame in data.T:
                out.write(" ".join("%.9g" % (v * 1e6) for v in frame) + "\n")


if __name__ == "__main__":
    os.chdir(os.path.dirname(os.path.abspath(sys.argv[0])))
    main()
